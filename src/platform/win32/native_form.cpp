// The Win32 backend of the widget layer: a form becomes a borderless child window of the
// host's window, its labels static controls, its lists drop-down lists that take no typing,
// its check boxes check boxes. The model in widgets.h stays the one truth: the native
// controls show it, and a user's choice in a native control is handed to the model as a
// user's choice (which raises the change event), while a selection made by program is only
// shown (which raises none, as the native controls send no notification for it).
#include <windows.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/fpu.h"
#include "platform/native_form.h"
#include "platform/widgets.h"
#include "platform/win32/accessible_name.h"

namespace {

constexpr const char* kFormClass = "DdxBlindEditForm";
constexpr const char* kControlProp = "DdxNativeControl";
// Posted to the form window: show the model's selections (sent by no one).
constexpr UINT kSyncMessage = WM_APP + 0x21;
// Sent to the form window by another thread that frees the form.
constexpr UINT kDestroyMessage = WM_APP + 0x22;

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

class TWin32FormPeer;

// One native control and the model control it shows.
struct TNativeControl {
  TWin32FormPeer* peer;
  TControl* control;
  TComboBox* list;  // set for a drop-down list
  TCheckBox* box;   // set for a check box
  HWND hwnd;
  WNDPROC baseProc;   // the system class's window procedure
  std::wstring name;  // what a screen reader announces
};

class TWin32FormPeer final : public TNativeFormPeer {
 public:
  TWin32FormPeer(TForm& form, HWND parent);
  ~TWin32FormPeer() override;
  TWin32FormPeer(const TWin32FormPeer&) = delete;
  TWin32FormPeer& operator=(const TWin32FormPeer&) = delete;

  bool Created() const { return hwnd.load() != nullptr; }
  void ControlChanged(const TControl* control) override;
  void ControlInvalidated(const TControl* control) override;
  void* Handle() const override { return hwnd.load(); }

 private:
  static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static bool RegisterFormClass();

  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void AddLabel(const TLabel* label);
  void AddControl(TControl* control, bool tabStop);
  void Show(const TNativeControl& c);
  void ShowAll();
  void UserChanged(HWND control, WORD code);
  void DestroyOnOwnThread();

