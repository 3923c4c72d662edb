// A small widget layer: borderless forms, labels, fixed drop-down lists and check boxes, with
// the event rules the editors rely on: selecting a list entry by program raises no change
// event while a user's choice does, and changing a check box by program reports a click
// exactly like a user's. A form becomes visible to a host through the window protocol of
// host_window.h (its adapter is editor_window.h).
//
// Reports to a host window never run inside the code that changed a control: a change made
// while a THostReportDeferral is open on the thread (the framework opens one around every call
// that holds an effect lock, and every user action opens one) is reported when the outermost
// deferral ends, and the form stays alive until then even if the host releases it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/copy_text.h"
#include "platform/editor_window.h"
#include "platform/host_window.h"
#include "platform/native_form.h"

class TForm;
class TLabel;

// Colours and fonts are recorded, not drawn.
enum class TColor : std::uint32_t { clBtnFace = 0x8000000F, clWindowText = 0x80000008 };

// What a control offers a user to choose from.
enum class TControlKind { Passive, List, CheckBox };

// Holds back reports to host windows on this thread while it is alive; see the top of this
// file. Nests; the outermost one lists the forms with reports held back and delivers them.
// Lives on the stack of the thread that opened it. Never allocates (see TThreadSlot::Set for
// the system's part).
class THostReportDeferral {
 public:
  THostReportDeferral();
  ~THostReportDeferral();
  THostReportDeferral(const THostReportDeferral&) = delete;
  THostReportDeferral& operator=(const THostReportDeferral&) = delete;

 private:
  friend class TForm;
  // Lists form, pinned until delivery, unless it is listed already; false when the outermost
  // deferral has no place left, and the form's reports go out at once.
  bool Defer(TForm* form);
  // The outermost deferral open on the calling thread, or null.
  static THostReportDeferral* Open();

  // One call from a host changes the forms of one effect, so a handful of places is plenty.
  static constexpr int kMaxForms = 8;
  bool outermost;
  int count = 0;
  TForm* forms[kMaxForms];
};

class TControl {
 public:
  using TNotifyEvent = std::function<void(TControl* sender)>;

  explicit TControl(std::string name) : name(std::move(name)) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const { return name; }
  void SetBounds(int left, int top, int width, int height) {
    Left = left;
    Top = top;
    Width = width;
    Height = height;
  }
  // Marks the control for repainting, its native window too when the form lives in one.
  void Invalidate();
  std::size_t Invalidations() const { return invalidations.load(std::memory_order_relaxed); }
  // True for controls that take the keyboard focus.
  virtual bool Focusable() const { return false; }
  virtual TControlKind ControlKind() const { return TControlKind::Passive; }
  // Number of entries a user chooses from (a check box has two: not checked, checked), or -1.
  virtual int EntryCount() const { return -1; }
  // Text of an entry, or null outside the entries.
  virtual const std::string* EntryText(int) const { return nullptr; }
  // The chosen entry, or -1 when none is.
  virtual int Selection() const { return -1; }
  // Chooses an entry as a user does, raising the control's event. Returns false for an entry
  // it does not have or a disabled control (nothing happens then).
  virtual bool UserSelect(int) { return false; }
  // What a screen reader announces for the control when no label announces it.
  virtual std::string OwnCaption() const { return name; }

  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  bool Enabled = true;
  int TabOrder = -1;  // position in the keyboard order; -1 for controls outside it
  int Tag = 0;        // free for the form's own use (the editors keep the parameter index)
  std::string Hint;
  bool ShowHint = false;
  bool ParentShowHint = true;
  TForm* Parent = nullptr;
  // The label that announces this control, and the heading of its group (either may be none).
  TLabel* Label = nullptr;
  TLabel* Heading = nullptr;

 private:
  friend class TForm;
  std::string name;
  std::atomic<std::size_t> invalidations{0};
  mutable std::atomic<bool> reportPending{false};  // a change waits for a deferral to end
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
  std::string Caption;
};

// A fixed drop-down list: the user can only pick one of its entries.
class TComboBox : public TControl {
 public:
  using TControl::TControl;
  bool Focusable() const override { return true; }
  TControlKind ControlKind() const override { return TControlKind::List; }
  int EntryCount() const override { return static_cast<int>(Items.size()); }
  const std::string* EntryText(int i) const override;
  int Selection() const override { return ItemIndex(); }

  // The selected entry, or -1 when none is.
  int ItemIndex() const { return itemIndex.load(std::memory_order_relaxed); }
  // Selects by program: raises no change event. A position outside the entries selects none.
  void SetItemIndex(int index);
  // Selects as a user does and raises OnChange. Returns false for a position outside the
  // entries or a disabled list (nothing happens then).
  bool UserSelect(int index) override;

  std::vector<std::string> Items;
  int ItemHeight = 13;
  TNotifyEvent OnChange;

 private:
  std::atomic<int> itemIndex{-1};
};

