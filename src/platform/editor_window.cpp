#include "platform/editor_window.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/copy_text.h"
#include "platform/widgets.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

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

std::int32_t Choose(DdxEditorWindow* w, std::int32_t control, std::int32_t item) {
  try {
    TControl* c = TabControl(w, control);
    return c && c->UserSelect(item) ? 0 : -1;
  } catch (...) {
    return -1;  // nothing the form raises may reach the host
  }
}

void Paint(DdxEditorWindow* w) {
  try {
    if (TForm* form = FormOf(w)) form->Paint();
  } catch (...) {
  }
}

// True when size bytes at address can be read. A parent handle may be anything a host calls a
// window (an X11 window id is a small integer), so it is probed before it is read: the kernel
// reports an unreadable buffer handed to write() as EFAULT instead of faulting.
bool Readable(const void* address, std::size_t size) {
#if defined(__unix__) || defined(__APPLE__)
  int fds[2];
#if defined(__linux__)
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
#else
  if (pipe(fds) != 0) return false;
#endif
  bool readable = false;
  for (;;) {
    const ssize_t written = write(fds[1], address, size);
    if (written < 0 && errno == EINTR) continue;
    readable = written == static_cast<ssize_t>(size);
    break;
  }
  close(fds[0]);
  close(fds[1]);
  return readable;
#else
  (void)address;
  (void)size;
  return true;
#endif
}

}  // namespace

TEditorWindow::TEditorWindow(TForm& owner) : DdxEditorWindow{}, form(&owner) {
  version = DDX_WINDOW_PROTOCOL_VERSION;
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
}

DdxHostWindow* AdoptHostWindow(void* handle) {
  if (!handle) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(handle) % alignof(DdxHostWindow) != 0) return nullptr;
  // The first word alone decides what the handle claims to be, so that a foreign object
  // smaller than a record is not read past its end; a record must then be readable whole.
  std::uint32_t first = 0;
  if (!Readable(handle, sizeof first)) return nullptr;
  std::memcpy(&first, handle, sizeof first);
  if (first != DDX_WINDOW_PROTOCOL_VERSION) return nullptr;
  if (!Readable(handle, sizeof(DdxHostWindow))) return nullptr;
  return static_cast<DdxHostWindow*>(handle);
}
