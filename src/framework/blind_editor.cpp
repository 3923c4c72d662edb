/*
 * Builds a form of lists and check boxes from a layout table and keeps the form's stored values,
 * the controls' selections and a linked engine's values in step. A user's choice arrives in
 * BlindControlChange, which takes the engine's lock and calls SetValue or SetFlag; these store the
 * value, move the control and then have the engine apply the form's values. Where both locks are
 * held, the engine's lock is taken before linkGuard, so the link's lock pointer is first copied
 * under linkGuard and linkGuard released.
 */
#include "framework/blind_editor.h"

#include <cmath>
#include <mutex>

#include "framework/engine_base.h"
#include "platform/fpu.h"

int ValueToPosition(float value, int n) {
  // nearbyint rounds halves to even under the default rounding mode.
  const double position = std::nearbyint(static_cast<double>(value) * (n - 1));
  // The bounds are checked before the cast, since converting a double beyond int's range is
  // undefined. Both limits, −1 and n, lie outside the entries 0 … n − 1. Within them, 0.5 in a
  // list of 4 gives 1.5 and so position 2, while in a list of 6 it gives 2.5 and also position 2.
  if (!(position >= -1.0)) return -1;  // also NaN: no entry
  if (position > n) return n;
  return static_cast<int>(position);
}

// Needs n of at least 2, as the divisor is n − 1. ValueToPosition undoes it: position 1 of 4 gives
// about 0.3333, which times 3 rounds back to 1. No selection, −1, gives a negative value that maps
// back to −1.
float PositionToValue(int i, int n) {
  return static_cast<float>(static_cast<long double>(i) / static_cast<long double>(n - 1));
}

// The table is kept by reference, so it must outlive the form. Headings are made first, so that
// each control can be given its heading as it is built.
TBlindEditForm::TBlindEditForm(const TBlindFormLayout& layout)
    : TForm(layout.formName), layout(layout), values(layout.controls.size(), 0.0f) {
  Caption = layout.caption;
  ClientWidth = layout.clientWidth;
  ClientHeight = layout.clientHeight;
  SetBounds(0, 0, layout.clientWidth, layout.clientHeight);
  TitleLabel = Add<TLabel>("labTitle");
  TitleLabel->SetBounds(7, 8, layout.titleWidth, 13);
  std::vector<TLabel*> headingOf(layout.controls.size(), nullptr);
  for (const TBlindHeadingLayout& h : layout.headings) {
    auto* label = Add<TLabel>(h.name);
    label->SetBounds(h.left, h.top, 0, 13);
    label->Caption = h.caption;
    for (int p : h.heads) headingOf.at(static_cast<std::size_t>(p)) = label;
  }
  // Sized by the number of rows and filled by parameter index, so the rows must cover 0 … count −
  // 1 once each: a gap would leave a null pointer that the loops below follow.
  controls.resize(layout.controls.size(), nullptr);
  for (const TBlindControlLayout& c : layout.controls) {
    TLabel* label = nullptr;
    if (c.labelName) {
      label = Add<TLabel>(c.labelName);
      label->SetBounds(c.labelLeft, c.top + 2, 0, 13);
      label->Caption = c.caption;
    }
    TControl* control;
    if (c.kind == TBlindKind::CheckBox) {
      auto* box = Add<TCheckBox>(c.name);
      box->Caption = c.caption;
      box->OnClick = [this](TControl* sender) { BlindControlChange(sender); };
      control = box;
    } else {
      auto* list = Add<TComboBox>(c.name);
      list->Items = c.items;
      list->ItemHeight = 13;
      list->Hint = "Depth";
      list->ShowHint = true;
      list->ParentShowHint = false;
      list->OnChange = [this](TControl* sender) { BlindControlChange(sender); };
      control = list;
    }
    control->SetBounds(c.left, c.top, c.width ? c.width : layout.listWidth,
                       c.height ? c.height : 21);
    control->Tag = c.parameter;
    control->Label = label;
    control->Heading = headingOf[static_cast<std::size_t>(c.parameter)];
    controls[static_cast<std::size_t>(c.parameter)] = control;
  }
  for (std::size_t p = 0; p < controls.size(); ++p)
    controls[p]->TabOrder = layout.firstTabOrder + static_cast<int>(p);
  // Overrides the default numbering above. With firstTabOrder 1 and tabOrder {2, 0, 1}, parameter
  // 2 gets 1, parameter 0 gets 2 and parameter 1 gets 3. A parameter left out keeps its default
  // number, which another may then share.
  for (std::size_t k = 0; k < layout.tabOrder.size(); ++k)
    controls.at(static_cast<std::size_t>(layout.tabOrder[k]))->TabOrder =
        layout.firstTabOrder + static_cast<int>(k);
}

void TBlindEditForm::FormCreate() {
  MaskFloatingPointExceptions();
  TitleLabel->Caption = layout.title;
  for (int p = 0; p < ParameterCount(); ++p) {
    const auto at = static_cast<std::size_t>(p);
    // A table shorter than the parameter list leaves the remaining parameters at 0.
    const float start = at < layout.startValues.size() ? layout.startValues[at] : 0.0f;
    if (Kind(p) == TBlindKind::List)
      SetValue(p, start);
    else
      SetFlag(p, start > 0.5f);
  }
  Left = 0;
  Top = 0;
}

void TBlindEditForm::FormPaint() {
  for (TControl* c : controls) c->Invalidate();
}

