// ddx_editor_host: a Windows host for one plug-in library's editor, as a desktop audio program
// embeds it: a top-level window whose message loop passes dialog keys on, the editor created
// inside it and connected to an effect.
//
//   ddx_editor_host keys LIBRARY  < KEYS   reads words of `ddxhost edit` (tab, shift-tab, up,
//       down, left, right, home, end, space, values), presses each as real keyboard input and
//       prints what the native editor then shows, in the console's own words, so that the two
//       transcripts can be compared line for line.
//   ddx_editor_host walk LIBRARY SHOT.bmp   walks the editor's child windows (class, text,
//       entries, selection, font, tab order, accessible name), checks them, checks that a
//       value set from another thread is shown without waiting on the window's thread and
//       without a change event, and that a user's key changes the parameter; saves a
//       screenshot. Exits 1 naming every failed check.
#include <windows.h>
// After windows.h:
#include <oleacc.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host_library.h"

namespace {

// Filled by Check and read at the end of RunKeys and RunWalk, which print each entry to stderr and
// turn a non-empty list into exit status 1.
std::vector<std::string> failures;

// Records a failure and carries on, so one run can name several. A caller that cannot go on after
// a failed check has to return by itself, as RunWalk does when the form is no window.
void Check(bool ok, const std::string& what) {
  if (!ok) failures.push_back(what);
}

// Converts in two calls: the first, with no buffer, returns the byte count, and the second fills a
// string of that size. Passing the length keeps a terminator out of the result. Zero and negative
// lengths leave early, because the API rejects 0 and takes -1 to mean a terminated string.
std::string Narrow(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

// What a screen reader reads as the control's name.
std::string AccessibleName(HWND hwnd) {
  IAccessible* acc = nullptr;
  // A success hands over a reference that this function owns and gives back with Release below.
  if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&acc))) ||
      !acc)
    return "<no accessible object>";
  VARIANT self;
  VariantInit(&self);
  // CHILDID_SELF asks for the name of the control itself, not of an element inside it.
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string result = "<no name>";
  // A control without a name answers with a code other than S_OK, so "<no name>" stays. Two such
  // controls then trip RunWalk's check for repeated names. The returned string belongs to the
  // caller, hence SysFreeString.
  if (acc->get_accName(self, &name) == S_OK && name) {
    result = Narrow(name, static_cast<int>(SysStringLen(name)));
    SysFreeString(name);
  }
  acc->Release();
  return result;
}

