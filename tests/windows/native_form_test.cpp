// The Win32 backend of the widget layer: a form handed a native window builds real controls
// that show the model, a user's choice in them reaches the model as a user's choice, and a
// selection made by program, from any thread, reaches them without a change event.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "platform/message_box.h"
#include "platform/native_form.h"
#include "platform/widgets.h"
#include "support/host_rounding.h"

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakeHostWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &PlainProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "NativeFormTestHost";
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr,
                         nullptr, wc.hInstance, nullptr);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

std::string ClassOf(HWND hwnd) {
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// A form with a label, a list and a check box, counting the events it sees.
struct Fixture : ::testing::Test {
  Fixture() : form("TestForm") {
    form.ClientWidth = 300;
    form.ClientHeight = 100;
    label = form.Add<TLabel>("Label1");
    label->Caption = "Bass";
    label->SetBounds(8, 10, 40, 13);
    list = form.Add<TComboBox>("cbBass");
    list->Items = {"-2 db", "0 db", "+2 db"};
    list->SetBounds(60, 8, 73, 21);
    list->TabOrder = 0;
    list->Tag = 0;
    list->Label = label;
    list->OnChange = [this](TControl*) { ++changes; };
    box = form.Add<TCheckBox>("cbOn");
    box->Caption = "On";
    box->SetBounds(160, 8, 60, 17);
    box->TabOrder = 1;
    box->Tag = 1;
    box->OnClick = [this](TControl*) { ++clicks; };
    host = MakeHostWindow();
    form.SetParentWindow(host);
    formWindow = static_cast<HWND>(form.WindowHandle());
    native = GetDlgItem(formWindow, 1);
    nativeBox = GetDlgItem(formWindow, 2);
  }
  ~Fixture() override { DestroyWindow(host); }

  int Shown() const { return static_cast<int>(SendMessageA(native, CB_GETCURSEL, 0, 0)); }
  // What the control does when a user picks entry i: it selects it and notifies its parent.
  void UserPicks(int i) {
    SendMessageA(native, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    SendMessageA(formWindow, WM_COMMAND, MAKEWPARAM(1, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(native));
  }

  TForm form;
  TLabel* label;
  TComboBox* list;
  TCheckBox* box;
  HWND host, formWindow, native, nativeBox;
  int changes = 0, clicks = 0;
};

TEST_F(Fixture, TheFormIsANativeChildWithNativeControls) {
  ASSERT_TRUE(IsWindow(formWindow));
  EXPECT_EQ(GetParent(formWindow), host);
  EXPECT_NE(GetWindowLongA(formWindow, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_EQ(static_cast<void*>(formWindow), form.WindowHandle());
  EXPECT_EQ(form.ParentWindow(), nullptr);  // no window-protocol host
  HWND first = GetWindow(formWindow, GW_CHILD);
  EXPECT_EQ(ClassOf(first), "Static");
  EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), native);  // the label comes right before its list
  ASSERT_TRUE(native);
  EXPECT_EQ(ClassOf(native), "ComboBox");
  EXPECT_EQ(GetWindowLongA(native, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  EXPECT_EQ(SendMessageA(native, CB_GETCOUNT, 0, 0), 3);
  ASSERT_TRUE(nativeBox);
  EXPECT_EQ(GetWindowLongA(nativeBox, GWL_STYLE) & 0xF, BS_AUTOCHECKBOX);
}

TEST_F(Fixture, AProgramSelectionIsShownWithoutAChangeEvent) {
  list->SetItemIndex(2);
  EXPECT_EQ(Shown(), 2);
  list->SetItemIndex(7);  // outside the entries: none shown
  EXPECT_EQ(Shown(), -1);
  Pump();
  EXPECT_EQ(changes, 0);
}

TEST_F(Fixture, AUsersChoiceReachesTheModelAsAChange) {
  UserPicks(1);
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  // A disabled list refuses the pick and shows the model's entry again.
  list->Enabled = false;
  UserPicks(2);
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(changes, 1);
}

TEST_F(Fixture, CheckBoxStateGoesBothWays) {
  box->SetChecked(true);  // by program: shown, and reported as a click like a user's
  EXPECT_EQ(SendMessageA(nativeBox, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(clicks, 1);
  SendMessageA(nativeBox, BM_SETCHECK, BST_UNCHECKED, 0);  // the user clears it
  SendMessageA(formWindow, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED),
               reinterpret_cast<LPARAM>(nativeBox));
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 2);
}

TEST_F(Fixture, ASelectionFromAnotherThreadIsPostedNotSent) {
  // This thread runs no message loop meanwhile: a sent update would never return.
  std::atomic<bool> returned{false};
  std::thread other([&] {
    list->SetItemIndex(2);
    returned = true;
  });
  const DWORD start = GetTickCount();
  while (!returned && GetTickCount() - start < 5000) Sleep(5);
  ASSERT_TRUE(returned) << "the other thread waited on the window's thread";
  other.join();
  EXPECT_EQ(Shown(), -1);  // not yet shown: the update waits in the queue
  Pump();
  EXPECT_EQ(Shown(), 2);
  EXPECT_EQ(changes, 0);
}

TEST_F(Fixture, ARepaintRequestReachesEveryNativeControlFromAnyThread) {
  ShowWindow(host, SW_SHOWNA);
  ShowWindow(formWindow, SW_SHOWNA);
  UpdateWindow(host);
  RedrawWindow(host, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  HWND nativeLabel = GetWindow(formWindow, GW_CHILD);
  const HWND windows[] = {nativeLabel, native, nativeBox};
  for (HWND w : windows) ASSERT_FALSE(GetUpdateRect(w, nullptr, FALSE)) << ClassOf(w);
  // From another thread, as a host asks the editor to repaint, while this one pumps nothing.
  std::thread other([&] {
    label->Invalidate();
    list->Invalidate();
    box->Invalidate();
  });
  other.join();
  for (HWND w : windows) EXPECT_TRUE(GetUpdateRect(w, nullptr, FALSE)) << ClassOf(w);
  Pump();
  for (HWND w : windows) EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE)) << ClassOf(w);
}

TEST_F(Fixture, FreeingTheFormDestroysItsWindow) {
  auto* other = new TForm("Other");
  other->ClientWidth = 10;
  other->ClientHeight = 10;
  other->SetParentWindow(host);
  HWND w = static_cast<HWND>(other->WindowHandle());
  ASSERT_TRUE(IsWindow(w));
  delete other;
  EXPECT_FALSE(IsWindow(w));
}

TEST(NativeFormTest, AWindowProtocolRecordIsNoNativeWindow) {
  TForm form("F");
  DdxHostWindow record{DDX_WINDOW_PROTOCOL_VERSION, nullptr, nullptr};
  form.SetParentWindow(&record);
  EXPECT_EQ(form.ParentWindow(), &record);
  EXPECT_EQ(form.WindowHandle(), static_cast<void*>(form.Handle()));
}

// A parent handle is asked of the system: a window gets a native form and is never read as
// memory; a record of the window protocol is adopted; a number that is neither is refused
// without a fault (the system says it cannot be read).
TEST(NativeFormTest, AParentIsAWindowARecordOrNothing) {
  HWND window = MakeHostWindow();
  HWND gone = MakeHostWindow();
  DestroyWindow(gone);
  DdxHostWindow record{DDX_WINDOW_PROTOCOL_VERSION, nullptr, nullptr};
  enum Kind { Native, Record, Refused };
  const auto number = [](std::uintptr_t n) { return reinterpret_cast<void*>(n); };
  struct Case {
    const char* what;
    void* handle;
    Kind kind;
  };
  const Case cases[] = {
      {"a window", window, Native},
      {"a record of the protocol", &record, Record},
      {"a window that was destroyed", gone, Refused},
      {"0x4", number(0x4), Refused},
      {"0x1000", number(0x1000), Refused},
      {"0xFFFC", number(0xFFFC), Refused},
      {"0x80000000", number(0x80000000u), Refused},
      {"0xDEADBEE0", number(0xDEADBEE0u), Refused},
      {"0xFFFFFFF0", number(0xFFFFFFF0u), Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsNativeWindow(c.handle), c.kind == Native);
    TForm form("F");
    form.ClientWidth = form.ClientHeight = 10;
    form.SetParentWindow(c.handle);
    EXPECT_EQ(form.ParentWindow(), c.kind == Record ? c.handle : nullptr);
    if (c.kind == Native) {
      EXPECT_EQ(GetParent(static_cast<HWND>(form.WindowHandle())), window);
    } else {
      EXPECT_EQ(form.WindowHandle(), static_cast<void*>(form.Handle()));
    }
  }
  DestroyWindow(window);
}

// The window procedures are entry points of their own: a user's choice in the native window
// runs the form's handlers at the library's rounding, and the host's message loop finds its
// own control word again afterwards.
TEST_F(Fixture, AUsersChoiceRunsAtNearestAndKeepsTheHostsControlWord) {
  volatile float third = 0.0f;
  list->OnChange = [&](TControl*) {
    volatile float one = 1.0f, three = 3.0f;
    third = one / three;
  };
  volatile float one = 1.0f, three = 3.0f;
  const float nearest = one / three;
  for (const auto& mode : test_support::kDirectedModes) {
    SCOPED_TRACE(mode.name);
    third = 0.0f;
    bool kept = false;
    test_support::CallWithRounding(mode.mode, kept, [&] { UserPicks(2); });
    EXPECT_TRUE(kept);
    EXPECT_EQ(third, nearest);
    UserPicks(0);
  }
}

BOOL CALLBACK FindMessageText(HWND child, LPARAM out) {
  char text[256] = {};
  GetWindowTextA(child, text, sizeof text);
  if (std::string(text) != "The engine refused") return TRUE;
  std::strcpy(reinterpret_cast<char*>(out), text);
  return FALSE;
}

// The default message goes to the system's message box; found by its text and answered.
TEST(NativeMessageBoxTest, ShowsTheTextInASystemMessageBox) {
  SetMessageSink(nullptr);
  std::atomic<bool> closed{false};
  std::string seen;
  // The user: waits for the box to show the text, then presses OK until it is gone.
  std::thread user([&] {
    const DWORD start = GetTickCount();
    while (!closed && GetTickCount() - start < 20000) {
      if (HWND dialog = FindWindowA("#32770", nullptr)) {
        char text[256] = {};
        EnumChildWindows(dialog, &FindMessageText, reinterpret_cast<LPARAM>(text));
        if (text[0]) {
          seen = text;
          PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        }
      }
      Sleep(50);
    }
  });
  ShowMessage("The engine refused");
  closed = true;
  user.join();
  EXPECT_EQ(seen, "The engine refused");
}

}  // namespace