TBlindKind TBlindEditForm::Kind(int parameter) const {
  for (const TBlindControlLayout& c : layout.controls)
    if (c.parameter == parameter) return c.kind;
  return TBlindKind::List;
}

TControl* TBlindEditForm::ParameterControl(int parameter) const {
  if (parameter < 0 || parameter >= ParameterCount()) return nullptr;
  return controls[static_cast<std::size_t>(parameter)];
}

float TBlindEditForm::Value(int parameter) const {
  if (parameter < 0 || parameter >= ParameterCount()) return 0.0f;
  return values[static_cast<std::size_t>(parameter)];
}

void TBlindEditForm::SetValue(int parameter, float value) {
  MaskFloatingPointExceptions();
  // One test covers two cases: the cast gives null both for an index out of range and for a check
  // box.
  auto* list = dynamic_cast<TComboBox*>(ParameterControl(parameter));
  if (!list) return;
  // The value is kept as given, not snapped to an entry: 0.4 in a list of 3 selects position 1 but
  // stays 0.4.
  values[static_cast<std::size_t>(parameter)] = value;
  const int position = ValueToPosition(value, static_cast<int>(list->Items.size()));
  if (position != list->ItemIndex()) list->SetItemIndex(position);
  if (TEngineBase* e = Engine()) e->ApplyEditorValues();
}

void TBlindEditForm::SetFlag(int parameter, bool flag) {
  MaskFloatingPointExceptions();
  TControl* control = ParameterControl(parameter);
  if (!control) return;
  values[static_cast<std::size_t>(parameter)] = flag ? 1.0f : 0.0f;
  if (auto* list = dynamic_cast<TComboBox*>(control)) {
    if (list->ItemIndex() != (flag ? 1 : 0)) list->SetItemIndex(flag ? 1 : 0);
  } else if (auto* box = dynamic_cast<TCheckBox*>(control)) {
    // The nested run finds the box already in this state, so it goes no deeper.
    box->SetChecked(flag);  // reports a click when it changes, which runs this setter again
  }
  if (TEngineBase* e = Engine()) e->ApplyEditorValues();
}

void TBlindEditForm::BlindControlChange(TControl* sender) {
  MaskFloatingPointExceptions();
  for (int p = 0; p < ParameterCount(); ++p) {
    if (controls[static_cast<std::size_t>(p)] != sender) continue;
    // A choice changes the form's values and then the engine's: hold the engine's lock, so
    // that neither meets a host call or a block running on another thread. The setter reads
    // the link again under that lock, so an engine freed meanwhile is not reached. The host
    // hears of the change once the lock is released.
    std::shared_ptr<TDelphiDirectXPluginBase::TEngineLock> lock;
    {
      std::lock_guard<std::mutex> link(linkGuard);
      lock = engineLock;
    }
    // Declared before guard, so it is destroyed after it: the engine's lock is released first and
    // the host's reports follow.
    THostReportDeferral deferral;
    std::unique_lock<std::recursive_mutex> guard;
    if (lock) guard = std::unique_lock<std::recursive_mutex>(lock->mutex);
    if (auto* box = dynamic_cast<TCheckBox*>(sender)) {
      SetFlag(p, box->Checked());
    } else if (auto* list = dynamic_cast<TComboBox*>(sender)) {
      const int i = list->ItemIndex();
      // Position 0 and no selection (−1) both count as false.
      if (Kind(p) == TBlindKind::FlagList)
        SetFlag(p, i > 0);
      else
        SetValue(p, PositionToValue(i, static_cast<int>(list->Items.size())));
    }
  }
}

void TBlindEditForm::SetEngine(TEngineBase* linked) {
  // The engine pointer and its lock change together under linkGuard, so a reader that holds it
  // sees a matching pair.
  std::lock_guard<std::mutex> link(linkGuard);
  engine.store(linked);
  engineLock = linked ? linked->SharedEngineLock() : nullptr;
}

std::int32_t TBlindEditForm::LinkedLatency(std::int32_t blockFrames) {
  std::shared_ptr<TDelphiDirectXPluginBase::TEngineLock> lock;
  {
    std::lock_guard<std::mutex> link(linkGuard);
    lock = engineLock;
  }
  if (!lock) return -1;
  // As in a choice: the link is read again under the engine's lock, which freeing the engine
  // takes too.
  std::lock_guard<std::recursive_mutex> guard(lock->mutex);
  TEngineBase* linked = engine.load();
  return linked ? linked->LatencyForBlocks(blockFrames) : -1;
}

void TBlindEditForm::Unlink() {
  for (;;) {
    std::shared_ptr<TDelphiDirectXPluginBase::TEngineLock> lock;
    {
      std::lock_guard<std::mutex> link(linkGuard);
      lock = engineLock;
    }
    if (!lock) return;
    // The shared lock outlives an engine being freed meanwhile; under it the link is read
    // again, since freeing or reconnecting the engine changes it under the same lock.
    std::lock_guard<std::recursive_mutex> guard(lock->mutex);
    std::lock_guard<std::mutex> link(linkGuard);
    // The form was linked elsewhere between the two looks, so the lock held is the wrong one.
    // Leaving the scope releases both locks, and the next round starts from the new link.
    if (engineLock != lock) continue;
    TEngineBase* linked = engine.load();
    if (linked && linked->GetEditor() == this) linked->ConnectEditor(nullptr);
    engine.store(nullptr);
    engineLock = nullptr;
    return;
  }
}
