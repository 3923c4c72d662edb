#include "platform/widgets.h"

#include <algorithm>

void TComboBox::SetItemIndex(int index) {
  if (index < 0 || index >= static_cast<int>(Items.size())) index = -1;
  if (itemIndex.exchange(index, std::memory_order_relaxed) != index && Parent)
    Parent->NotifyChanged(this);
}

bool TComboBox::UserSelect(int index) {
  if (!Enabled || index < 0 || index >= static_cast<int>(Items.size())) return false;
  SetItemIndex(index);
  if (OnChange) OnChange(this);
  return true;
}

void TCheckBox::SetChecked(bool value) {
  if (checked.exchange(value, std::memory_order_relaxed) == value) return;
  if (Parent) Parent->NotifyChanged(this);
  if (OnClick) OnClick(this);
}

TForm::TForm(std::string name) : TControl(std::move(name)) {
  native.version = DDX_WINDOW_PROTOCOL_VERSION;
  native.Title = &WTitle;
  native.ControlCount = &WControlCount;
  native.ControlKind = &WControlKind;
  native.ControlTag = &WControlTag;
  native.ControlText = &WControlText;
  native.ItemCount = &WItemCount;
  native.ItemText = &WItemText;
  native.Selection = &WSelection;
  native.Choose = &WChoose;
  native.Paint = &WPaint;
  native.form = this;
}

TForm::~TForm() {
  nativePeer.reset();  // its windows refer to the controls
}

TControl* TForm::FindControl(const std::string& name) const {
  for (const auto& c : children)
    if (c->Name() == name) return c.get();
  return nullptr;
}