class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  bool Focusable() const override { return true; }
  TControlKind ControlKind() const override { return TControlKind::CheckBox; }
  int EntryCount() const override { return 2; }
  const std::string* EntryText(int i) const override;
  int Selection() const override { return Checked() ? 1 : 0; }
  // Entry 1 checks the box, 0 unchecks it.
  bool UserSelect(int entry) override;
  std::string OwnCaption() const override { return Caption; }

  bool Checked() const { return checked.load(std::memory_order_relaxed); }
  // Changes the state, by program or for a user alike, and reports a click when it changed.
  void SetChecked(bool value);

  std::string Caption;
  TNotifyEvent OnClick;

 private:
  std::atomic<bool> checked{false};
};

// A borderless form that owns its controls (in creation order) and can be embedded in a host
// window. Forms are created without an owner; whoever creates one frees it.
class TForm : public TControl {
 public:
  explicit TForm(std::string name);
  ~TForm() override;

  // Runs once after construction, when the form's virtual handlers are in place.
  virtual void FormCreate() {}
  // Runs whenever the form is painted.
  virtual void FormPaint() {}
  void Paint() { FormPaint(); }

  // Creates a control on this form; the form owns it.
  template <class T>
  T* Add(std::string name) {
    auto control = std::make_unique<T>(std::move(name));
    T* raw = control.get();
    raw->Parent = this;
    children.push_back(std::move(control));
    return raw;
  }
  std::size_t ControlCount() const { return children.size(); }
  TControl* Control(std::size_t i) const { return children[i].get(); }
  TControl* FindControl(const std::string& name) const;

  // Focusable controls sorted by tab order (creation order among equals).
  std::vector<TControl*> TabOrderList() const;
  // What a screen reader announces for a control: its label, with the group heading in front
  // when another control of this form has a label reading the same.
  std::string AccessibleName(const TControl* control) const;

  // Embeds the form into a host window: a native window of the system where there is one, a
  // DdxHostWindow*, or null for none. A native window is never read as memory; any other
  // handle that is not a readable record of the window protocol leaves the form without a
  // host window.
  void SetParentWindow(void* window);
  DdxHostWindow* ParentWindow() const { return parentWindow.load(); }
  // The form's window-protocol record.
  DdxEditorWindow* Handle() { return &native; }
  // The window handle handed to the host: the native window when the form lives in one,
  // otherwise the window-protocol record.
  void* WindowHandle() { return nativePeer ? nativePeer->Handle() : Handle(); }
  // Tells the host window that a control changed (no-op without one); held back while a
  // THostReportDeferral is open on this thread.
  void NotifyChanged(const TControl* control);
  // Passes a control's repaint request on to the native window (no-op without one).
  void NotifyInvalidated(const TControl* control);

  // Cuts every link the form keeps to what it controls, so that a later choice in it reaches
  // nothing. The framework calls it, holding no lock or only the lock of what the form is
  // linked to, whenever it takes the form away.
  virtual void Unlink() {}
  // Frames by which the output of what the form is linked to will lag its input with blocks of
  // blockFrames frames; -1 when it is linked to nothing that delays. The window protocol's
  // Latency; the thread rules are that call's.
  virtual std::int32_t LinkedLatency(std::int32_t /*blockFrames*/) { return -1; }
  // Disables and hides the form and frees it: at once, or when a user's action still running
  // in it or a report to its host that is still pending is done. The form must have been made
  // with new; nothing may use it afterwards.
  void Release();
  // True while a form that has not been released lives at address; compares addresses only,
  // so any value may be asked about. Any thread; takes a short lock of its own.
  static bool IsLive(const void* address);

  // Keeps a form alive while a user's action runs through its handlers, and holds its reports
  // to the host back until the action is done.
  class TBusy {
   public:
    explicit TBusy(TForm* form);
    ~TBusy();
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

   private:
    THostReportDeferral deferral;
    TForm* form;
  };

  std::string Caption;
  int ClientWidth = 0;
  int ClientHeight = 0;
  bool BorderNone = true;
  bool HorzScrollBarVisible = false;
  bool VertScrollBarVisible = false;
  bool Scaled = false;
  TColor Color = TColor::clBtnFace;
  std::string FontName = "MS Sans Serif";
  int FontHeight = -11;
  TColor FontColor = TColor::clWindowText;
  TLabel* TitleLabel = nullptr;  // read by the host as the editor's title
  // Set for a form the editor entry points handed to a host: freeing the effect that shows it
  // frees the form too.
  bool ReleasedWithEffect = false;

 protected:
  std::vector<std::unique_ptr<TControl>> children;

 private:
  friend class THostReportDeferral;
  // The pins that keep the form alive (see Release).
  void Hold();
  void Unhold();
  // Reports every held-back change to the host window.
  void DeliverReports();
  void Report(const TControl* control);

  TEditorWindow native;
  std::atomic<DdxHostWindow*> parentWindow{nullptr};
  std::mutex lifeLock;
  int holds = 0;          // under lifeLock
  bool released = false;  // under lifeLock
  std::atomic<bool> releasing{false};
  std::unique_ptr<TNativeFormPeer> nativePeer;  // the native window, when there is one
  // The list of live forms that IsLive walks: linked through the forms themselves, so that it
  // needs no storage of its own that could outlive a library being unloaded.
  TForm* livePrevious = nullptr;
  TForm* liveNext = nullptr;
};
