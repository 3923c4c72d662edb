// A small widget layer: borderless forms, labels, fixed drop-down lists and check boxes, with
// the event rules the editors rely on: selecting a list entry by program raises no change
// event while a user's choice does, and changing a check box by program reports a click
// exactly like a user's. A form becomes visible to a host through the window protocol of
// host_window.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/copy_text.h"
#include "platform/host_window.h"
#include "platform/native_form.h"

class TForm;
class TLabel;

// Colours and fonts are recorded, not drawn.
enum class TColor : std::uint32_t { clBtnFace = 0x8000000F, clWindowText = 0x80000008 };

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
  // Marks the control for repainting.
  void Invalidate() { invalidations.fetch_add(1, std::memory_order_relaxed); }
  std::size_t Invalidations() const { return invalidations.load(std::memory_order_relaxed); }
  // True for controls that take the keyboard focus.
  virtual bool Focusable() const { return false; }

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
  std::string name;
  std::atomic<std::size_t> invalidations{0};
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

  // The selected entry, or -1 when none is.
  int ItemIndex() const { return itemIndex.load(std::memory_order_relaxed); }
  // Selects by program: raises no change event. A position outside the entries selects none.
  void SetItemIndex(int index);
  // Selects as a user does and raises OnChange. Returns false for a position outside the
  // entries (nothing happens then).
  bool UserSelect(int index);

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

  // Embeds the form into a host window (a DdxHostWindow*, or null for none).
  void SetParentWindow(void* window);
  DdxHostWindow* ParentWindow() const { return parentWindow; }
  // The form's window-protocol record.
  DdxEditorWindow* Handle() { return &native; }
  // The window handle handed to the host: the native window when the form lives in one,
  // otherwise the window-protocol record.
  void* WindowHandle() { return nativePeer ? nativePeer->Handle() : Handle(); }
  // Tells the host window that a control changed (no-op without one).
  void NotifyChanged(const TControl* control);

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

 protected:
  std::vector<std::unique_ptr<TControl>> children;

 private:
  struct TNativeWindow : DdxEditorWindow {
    TForm* form;
  };
  static TForm* FromHandle(DdxEditorWindow* w);
  static TControl* TabControl(DdxEditorWindow* w, std::int32_t control);
  static std::int32_t WTitle(DdxEditorWindow* w, char* dest, std::int32_t maxChars);
  static std::int32_t WControlCount(DdxEditorWindow* w);
  static std::int32_t WControlKind(DdxEditorWindow* w, std::int32_t control);
  static std::int32_t WControlTag(DdxEditorWindow* w, std::int32_t control);
  static std::int32_t WControlText(DdxEditorWindow* w, std::int32_t control, std::int32_t which,
                                   char* dest, std::int32_t maxChars);
  static std::int32_t WItemCount(DdxEditorWindow* w, std::int32_t control);
  static std::int32_t WItemText(DdxEditorWindow* w, std::int32_t control, std::int32_t item,
                                char* dest, std::int32_t maxChars);
  static std::int32_t WSelection(DdxEditorWindow* w, std::int32_t control);
  static std::int32_t WChoose(DdxEditorWindow* w, std::int32_t control, std::int32_t item);
  static void WPaint(DdxEditorWindow* w);
  static std::int32_t ChooseAsUser(TControl* c, std::int32_t item);
  static std::int32_t ControlText(TControl* c, std::int32_t which, char* dest,
                                  std::int32_t maxChars);

  TNativeWindow native;
  DdxHostWindow* parentWindow = nullptr;
  std::unique_ptr<TNativeFormPeer> nativePeer;  // the native window, when there is one
};