// A failed call leaves the zeroed buffer alone and gives an empty string, which matches none of
// the class names tested for.
std::string ClassOf(HWND hwnd) {
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// Text beyond 511 characters is cut off.
std::string TextOf(HWND hwnd) {
  char text[512] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

// Window class names do not depend on case, so the comparison ignores it. Describe treats whatever
// is not a list as a check box.
bool IsList(HWND hwnd) {
  return _stricmp(ClassOf(hwnd).c_str(), "ComboBox") == 0;
}

// The length message does not count the terminator but the text message writes one, so the buffer
// gets one byte more and is then trimmed. An index out of range yields an empty string; RunWalk
// relies on this when it asks for entry n - 1 of an empty list.
std::string Entry(HWND list, int i) {
  const LRESULT n = SendMessageA(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n == CB_ERR) return {};
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// Posts no quit message when the window goes; the host's loops end on idleness or a time limit
// instead.
LRESULT CALLBACK TopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Owns the top-level window, the effect and the editor for one run. Windows, focus and message
// queue belong to the thread that constructs it, so Pump, Press and TabOrder must be called on
// that same thread.
class EditorHost {
 public:
  explicit EditorHost(const std::string& path) : lib(path) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &TopProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "DdxTestHostWindow";
    RegisterClassA(&wc);
    // The size has to be known before the window exists. AdjustWindowRect then grows the rectangle
    // outwards from the client area: with a 3-pixel frame and a width of 400, left becomes -3 and
    // right 403, so the window is created 406 wide and its client area keeps the 400.
    lib.DelphiGetEditorSize(&width, &height);
    RECT r{0, 0, width, height};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    AdjustWindowRect(&r, style, FALSE);
    top = CreateWindowExA(0, wc.lpszClassName, ("Host: " + lib.Text(lib.DelphiEffectName)).c_str(),
                          style, 10, 10, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                          wc.hInstance, nullptr);
    ShowWindow(top, SW_SHOW);
    SetForegroundWindow(top);
    effect = lib.DelphiCreateEffect();
    void* window = nullptr;
    // Yields two different handles: the window, kept as form for the Windows calls, and the form
    // object, which only goes back to the library to connect the editor with the effect.
    lib.DelphiCreateEditor(0, top, &window, &formObject);
    form = static_cast<HWND>(window);
    lib.DelphiConnectEditor(effect, formObject);
    Pump();
    // With no starting control this finds the first tab stop. The search enters the form only if
    // the form has WS_EX_CONTROLPARENT, a style RunWalk prints. The Pump before it lets messages
    // from the creation settle first.
    SetFocus(GetNextDlgTabItem(top, nullptr, FALSE));
    Pump();
  }
  // The editor goes before the effect it is connected to, and the parent window last. After
  // RunWalk the editor has already been destroyed, so this call then finds none.
  ~EditorHost() {
    lib.DelphiDestroyEditor(effect);
    lib.DelphiFreeEffect(effect);
    DestroyWindow(top);
  }

  // Runs the message loop until it is idle, passing dialog keys to the dialog manager.
  void Pump(DWORD idleMs = 30) {
    // Empties the queue, then waits for more; only a full idleMs without new input ends the loop.
    // The wait wakes for messages that arrived since the last look at the queue, so the queue must
    // be drained before each wait.
    for (;;) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) Dispatch(msg);
      if (MsgWaitForMultipleObjects(0, nullptr, FALSE, idleMs, QS_ALLINPUT) == WAIT_TIMEOUT) return;
    }
  }

  // Presses and releases a key (with Shift held when asked) as keyboard input, and runs the
  // loop until the key's release has been handled.
  void Press(WORD vk, bool shift = false) {
    // All events of one press go into a single SendInput call, so no other input can slip in
    // between them.
    std::vector<INPUT> inputs;
    auto key = [&](WORD code, bool up) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = code;
      in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(code, MAPVK_VK_TO_VSC));
      in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      if (code == VK_UP || code == VK_DOWN || code == VK_HOME || code == VK_END)
        in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
      inputs.push_back(in);
    };
    // Shift goes down first and comes up last, so the key is read with Shift held: Shift+Tab makes
    // four events, Tab alone two.
    if (shift) key(VK_SHIFT, false);
    key(vk, false);
    key(vk, true);
    if (shift) key(VK_SHIFT, true);
    // Keys go to the front window: bring the host's back if anything took it.
    if (GetForegroundWindow() != top) {
      // When the window becomes active again, DefWindowProc puts the focus on the top window
      // itself, so the control that had it is remembered and given it back.
      HWND focused = GetFocus();
      SetForegroundWindow(top);
      if (focused) SetFocus(focused);
    }
    // Cleared before sending; otherwise the second of two equal keys, such as tab after tab, would
    // count as released at once.
    releasedKey = 0;
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // milliseconds.
    const DWORD start = GetTickCount();
    while (releasedKey != vk && GetTickCount() - start < 3000) {
      MSG msg;
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        Dispatch(msg);
      else
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    // Has to come before the Pump below: for a shifted key that Pump handles the release of Shift,
    // and Dispatch then overwrites releasedKey.
    Check(releasedKey == vk, "key " + std::to_string(vk) + " never reached the window");
    Pump(10);
  }

  // The focusable controls in the order Tab visits them, from the first.
  std::vector<HWND> TabOrder() {
    // GetNextDlgTabItem goes round in a circle, so the walk stops when the first control comes up
    // again. The limit of 200 ends a circle that never returns to the first. With no tab stop at
    // all the result is empty.
    std::vector<HWND> order;
    HWND first = GetNextDlgTabItem(top, nullptr, FALSE);
    for (HWND c = first; c && order.size() < 200; c = GetNextDlgTabItem(top, c, FALSE)) {
      if (!order.empty() && c == first) break;
      order.push_back(c);
    }
    return order;
  }

  HostLibrary lib;
  void* effect = nullptr;
  void* formObject = nullptr;
  HWND top = nullptr;
  HWND form = nullptr;
  // The client size the library reports, which RunWalk compares with the form's real one.
  std::int32_t width = 0, height = 0;

 private:
  void Dispatch(MSG& msg) {
    // Noted before the dialog manager sees the message, since it may consume it and return from
    // here early.
    if (msg.message == WM_KEYUP) releasedKey = static_cast<WORD>(msg.wParam);
    // A true result means the message has been dealt with; dispatching it as well would handle it
    // twice.
    if (IsDialogMessageA(top, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  // The virtual key of the latest WM_KEYUP, 0 while Press is still waiting for the first one.
  WORD releasedKey = 0;
};

// Flushes after each line, so that the transcript is complete up to this point even if the library
// later ends the process.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The console's announcements, from what the native editor shows after each real key.
class KeysConsole {
 public:
  // Reads the tab order once and uses positions in it as control numbers from then on. The
  // snapshot is taken in the body because it needs that order. The host is held by reference and
  // must outlive the console.
  explicit KeysConsole(EditorHost& host) : host(host), order(host.TabOrder()) {
    opened = Snapshot();
  }

  void Start() {
    Say(TextOf(GetWindow(host.form, GW_CHILD)));  // the title label comes first
    Say(Describe(Focus()));
  }

  // Presses the key first and then works out the announcement by comparing the focus or the
  // selection with what it was before. "values" and unknown words press nothing.
  void Perform(const std::string& word) {
    const int before = Focus();
    if (word == "tab" || word == "shift-tab") {
      const bool forward = word == "tab";
      host.Press(VK_TAB, !forward);
      const int after = Focus();
      // Positions tell a wrap from a step. With five controls, Tab from 4 to 0 gives 0 <= 4, a
      // wrap, while 1 to 2 does not. Equality covers a single control, where Tab comes back to the
      // same place.
      const bool wrapped = forward ? after <= before : after >= before;
      Say(std::string(wrapped ? (forward ? "Wrapped to the first control. "
                                         : "Wrapped to the last control. ")
                              : "") +
          Describe(after));
    } else if (const WORD vk = MoveKey(word)) {
      // Kept from before the press, because an arrow key on a check box can move the focus to
      // another control. The selection read next matters only for a list.
      HWND control = Control(before);
      const int selected = static_cast<int>(SendMessageA(control, CB_GETCURSEL, 0, 0));
      host.Press(vk);
      if (!IsList(control)) {
        Say("Arrows choose entries of lists; Space toggles this check box. " + Describe(Focus()));
      } else if (static_cast<int>(SendMessageA(control, CB_GETCURSEL, 0, 0)) == selected) {
        // A list whose selection did not move was already at its end, and the direction of the key
        // says which: Up on entry 0 gives "First entry.", Down on the last gives "Last entry.".
        const bool back = vk == VK_UP || vk == VK_LEFT || vk == VK_HOME;
        Say(std::string(back ? "First entry. " : "Last entry. ") + Describe(Focus()));
      } else {
        Say(Describe(Focus()));
      }
    } else if (word == "space") {
      // The key is pressed on a list as well; only the announcement differs.
      host.Press(VK_SPACE);
      Say(std::string(IsList(Control(before)) ? "Space toggles check boxes only. " : "") +
          Describe(Focus()));
    } else if (word == "values") {
      Say("Values, " + std::to_string(order.size()) + " controls:");
      for (std::size_t i = 0; i < order.size(); ++i) Say(Describe(static_cast<int>(i)));
      Say(ChangedSinceOpened());
    } else {
      Say("Unknown word \"" + word + "\".");
    }
  }

  void Close() {
    Say("Closed " + host.lib.Text(host.lib.DelphiEffectName) +
        (Changed() ? "; changes not saved." : "."));
  }

 private:
  // Returns 0, which is no virtual key, for any other word, so that Perform can use the result as
  // its condition and go on to the remaining words.
  static WORD MoveKey(const std::string& word) {
    if (word == "up") return VK_UP;
    if (word == "down") return VK_DOWN;
    if (word == "left") return VK_LEFT;
    if (word == "right") return VK_RIGHT;
    if (word == "home") return VK_HOME;
    if (word == "end") return VK_END;
    return 0;
  }

  // The focused control's place in the tab order, or -1 if the focus is elsewhere. Control turns
  // -1 into a null handle, which Describe reports as focus outside the editor.
  int Focus() const {
    HWND focused = GetFocus();
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] == focused) return static_cast<int>(i);
    return -1;
  }
  HWND Control(int i) const {
    return i >= 0 && i < static_cast<int>(order.size()) ? order[static_cast<std::size_t>(i)]
                                                        : nullptr;
  }

  // The announcement of a control: its accessible name, its entry and place in the list.
  std::string Describe(int i) const {
    HWND control = Control(i);
    if (!control) return "<focus outside the editor>";
    const std::string label = AccessibleName(control);
    if (!IsList(control))
      return label + ", check box, " +
             (SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "checked" : "not checked");
    const int n = static_cast<int>(SendMessageA(control, CB_GETCOUNT, 0, 0));
    const int s = static_cast<int>(SendMessageA(control, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 when nothing is selected. Otherwise the index counts from 0 and the
    // announcement from 1: index 0 in a list of 12 reads "1 of 12".
    if (s < 0) return label + ": no entry, " + std::to_string(n) + " entries";
    return label + ": " + Entry(control, s) + ", " + std::to_string(s + 1) + " of " +
           std::to_string(n);
  }

  // Reads parameters 0, 1, 2 and so on, as many as there are tab stops. The values are in
  // parameter order, not in tab order.
  std::vector<float> Snapshot() const {
    std::vector<float> values;
    for (std::size_t i = 0; i < order.size(); ++i)
      values.push_back(host.lib.DelphiGetParameter(host.effect, static_cast<int>(i)));
    return values;
  }
  bool Changed() const { return Snapshot() != opened; }

  // What the console says after the values: the controls, in tab order, whose parameter (the
  // control's id less one) changed since the editor opened.
  std::string ChangedSinceOpened() const {
    const std::vector<float> now = Snapshot();
    std::string names;
    for (HWND control : order) {
      // The control with id 3 stands for parameter 2. Going through the controls instead of the
      // values keeps the names in tab order.
      const int index = GetDlgCtrlID(control) - 1;
      if (index < 0 || index >= static_cast<int>(now.size())) continue;
      const auto i = static_cast<std::size_t>(index);
      // Compares the bits, so even the smallest difference in a value counts.
      if (std::memcmp(&now[i], &opened[i], sizeof(float)) != 0)
        names += (names.empty() ? "" : ", ") + AccessibleName(control);
    }
    return names.empty() ? "Unchanged since opened." : "Changed since opened: " + names + ".";
  }

  EditorHost& host;
  std::vector<HWND> order;
  std::vector<float> opened;
};

int RunKeys(const std::string& path) {
  EditorHost host(path);
  KeysConsole console(host);
  console.Start();
  std::string word;
  // Takes one word a line. Trailing carriage returns and blanks are cut, so input with Windows
  // line ends works, and lines left empty are skipped.
  while (std::getline(std::cin, word)) {
    while (!word.empty() && (word.back() == '\r' || word.back() == ' ')) word.pop_back();
    if (!word.empty()) console.Perform(word);
  }
  console.Close();
  // Failures go to stderr and so stay out of the transcript on stdout.
  for (const std::string& f : failures) std::fprintf(stderr, "FAILED: %s\n", f.c_str());
  return failures.empty() ? 0 : 1;
}

// Copies the client area as the window's device context holds it, so the caller has to have it
// painted first. Returns false if the file cannot be opened or written in full.
bool SaveScreenshot(HWND window, const std::string& path) {
  RECT r;
  GetClientRect(window, &r);
  const int w = r.right, h = r.bottom;
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateCompatibleBitmap(source, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, source, 0, 0, SRCCOPY);
  // GetDIBits requires that the bitmap is not selected into a device context, so the old one is
  // put back first.
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = w;
  // A positive height asks for the rows from bottom to top, the usual order in a BMP file.
  info.biHeight = h;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // Rows of a bitmap are padded to a multiple of four bytes: 101 pixels take 303 bytes and a
  // stride of 304, while 100 pixels take exactly 300.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(stride * h));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  BITMAPFILEHEADER file{};
  // The letters "BM" as a little-endian word, the mark of a bitmap file.
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
            std::fwrite(&info, sizeof info, 1, out) == 1 &&
            std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  // The file is closed even after a failed write, and a failure to flush on closing counts too.
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

// What the second thread needs for one DelphiSetParameter call, passed by pointer because a thread
// takes a single argument.
struct PushArgs {
  HostLibrary* lib;
  void* effect;
  int index;
  float value;
};

DWORD WINAPI PushFromHostThread(void* p) {
  auto* a = static_cast<PushArgs*>(p);
  a->lib->DelphiSetParameter(a->effect, a->index, a->value);
  return 0;
}

// Checks the form, then its children, then how values travel in both directions, and destroys the
// editor last. The value checks build on each other: the key press starts from the entry that the
// push selected.
int RunWalk(const std::string& path, const std::string& shot) {
  EditorHost host(path);
  HWND form = host.form;
  Check(form && IsWindow(form), "the editor handle is not a window");
  // Everything below queries the form, so without a window the run ends here.
  if (!form || !IsWindow(form)) {
    for (const std::string& f : failures) std::fprintf(stderr, "FAILED: %s\n", f.c_str());
    return 1;
  }

  // The form: a borderless child at the top left of the host's window, of the reported size.
  const LONG style = GetWindowLongA(form, GWL_STYLE);
  const LONG exStyle = GetWindowLongA(form, GWL_EXSTYLE);
  RECT client, placed;
  GetClientRect(form, &client);
  GetWindowRect(form, &placed);
  // Turns the two corners from screen coordinates into those of the host's client area, where a
  // form at the top left is at 0,0.
  MapWindowPoints(nullptr, host.top, reinterpret_cast<POINT*>(&placed), 2);
  std::printf(
      "form: class %s, parent is the host window: %s, child: %s, border: %s, at %ld,%ld, "
      "client %ld x %ld (reported %d x %d), control parent: %s, text \"%s\"\n",
      ClassOf(form).c_str(), GetParent(form) == host.top ? "yes" : "no",
      (style & WS_CHILD) ? "yes" : "no",
      (style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) ? "yes" : "none", placed.left, placed.top,
      client.right, client.bottom, host.width, host.height,
      (exStyle & WS_EX_CONTROLPARENT) ? "yes" : "no", TextOf(form).c_str());
  Check(GetParent(form) == host.top && (style & WS_CHILD), "the form is not a child window");
  Check(!(style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_CAPTION)), "the form has a border");
  Check(placed.left == 0 && placed.top == 0, "the form is not at the top left");
  Check(client.right == host.width && client.bottom == host.height,
        "the form's size is not the reported editor size");
  Check((style & WS_VISIBLE) != 0, "the form is not visible");

  // Every child in z-order.
  std::vector<HWND> focusable;
  std::vector<std::string> names;
  // The label seen just before the current control. It is cleared after each control, so a label
  // cannot count for two of them.
  HWND previous = nullptr;
  for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    const std::string cls = ClassOf(c);
    const LONG s = GetWindowLongA(c, GWL_STYLE);
    LOGFONTA font{};
    // If the control reports no font, the structure stays zeroed and the font check below fails.
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0)), sizeof font, &font);
    RECT r;
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    std::printf("  %-8s id %2d at %3ld,%3ld  font \"%s\" %ld  text \"%s\"", cls.c_str(),
                GetDlgCtrlID(c), r.left, r.top, font.lfFaceName, font.lfHeight, TextOf(c).c_str());
    Check(std::strcmp(font.lfFaceName, "MS Sans Serif") == 0 && font.lfHeight == -11,
          cls + " \"" + TextOf(c) + "\" is not in the form's font");
    if (_stricmp(cls.c_str(), "Static") == 0) {
      std::printf("\n");
      previous = c;
      continue;
    }
    const std::string name = AccessibleName(c);
    focusable.push_back(c);
    names.push_back(name);
    Check((s & WS_TABSTOP) != 0, name + " is not a tab stop");
    if (IsList(c)) {
      const int n = static_cast<int>(SendMessageA(c, CB_GETCOUNT, 0, 0));
      const int i = static_cast<int>(SendMessageA(c, CB_GETCURSEL, 0, 0));
      std::printf(
          "  drop-down list: %s, %d entries \"%s\" … \"%s\", selected %d \"%s\", "
          "accessible name \"%s\"\n",
          (s & 3) == CBS_DROPDOWNLIST ? "fixed" : "NOT FIXED", n, Entry(c, 0).c_str(),
          Entry(c, n - 1).c_str(), i, i >= 0 ? Entry(c, i).c_str() : "", name.c_str());
      // The low two style bits hold the kind of combo box; this kind has no edit field, so only
      // listed entries can be chosen.
      Check((s & 3) == CBS_DROPDOWNLIST, name + " is not a fixed drop-down list");
      // A screen reader that names a list by the label before it hears the label; the
      // accessible name adds the group heading where labels repeat.
      const std::string label = previous ? TextOf(previous) : "";
      // Tests that the name ends with the label: for "Chorus Rate" and "Rate" it compares from
      // position 11 - 4 = 7. The size test comes first because the subtraction would wrap for a
      // name shorter than its label.
      Check(!label.empty() && name.size() >= label.size() &&
                name.compare(name.size() - label.size(), label.size(), label) == 0,
            name + " does not follow its label \"" + label + "\"");
    } else {
      std::printf("  check box: %s, %s, accessible name \"%s\"\n",
                  (s & 0xF) == BS_AUTOCHECKBOX ? "native" : "NOT A CHECK BOX",
                  SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? "checked" : "not checked",
                  name.c_str());
      // Every child that is neither a label nor a list gets here, so a control of some other kind
      // fails this check.
      Check(_stricmp(cls.c_str(), "Button") == 0 && (s & 0xF) == BS_AUTOCHECKBOX,
            name + " is not a native check box");
    }
    previous = nullptr;
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j)
      Check(names[i] != names[j], "two controls are both announced as \"" + names[i] + "\"");

  const std::vector<HWND> order = host.TabOrder();
  std::printf("tab order:");
  for (HWND c : order) std::printf(" [%s]", AccessibleName(c).c_str());
  std::printf("\n");
  // The children were collected in z-order. A control that is hidden, disabled or no tab stop is
  // missing from the Tab walk and makes the two differ.
  Check(order == focusable, "Tab does not visit every control once, in the form's order");

  // A value pushed from another thread while the window's thread is busy: the push returns
  // without waiting, the list shows it once the loop runs, and no change event writes the
  // list's position back over the exact value.
  HWND list = nullptr;
  for (HWND c : focusable)
    if (!list && IsList(c)) list = c;
  if (list) {
    const int index = GetDlgCtrlID(list) - 1;
    const int n = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    // Lies between two entries on purpose. With 8 entries it is 1.4 / 7 = 0.2, nearest to entry 1
    // at 1 / 7 = 0.143. Had the list written its position back, the parameter would read 0.143
    // instead of 0.2.
    PushArgs args{&host.lib, host.effect, index, 1.4f / static_cast<float>(n - 1)};
    HANDLE thread = CreateThread(nullptr, 0, &PushFromHostThread, &args, 0, nullptr);
    // This thread handles no messages while it waits, so a push that needed an answer from the
    // window would still be stuck after five seconds.
    const bool returned = WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    Check(returned, "a parameter set from another thread waited on the window's thread");
    host.Pump();
    const int shown = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
    const float kept = host.lib.DelphiGetParameter(host.effect, index);
    std::printf(
        "host thread set parameter %d to %.9g: list shows entry %d, parameter reads "
        "%.9g\n",
        index, static_cast<double>(args.value), shown, static_cast<double>(kept));
    Check(shown == 1, "a value set from another thread is not shown");
    Check(kept == args.value, "showing a value set by the host raised a change event");

    // A user's key is a change: the parameter takes the new entry's value.
    host.lib.DelphiSetParamsDirty(host.effect, 0);
    SetFocus(list);
    host.Pump();
    host.Press(VK_DOWN);
    const float chosen = host.lib.DelphiGetParameter(host.effect, index);
    // Down moves from entry 1 to entry 2, so with 8 entries the parameter should be 2 / 7. The
    // division is done in long double and rounded once, since the check below compares exactly.
    const float expected =
        static_cast<float>(static_cast<long double>(2) / static_cast<long double>(n - 1));
    std::printf("Down on it: list shows entry %d, parameter reads %.9g, dirty %d\n",
                static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0)),
                static_cast<double>(chosen), host.lib.DelphiGetParamsDirty(host.effect));
    Check(chosen == expected, "a user's choice did not reach the parameter");
    // The flag was cleared before the key press, so a set flag comes from the user's change and
    // not from the earlier push.
    Check(host.lib.DelphiGetParamsDirty(host.effect) != 0, "a user's choice left the store clean");
    SetFocus(order.empty() ? nullptr : order.front());
  }

  // Paints the window and its children before returning; the Pump after it handles what is still
  // queued, so the screenshot shows the final state.
  RedrawWindow(host.top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  host.Pump(100);
  Check(SaveScreenshot(host.top, shot), "cannot write the screenshot " + shot);
  std::printf("screenshot %s\n", shot.c_str());

  host.lib.DelphiDestroyEditor(host.effect);
  Check(!IsWindow(form), "destroying the editor left its window");
  host.lib.DelphiDestroyEditor(host.effect);  // nothing left to destroy
  for (const std::string& f : failures) std::fprintf(stderr, "FAILED: %s\n", f.c_str());
  return failures.empty() ? 0 : 1;
}

}  // namespace

// COM is started before any accessible object is asked for, as a single-threaded apartment, which
// suits a thread with windows and a message loop. Exit status 2 means wrong usage, or a library
// that HostLibrary could not load; 1 means failed checks.
int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "keys" && argc == 3) return RunKeys(argv[2]);
  if (mode == "walk" && argc == 4) return RunWalk(argv[2], argv[3]);
  std::fprintf(stderr, "usage: ddx_editor_host keys LIBRARY < KEYS | walk LIBRARY SHOT.bmp\n");
  return 2;
}