  TForm& form;
  // The form's window; cleared when the window goes (also with its parent), read by any thread.
  std::atomic<HWND> hwnd{nullptr};
  DWORD thread = GetCurrentThreadId();
  HFONT font = nullptr;
  std::vector<std::unique_ptr<TNativeControl>> controls;
  std::vector<std::pair<const TLabel*, HWND>> labels;  // each label's static control
  std::atomic<bool> syncPosted{false};
};

bool TWin32FormPeer::RegisterFormClass() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &FormProc;
  wc.hInstance = ThisModule();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

TWin32FormPeer::TWin32FormPeer(TForm& form, HWND parent) : form(form) {
  if (!RegisterFormClass()) return;
  // "MS Sans Serif", 11 pixels high (8 point at 96 pixels per inch), not scaled.
  font = CreateFontA(form.FontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, form.FontName.c_str());
  // A control parent, so that the host's dialog keys (Tab, Shift+Tab) move into and through
  // the form's controls.
  hwnd = CreateWindowExA(WS_EX_CONTROLPARENT, kFormClass, form.Caption.c_str(),
                         WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, form.ClientWidth,
                         form.ClientHeight, parent, nullptr, ThisModule(), this);
  if (!hwnd) return;
  // Z-order is the dialog manager's tab order, and a screen reader names a control by the
  // label just before it: unattached labels first, then each control after its own label,
  // in tab order.
  std::vector<const TLabel*> attached;
  for (TControl* c : form.TabOrderList())
    if (c->Label) attached.push_back(c->Label);
  for (std::size_t i = 0; i < form.ControlCount(); ++i) {
    auto* label = dynamic_cast<const TLabel*>(form.Control(i));
    bool isAttached = false;
    for (const TLabel* a : attached) isAttached = isAttached || a == label;
    if (label && !isAttached) AddLabel(label);
  }
  const std::vector<TControl*> order = form.TabOrderList();
  for (TControl* c : order) {
    if (c->Label) AddLabel(c->Label);
    AddControl(c, true);
  }
  for (std::size_t i = 0; i < form.ControlCount(); ++i) {  // focusable, outside the tab order
    TControl* c = form.Control(i);
    bool inOrder = false;
    for (const TControl* o : order) inOrder = inOrder || o == c;
    if (c->Focusable() && !inOrder) AddControl(c, false);
  }
  ShowAll();
  ShowWindow(hwnd, SW_SHOWNA);
}

TWin32FormPeer::~TWin32FormPeer() {
  if (hwnd) {
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
      DestroyWindow(hwnd);
    else
      SendMessageA(hwnd, kDestroyMessage, 0, 0);  // only the owning thread may destroy it
  }
  if (font) DeleteObject(font);
}

void TWin32FormPeer::AddLabel(const TLabel* label) {
  HWND h = CreateWindowExA(
      0, "STATIC", label->Caption.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
      label->Left, label->Top, label->Width > 0 ? label->Width : 120,
      label->Height > 0 ? label->Height : 13, hwnd, nullptr, ThisModule(), nullptr);
  if (h && font) SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (h) labels.emplace_back(label, h);
}

void TWin32FormPeer::AddControl(TControl* control, bool tabStop) {
  auto c = std::make_unique<TNativeControl>();
  c->peer = this;
  c->control = control;
  c->list = dynamic_cast<TComboBox*>(control);
  c->box = dynamic_cast<TCheckBox*>(control);
  c->name = Widen(form.AccessibleName(control));
  // The identifier is the parameter's index + 1, so that a host can find a parameter's control.
  const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(control->Tag + 1));
  // Each control is a group of its own, so that the dialog manager's arrow keys never move the
  // focus: arrows choose entries of lists, and only Tab and Shift+Tab move between controls.
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_GROUP | (tabStop ? WS_TABSTOP : 0) |
                      (control->Enabled ? 0 : WS_DISABLED);
  if (c->list) {
    const int shown = c->list->Items.empty() ? 1 : static_cast<int>(c->list->Items.size());
    const int dropHeight = c->list->ItemHeight * (shown < 16 ? shown : 16) + 2;
    c->hwnd = CreateWindowExA(0, "COMBOBOX", "", style | CBS_DROPDOWNLIST | WS_VSCROLL,
                              control->Left, control->Top, control->Width,
                              control->Height + dropHeight, hwnd, id, ThisModule(), nullptr);
    if (!c->hwnd) return;
    if (font) SendMessageA(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const std::string& item : c->list->Items)
      SendMessageA(c->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    SendMessageA(c->hwnd, CB_SETITEMHEIGHT, 0, c->list->ItemHeight);
  } else if (c->box) {
    c->hwnd = CreateWindowExA(0, "BUTTON", c->box->Caption.c_str(), style | BS_AUTOCHECKBOX,
                              control->Left, control->Top, control->Width, control->Height, hwnd,
                              id, ThisModule(), nullptr);
    if (!c->hwnd) return;
    if (font) SendMessageA(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  } else {
    return;
  }
  AnnotateAccessibleName(c->hwnd, c->name);
  SetPropA(c->hwnd, kControlProp, c.get());
  c->baseProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(c->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProc)));
  controls.push_back(std::move(c));
}

void TWin32FormPeer::Show(const TNativeControl& c) {
  if (c.list) {
    const int wanted = c.list->ItemIndex();
    if (static_cast<int>(SendMessageA(c.hwnd, CB_GETCURSEL, 0, 0)) != wanted)
      SendMessageA(c.hwnd, CB_SETCURSEL, static_cast<WPARAM>(wanted), 0);
  } else if (c.box) {
    const WPARAM wanted = c.box->Checked() ? BST_CHECKED : BST_UNCHECKED;
    if (static_cast<WPARAM>(SendMessageA(c.hwnd, BM_GETCHECK, 0, 0)) != wanted)
      SendMessageA(c.hwnd, BM_SETCHECK, wanted, 0);
  }
}

