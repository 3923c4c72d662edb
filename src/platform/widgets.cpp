#include "platform/widgets.h"

#include <algorithm>

#include "platform/thread_slot.h"

namespace {

// The outermost deferral open on each thread.
TThreadSlot openDeferral;

// Every form alive, newest first (see IsLive): plain data and a mutex with nothing to destroy,
// so that a form freed while the library unloads still finds both.
std::mutex liveFormsLock;
TForm* liveForms = nullptr;

}  // namespace

// When the slot has no key a deferral is never the outermost one, and reports go out at once.
THostReportDeferral::THostReportDeferral()
    : outermost(!openDeferral.Get() && openDeferral.Set(this)) {}

THostReportDeferral::~THostReportDeferral() {
  if (!outermost) return;
  // Closed first: a host answering a report may call in again and defer its own.
  openDeferral.Set(nullptr);
  for (int i = 0; i < count; ++i) {
    forms[i]->DeliverReports();
    forms[i]->Unhold();
  }
}

THostReportDeferral* THostReportDeferral::Open() {
  return static_cast<THostReportDeferral*>(openDeferral.Get());
}

bool THostReportDeferral::Defer(TForm* form) {
  if (std::find(forms, forms + count, form) != forms + count) return true;
  if (count == kMaxForms) return false;
  form->Hold();
  forms[count++] = form;
  return true;
}

const std::string* TComboBox::EntryText(int i) const {
  return i >= 0 && i < static_cast<int>(Items.size()) ? &Items[static_cast<std::size_t>(i)]
                                                      : nullptr;
}

void TComboBox::SetItemIndex(int index) {
  if (index < 0 || index >= static_cast<int>(Items.size())) index = -1;
  if (itemIndex.exchange(index, std::memory_order_relaxed) != index && Parent)
    Parent->NotifyChanged(this);
}

bool TComboBox::UserSelect(int index) {
  if (!Enabled || index < 0 || index >= static_cast<int>(Items.size())) return false;
  TForm::TBusy busy(Parent);
  SetItemIndex(index);
  if (OnChange) OnChange(this);
  return true;
}

const std::string* TCheckBox::EntryText(int i) const {
  static const std::string entries[2] = {"not checked", "checked"};
  return i == 0 || i == 1 ? &entries[i] : nullptr;
}

bool TCheckBox::UserSelect(int entry) {
  if ((entry != 0 && entry != 1) || !Enabled) return false;
  TForm::TBusy busy(Parent);
  SetChecked(entry == 1);
  return true;
}

void TCheckBox::SetChecked(bool value) {
  if (checked.exchange(value, std::memory_order_relaxed) == value) return;
  if (Parent) Parent->NotifyChanged(this);
  if (OnClick) OnClick(this);
}

TForm::TForm(std::string name) : TControl(std::move(name)), native(*this) {
  std::lock_guard<std::mutex> guard(liveFormsLock);
  liveNext = liveForms;
  if (liveForms) liveForms->livePrevious = this;
  liveForms = this;
}

TForm::~TForm() {
  {
    std::lock_guard<std::mutex> guard(liveFormsLock);
    if (livePrevious)
      livePrevious->liveNext = liveNext;
    else
      liveForms = liveNext;
    if (liveNext) liveNext->livePrevious = livePrevious;
  }
  nativePeer.reset();  // its windows refer to the controls
}

bool TForm::IsLive(const void* address) {
  if (!address) return false;
  std::lock_guard<std::mutex> guard(liveFormsLock);
  for (const TForm* f = liveForms; f; f = f->liveNext)
    if (f == address) return !f->releasing.load();
  return false;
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
  if (!control->Label) return control->OwnCaption();
  const std::string& own = control->Label->Caption;
  bool shared = false;
  for (const auto& c : children)
    if (c.get() != control && c->Label && c->Label->Caption == own) shared = true;
  if (shared && control->Heading) return control->Heading->Caption + ", " + own;
  return own;
}

void TForm::SetParentWindow(void* window) {
  nativePeer.reset();
  parentWindow.store(nullptr);
  // A native window of the system is recognised as one by asking the system, and is never
  // read as memory, even when no native form can be built inside it.
  if (IsNativeWindow(window))
    nativePeer = CreateNativeFormPeer(*this, window);
  else
    parentWindow.store(AdoptHostWindow(window));
}

void TControl::Invalidate() {
  invalidations.fetch_add(1, std::memory_order_relaxed);
  if (Parent) Parent->NotifyInvalidated(this);
}

void TForm::NotifyInvalidated(const TControl* control) {
  if (nativePeer) nativePeer->ControlInvalidated(control);
}

void TForm::NotifyChanged(const TControl* control) {
  // The native window only shows the change (never waiting), so it needs no deferral.
  if (nativePeer) nativePeer->ControlChanged(control);
  if (!parentWindow.load() || !control->Focusable() || control->TabOrder < 0) return;
  THostReportDeferral* deferral = THostReportDeferral::Open();
  if (deferral && deferral->Defer(this)) {
    control->reportPending.store(true);
    return;
  }
  Report(control);
}

void TForm::DeliverReports() {
  for (const auto& c : children)
    if (c->reportPending.exchange(false)) Report(c.get());
}

void TForm::Report(const TControl* control) {
  DdxHostWindow* host = parentWindow.load();
  if (!host || !host->ControlChanged || releasing.load()) return;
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
  host->ControlChanged(host, position);
}

void TForm::Hold() {
  std::lock_guard<std::mutex> guard(lifeLock);
  ++holds;
}

void TForm::Unhold() {
  bool free;
  {
    std::lock_guard<std::mutex> guard(lifeLock);
    free = --holds == 0 && released;
  }
  if (free) delete this;
}

void TForm::Release() {
  releasing.store(true);  // the host is done with this form: it hears of it no more
  Enabled = false;
  Visible = false;
  parentWindow.store(nullptr);
  bool free;
  {
    std::lock_guard<std::mutex> guard(lifeLock);
    released = true;
    free = holds == 0;
  }
  if (free) delete this;
}

TForm::TBusy::TBusy(TForm* form) : form(form) {
  if (form) form->Hold();
}

TForm::TBusy::~TBusy() {
  if (form) form->Unhold();
}
