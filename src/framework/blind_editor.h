// The accessible editor pattern: a form in which every parameter is a labelled fixed list of
// spoken-friendly entries (or a two-state control carrying a flag). A form is described by a
// table (TBlindFormLayout); the pattern builds the controls from it and runs the setters, the
// change handler and the form's side of the exchange with its engine (TEngineBase has the other).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "framework/plugin_base.h"
#include "platform/widgets.h"

class TEngineBase;

// How a parameter is shown.
enum class TBlindKind {
  List,      // n entries; position i stands for the value i/(n − 1)
  FlagList,  // two entries carrying a flag: position 1 is true
  CheckBox   // a check box carrying a flag
};

// The entries of a list, top to bottom.
using TBlindItems = std::vector<std::string>;

// A group heading: a label of its own over the parameters it heads.
struct TBlindHeadingLayout {
  const char* name;
  int left, top;
  const char* caption;
  std::vector<int> heads;  // the parameters of the group
};

// One parameter's control and the caption label that announces it: one line of a form's table.
// The label sits to the left of its control and two pixels lower, so that the two texts line up.
struct TBlindControlLayout {
  const char* name;       // "cbBass"
  int parameter;          // index in the engine's parameter store
  int left, top;          // of the control
  const char* labelName;  // nullptr for a check box, which carries its own caption
  const char* caption;    // the label's caption, or the check box's caption
  int labelLeft;
  TBlindItems items;                   // entries of a list; none for a check box
  TBlindKind kind = TBlindKind::List;  // a list unless it carries a flag
  int width = 0, height = 0;           // 0: the form's list size
};

struct TBlindFormLayout {
  const char* formName = "";  // "GildwoodPreampEditForm"
  const char* caption = "";   // the effect's display name
  const char* title = "";     // text of labTitle
  int clientWidth = 0, clientHeight = 0;
  int titleWidth = 0;
  int listWidth = 73;
  std::vector<TBlindHeadingLayout> headings = {};
  std::vector<TBlindControlLayout> controls = {};  // in parameter order
  // The parameters in keyboard order, numbered from firstTabOrder; empty: parameter order.
  std::vector<int> tabOrder = {};
  int firstTabOrder = 0;
  // The value each parameter shows until an engine is connected: the engine's defaults unless
  // the form has starting values of its own. A static table.
  std::span<const float> startValues = {};
};

// Position of a value in an n-entry list: nearest(value·(n − 1)), ties to even. May lie outside
// the list for a value outside 0 … 1.
int ValueToPosition(float value, int n);
// Value of position i of an n-entry list: i/(n − 1), rounded to float.
float PositionToValue(int i, int n);

class TBlindEditForm : public TForm {
 public:
  explicit TBlindEditForm(const TBlindFormLayout& layout);

  // Sets the title, shows the starting values (nothing reaches an engine yet), and moves the
  // form to the top left of its parent.
  void FormCreate() override;
  // Repaints the parameter controls, in parameter order.
  void FormPaint() override;

  // The value setter of a list: stores value, selects its position (only when it differs)
  // and hands every value to a linked engine. Any thread that holds the engine's lock, or the
  // form's own thread.
  void SetValue(int parameter, float value);
  // The setter of a two-state control: stores the flag, selects position 1 / 0 or ticks the
  // box, and hands every value to a linked engine.
  void SetFlag(int parameter, bool flag);
  // The form's value of a parameter; 1.0 or 0.0 for a flag.
  float Value(int parameter) const;
  bool Flag(int parameter) const { return Value(parameter) > 0.5f; }
  TBlindKind Kind(int parameter) const;
  int ParameterCount() const { return static_cast<int>(controls.size()); }
  TControl* ParameterControl(int parameter) const;

  // The change handler of every control: turns a user's choice into a value and calls the
  // control's setter, under the linked engine's lock.
  void BlindControlChange(TControl* sender);

  // Links the form to an engine, or unlinks it (none). Called under the engine's lock.
  void SetEngine(TEngineBase* engine);
  TEngineBase* Engine() const { return engine.load(); }
  // Takes the form away from its engine, under that engine's lock: the engine forgets the form
  // and the form the engine. Call it holding no engine lock, or only that engine's.
  void Unlink() override;
  // The linked engine's LatencyForBlocks(blockFrames), under its lock; -1 when unlinked. Any
  // thread but the one running the engine's blocks.
  std::int32_t LinkedLatency(std::int32_t blockFrames) override;

 protected:
  const TBlindFormLayout& layout;

 private:
  std::vector<TControl*> controls;  // per parameter
  std::vector<float> values;        // per parameter; a flag as 1.0 or 0.0
  std::atomic<TEngineBase*> engine{nullptr};
  // The linked engine's lock, kept alive here so that a choice waiting on it while the engine
  // is freed wakes up to find the form unlinked, not freed memory.
  std::mutex linkGuard;
  std::shared_ptr<TDelphiDirectXPluginBase::TEngineLock> engineLock;
};

// Makes a form of class F and runs its creation handler; the editor class of a registration.
template <class F>
TForm* CreateBlindForm() {
  auto* form = new F();
  form->FormCreate();
  return form;
}