void TWin32FormPeer::ShowAll() {
  for (const auto& c : controls) Show(*c);
}

void TWin32FormPeer::ControlChanged(const TControl* control) {
  if (!hwnd) return;
  if (GetCurrentThreadId() == thread) {
    for (const auto& c : controls)
      if (c->control == control) Show(*c);
    return;
  }
  // Another thread, perhaps holding the engine lock that the window's thread is waiting for:
  // post one request to show every selection, and never wait for it.
  if (!syncPosted.exchange(true)) PostMessageA(hwnd, kSyncMessage, 0, 0);
}

void TWin32FormPeer::ControlInvalidated(const TControl* control) {
  // Marking a window for painting only queues the paint on its own thread, from any thread.
  for (const auto& c : controls)
    if (c->control == control) InvalidateRect(c->hwnd, nullptr, TRUE);
  for (const auto& [label, h] : labels)
    if (label == control) InvalidateRect(h, nullptr, TRUE);
}

void TWin32FormPeer::UserChanged(HWND control, WORD code) {
  for (const auto& c : controls) {
    if (c->hwnd != control) continue;
    if (c->list && code == CBN_SELCHANGE) {
      const int i = static_cast<int>(SendMessageA(control, CB_GETCURSEL, 0, 0));
      if (!c->list->UserSelect(i)) Show(*c);  // refused (disabled): show the model again
    } else if (c->box && code == BN_CLICKED) {
      c->box->SetChecked(SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
    }
  }
}

void TWin32FormPeer::DestroyOnOwnThread() {
  DestroyWindow(hwnd);
}

LRESULT TWin32FormPeer::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam) UserChanged(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case kSyncMessage:
      syncPosted.store(false);
      ShowAll();
      return 0;
    case kDestroyMessage:
      DestroyOnOwnThread();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      form.Paint();
      for (const auto& c : controls)
        if (c->list) InvalidateRect(c->hwnd, nullptr, FALSE);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// The window procedures are entry points of their own: the host's message loop calls them, and
// a user's choice runs engine code there.
LRESULT CALLBACK TWin32FormPeer::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  TFloatingPointScope fpu;
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* peer = reinterpret_cast<TWin32FormPeer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    if (peer) peer->hwnd = nullptr;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (!peer || !peer->hwnd) return DefWindowProcA(hwnd, message, wParam, lParam);
  try {
    return peer->OnMessage(message, wParam, lParam);
  } catch (...) {
    return 0;  // nothing the form raises may reach the host's message loop
  }
}

LRESULT CALLBACK TWin32FormPeer::ControlProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  TFloatingPointScope fpu;
  auto* c = static_cast<TNativeControl*>(GetPropA(hwnd, kControlProp));
  if (!c) return DefWindowProcA(hwnd, message, wParam, lParam);
  const WNDPROC base = c->baseProc;
  if (message == WM_GETOBJECT) {
    if (const LRESULT r = AnswerAccessibleObject(hwnd, wParam, lParam, c->name)) return r;
  } else if (message == WM_DESTROY) {
    ClearAccessibleName(hwnd);
  } else if (message == WM_NCDESTROY) {
    RemovePropA(hwnd, kControlProp);
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
  }
  return CallWindowProcA(base, hwnd, message, wParam, lParam);
}

}  // namespace

bool IsNativeWindow(void* handle) {
  return handle && IsWindow(static_cast<HWND>(handle));
}

std::unique_ptr<TNativeFormPeer> CreateNativeFormPeer(TForm& form, void* window) {
  HWND parent = static_cast<HWND>(window);
  if (!IsNativeWindow(parent)) return nullptr;
  auto peer = std::unique_ptr<TWin32FormPeer>(new (std::nothrow) TWin32FormPeer(form, parent));
  if (!peer || !peer->Created()) return nullptr;
  return peer;
}
