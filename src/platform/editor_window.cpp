#include "platform/editor_window.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/copy_text.h"
#include "platform/fpu.h"
#include "platform/memory_probe.h"
#include "platform/widgets.h"

namespace {

TForm* FormOf(DdxEditorWindow* w) {
  return w ? static_cast<TEditorWindow*>(w)->form : nullptr;
}

// The focusable control at a place in the tab order, or null.
TControl* TabControl(DdxEditorWindow* w, std::int32_t control) {
  TForm* form = FormOf(w);
  if (!form || control < 0) return nullptr;
  const std::vector<TControl*> order = form->TabOrderList();
  return static_cast<std::size_t>(control) < order.size() ? order[static_cast<std::size_t>(control)]
                                                          : nullptr;
}

std::int32_t Title(DdxEditorWindow* w, char* dest, std::int32_t maxChars) {
  TForm* form = FormOf(w);
  if (!form) return -1;
  return CopyText(form->TitleLabel ? form->TitleLabel->Caption : form->Caption, dest, maxChars);
}

std::int32_t ControlCount(DdxEditorWindow* w) {
  TForm* form = FormOf(w);
  return form ? static_cast<std::int32_t>(form->TabOrderList().size()) : 0;
}

std::int32_t ControlKind(DdxEditorWindow* w, std::int32_t control) {
  TControl* c = TabControl(w, control);
  if (!c) return -1;
  switch (c->ControlKind()) {
    case TControlKind::List:
      return ddxKindList;
    case TControlKind::CheckBox:
      return ddxKindCheckBox;
    default:
      return -1;
  }
}

std::int32_t ControlTag(DdxEditorWindow* w, std::int32_t control) {
  TControl* c = TabControl(w, control);
  return c ? c->Tag : -1;
}

std::int32_t ControlText(DdxEditorWindow* w, std::int32_t control, std::int32_t which, char* dest,
                         std::int32_t maxChars) {
  try {
    TControl* c = TabControl(w, control);
    if (!c) return -1;
    switch (which) {
      case ddxTextName:
        return CopyText(c->Name(), dest, maxChars);
      case ddxTextLabel:
        return CopyText(c->Parent->AccessibleName(c), dest, maxChars);
      case ddxTextHint:
        return CopyText(c->Hint, dest, maxChars);
      case ddxTextValue: {
        if (c->EntryCount() < 0) return -1;
        const std::string* entry = c->EntryText(c->Selection());
        return CopyText(entry ? *entry : std::string(), dest, maxChars);
      }
      case ddxTextGroup:
        return CopyText(c->Heading ? c->Heading->Caption : std::string(), dest, maxChars);
      default:
        return -1;
    }
  } catch (...) {
    return -1;
  }
}

std::int32_t ItemCount(DdxEditorWindow* w, std::int32_t control) {
  TControl* c = TabControl(w, control);
  return c ? c->EntryCount() : -1;
}

std::int32_t ItemText(DdxEditorWindow* w, std::int32_t control, std::int32_t item, char* dest,
                      std::int32_t maxChars) {
  TControl* c = TabControl(w, control);
  const std::string* entry = c ? c->EntryText(item) : nullptr;
  return entry ? CopyText(*entry, dest, maxChars) : -1;
}

std::int32_t Selection(DdxEditorWindow* w, std::int32_t control) {
  TControl* c = TabControl(w, control);
  return c ? c->Selection() : -1;
}

// Choose and Paint run the form's handlers and the engine's code behind them, on the host's
// thread: entry points of their own for the floating-point convention.
std::int32_t Choose(DdxEditorWindow* w, std::int32_t control, std::int32_t item) {
  TFloatingPointScope fpu;
  try {
    TControl* c = TabControl(w, control);
    return c && c->UserSelect(item) ? 0 : -1;
  } catch (...) {
    return -1;  // nothing the form raises may reach the host
  }
}

void Paint(DdxEditorWindow* w) {
  TFloatingPointScope fpu;
  try {
    if (TForm* form = FormOf(w)) form->Paint();
  } catch (...) {
  }
}

std::int32_t Latency(DdxEditorWindow* w, std::int32_t blockFrames) {
  TFloatingPointScope fpu;
  try {
    TForm* form = FormOf(w);
    return form && blockFrames >= 1 ? form->LinkedLatency(blockFrames) : -1;
  } catch (...) {
    return -1;
  }
}

}  // namespace

TEditorWindow::TEditorWindow(TForm& owner) : DdxEditorWindow{}, form(&owner) {
  version = DDX_EDITOR_WINDOW_VERSION;
  DdxEditorWindow::Title = &::Title;
  DdxEditorWindow::ControlCount = &::ControlCount;
  DdxEditorWindow::ControlKind = &::ControlKind;
  DdxEditorWindow::ControlTag = &::ControlTag;
  DdxEditorWindow::ControlText = &::ControlText;
  DdxEditorWindow::ItemCount = &::ItemCount;
  DdxEditorWindow::ItemText = &::ItemText;
  DdxEditorWindow::Selection = &::Selection;
  DdxEditorWindow::Choose = &::Choose;
  DdxEditorWindow::Paint = &::Paint;
  DdxEditorWindow::Latency = &::Latency;
}

DdxHostWindow* AdoptHostWindow(void* handle) {
  if (!handle) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(handle) % alignof(DdxHostWindow) != 0) return nullptr;
  // The first word decides what the handle claims to be. It is read a byte at a time, each
  // byte only once the system says it can be read and the bytes before it matched, so that a
  // foreign object is never read past the first byte that rules a record out.
  const std::uint32_t tag = DDX_WINDOW_PROTOCOL_VERSION;
  unsigned char expected[sizeof tag];
  std::memcpy(expected, &tag, sizeof tag);
  const auto* bytes = static_cast<const unsigned char*>(handle);
  for (std::size_t i = 0; i < sizeof tag; ++i) {
    unsigned char b = 0;
    if (!CopyReadableMemory(bytes + i, &b, 1) || b != expected[i]) return nullptr;
  }
  // A record must then be readable whole.
  DdxHostWindow record;
  if (!CopyReadableMemory(handle, &record, sizeof record)) return nullptr;
  return static_cast<DdxHostWindow*>(handle);
}
