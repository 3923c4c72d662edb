// The accessible editor pattern: a form in which every parameter is a labelled fixed list of
// spoken-friendly entries (or a two-state control carrying a flag), and the engine side of the
// two-way exchange of values. A form is described by a table (TBlindFormLayout); the pattern
// builds the controls from it and runs the setters, the change handler and the exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/plugin_base.h"
#include "platform/widgets.h"

class TBlindEngine;

// How a parameter is shown.
enum class TBlindKind {
  List,      // n entries; position i stands for the value i/(n − 1)
  FlagList,  // two entries carrying a flag: position 1 is true
  CheckBox   // a check box carrying a flag
};

// A label of its own (a group heading or a caption that belongs to no single list).
struct TBlindLabelLayout {
  const char* name;
  int left, top;
  const char* caption;
};

// One parameter's control and the label that announces it.
struct TBlindControlLayout {
  const char* name;  // "cbBass"
  int parameter;     // index in the engine's parameter store
  TBlindKind kind;
  int left, top;
  int tabOrder;
  const char* labelName;  // nullptr for a check box, which carries its own caption
  const char* caption;    // the label's caption, or the check box's caption
  int labelLeft, labelTop;
  std::vector<std::string> items;  // entries of a list
  const char* heading = nullptr;   // name of the group heading label, if any
  int width = 0, height = 0;       // 0: the form's list size
};

struct TBlindFormLayout {
  const char* formName;  // "GildwoodPreampEditForm"
  const char* caption;   // the effect's display name
  const char* title;     // text of labTitle
  int clientWidth, clientHeight;
  int titleWidth;
  int listWidth;  // 73 in most forms
  std::vector<TBlindLabelLayout> labels;
  std::vector<TBlindControlLayout> controls;  // in parameter order
  std::vector<float> startValues;             // the form's own starting value per parameter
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
  void SetEngine(TBlindEngine* engine);
  TBlindEngine* Engine() const { return engine.load(); }
  // Takes the form away from its engine, under that engine's lock: the engine forgets the form
  // and the form the engine. Call it holding no engine lock, or only that engine's.
  void Unlink() override;

 protected:
  const TBlindFormLayout& layout;

 private:
  std::vector<TControl*> controls;  // per parameter
  std::vector<float> values;        // per parameter; a flag as 1.0 or 0.0
  std::atomic<TBlindEngine*> engine{nullptr};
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

// An engine with a blind editor: the engine side of the exchange. Pushes run with
// updatingEditor set, so that the form's write-back returns at once.
class TBlindEngine : public TDelphiDirectXPluginBase {
 public:
  // Links the form and fills it from the parameter store. A form still linked to another
  // engine is refused (the engine keeps no editor): a form belongs to one engine at a time.
  void EditorConnected() override;
  // Shows the stored value of one parameter in the form.
  void ParameterToEditor(std::int32_t index, float value) override;
  // Called by the form after a user's choice: copies every form value into the store and
  // recomputes all settings. Takes the engine lock; any thread.
  void ApplyEditorValues();

 protected:
  TBlindEditForm* Form() const;
  // Shows parameter index in the form; flags as value > 0.5.
  virtual void PushToEditor(TBlindEditForm& form, std::int32_t index);
  // Copies the form's values into the store.
  virtual void StoreEditorValues(const TBlindEditForm& form);
  // Recomputes every setting after the editor changed values.
  virtual void UpdateAll() = 0;
};
