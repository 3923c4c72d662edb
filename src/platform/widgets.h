// A small widget layer: forms, labels, fixed drop-down lists and check boxes, with the event
// rules the editors rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TForm;

// A visible element of a form.
class TControl {
 public:
  explicit TControl(std::string name) : name(std::move(name)) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const { return name; }
  // Marks the control for repainting.
  void Invalidate() { ++invalidations; }
  std::size_t Invalidations() const { return invalidations; }

 private:
  std::string name;
  std::size_t invalidations = 0;
};

class TForm : public TControl {
 public:
  explicit TForm(std::string name) : TControl(std::move(name)) {}
  std::size_t ControlCount() const { return children.size(); }
  TControl* Control(std::size_t i) const { return children[i].get(); }

 protected:
  std::vector<std::unique_ptr<TControl>> children;
};