std::vector<TControl*> TForm::TabOrderList() const {
  std::vector<TControl*> list;
  for (const auto& c : children)
    if (c->Focusable() && c->TabOrder >= 0) list.push_back(c.get());
  std::stable_sort(list.begin(), list.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
  return list;
}

std::string TForm::AccessibleName(const TControl* control) const {
  if (!control->Label) {
    if (auto* box = dynamic_cast<const TCheckBox*>(control)) return box->Caption;
    return control->Name();
  }
  const std::string& own = control->Label->Caption;
  bool shared = false;
  for (const auto& c : children)
    if (c.get() != control && c->Label && c->Label->Caption == own) shared = true;
  if (shared && control->Heading) return control->Heading->Caption + ", " + own;
  return own;
}

void TForm::SetParentWindow(void* window) {
  nativePeer.reset();
  nativePeer = CreateNativeFormPeer(*this, window);
  if (nativePeer) {
    parentWindow = nullptr;
    return;
  }
  auto* host = static_cast<DdxHostWindow*>(window);
  parentWindow = (host && host->version == DDX_WINDOW_PROTOCOL_VERSION) ? host : nullptr;
}

void TForm::NotifyChanged(const TControl* control) {
  if (nativePeer) nativePeer->ControlChanged(control);
  if (!parentWindow || !parentWindow->ControlChanged) return;
  if (!control->Focusable() || control->TabOrder < 0) return;
  // The control's place in TabOrderList, counted without building the list: a host call that
  // changes a selection should not allocate.
  std::int32_t position = 0;
  bool before = true;  // controls created before this one win ties
  for (const auto& c : children) {
    if (c.get() == control) {
      before = false;
      continue;
    }
    if (!c->Focusable() || c->TabOrder < 0) continue;
    if (c->TabOrder < control->TabOrder || (before && c->TabOrder == control->TabOrder)) ++position;
  }
  parentWindow->ControlChanged(parentWindow, position);
}

TForm* TForm::FromHandle(DdxEditorWindow* w) {
  return w ? static_cast<TNativeWindow*>(w)->form : nullptr;
}

TControl* TForm::TabControl(DdxEditorWindow* w, std::int32_t control) {
  TForm* form = FromHandle(w);
  if (!form || control < 0) return nullptr;
  const std::vector<TControl*> order = form->TabOrderList();
  return static_cast<std::size_t>(control) < order.size() ? order[static_cast<std::size_t>(control)]
                                                          : nullptr;
}

std::int32_t TForm::WTitle(DdxEditorWindow* w, char* dest, std::int32_t maxChars) {
  TForm* form = FromHandle(w);
  if (!form) return -1;
  return CopyText(form->TitleLabel ? form->TitleLabel->Caption : form->Caption, dest, maxChars);
}

std::int32_t TForm::WControlCount(DdxEditorWindow* w) {
  TForm* form = FromHandle(w);
  return form ? static_cast<std::int32_t>(form->TabOrderList().size()) : 0;
}

std::int32_t TForm::WControlKind(DdxEditorWindow* w, std::int32_t control) {
  TControl* c = TabControl(w, control);
  if (!c) return -1;
  return dynamic_cast<TCheckBox*>(c) ? ddxKindCheckBox : ddxKindList;
}

std::int32_t TForm::WControlTag(DdxEditorWindow* w, std::int32_t control) {
  TControl* c = TabControl(w, control);
  return c ? c->Tag : -1;
}

std::int32_t TForm::WControlText(DdxEditorWindow* w, std::int32_t control, std::int32_t which,
                                 char* dest, std::int32_t maxChars) {
  try {
    return ControlText(TabControl(w, control), which, dest, maxChars);
  } catch (...) {
    return -1;
  }
}

std::int32_t TForm::ControlText(TControl* c, std::int32_t which, char* dest,
                                std::int32_t maxChars) {
  if (!c) return -1;
  switch (which) {
    case ddxTextName:
      return CopyText(c->Name(), dest, maxChars);
    case ddxTextLabel:
      return CopyText(c->Parent->AccessibleName(c), dest, maxChars);
    case ddxTextHint:
      return CopyText(c->Hint, dest, maxChars);
    case ddxTextValue:
      if (auto* box = dynamic_cast<TCheckBox*>(c))
        return CopyText(box->Checked() ? "checked" : "not checked", dest, maxChars);
      if (auto* list = dynamic_cast<TComboBox*>(c)) {
        const int i = list->ItemIndex();
        return CopyText(i >= 0 ? list->Items[static_cast<std::size_t>(i)] : "", dest, maxChars);
      }
      return -1;
    default:
      return -1;
  }
}

std::int32_t TForm::WItemCount(DdxEditorWindow* w, std::int32_t control) {
  TControl* c = TabControl(w, control);
  if (auto* list = dynamic_cast<TComboBox*>(c))
    return static_cast<std::int32_t>(list->Items.size());
  return dynamic_cast<TCheckBox*>(c) ? 2 : -1;
}

std::int32_t TForm::WItemText(DdxEditorWindow* w, std::int32_t control, std::int32_t item,
                              char* dest, std::int32_t maxChars) {
  TControl* c = TabControl(w, control);
  if (auto* list = dynamic_cast<TComboBox*>(c)) {
    if (item < 0 || item >= static_cast<std::int32_t>(list->Items.size())) return -1;
    return CopyText(list->Items[static_cast<std::size_t>(item)], dest, maxChars);
  }
  if (dynamic_cast<TCheckBox*>(c) && (item == 0 || item == 1))
    return CopyText(item ? "checked" : "not checked", dest, maxChars);
  return -1;
}

std::int32_t TForm::WSelection(DdxEditorWindow* w, std::int32_t control) {
  TControl* c = TabControl(w, control);
  if (auto* list = dynamic_cast<TComboBox*>(c)) return list->ItemIndex();
  if (auto* box = dynamic_cast<TCheckBox*>(c)) return box->Checked() ? 1 : 0;
  return -1;
}

std::int32_t TForm::WChoose(DdxEditorWindow* w, std::int32_t control, std::int32_t item) {
  try {
    return ChooseAsUser(TabControl(w, control), item);
  } catch (...) {
    return -1;  // nothing the form raises may reach the host
  }
}

std::int32_t TForm::ChooseAsUser(TControl* c, std::int32_t item) {
  if (auto* list = dynamic_cast<TComboBox*>(c)) return list->UserSelect(item) ? 0 : -1;
  if (auto* box = dynamic_cast<TCheckBox*>(c)) {
    if ((item != 0 && item != 1) || !box->Enabled) return -1;
    box->SetChecked(item == 1);
    return 0;
  }
  return -1;
}

void TForm::WPaint(DdxEditorWindow* w) {
  try {
    if (TForm* form = FromHandle(w)) form->Paint();
  } catch (...) {
  }
}
