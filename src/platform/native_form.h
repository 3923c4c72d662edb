// A form's own window on a desktop system whose host hands over a native parent window, as
// the 32-bit Windows hosts do. Without such a system (or when the host passes a window-
// protocol record instead) no peer exists and the form is reached through the protocol only.
#pragma once

#include <memory>

class TControl;
class TForm;

class TNativeFormPeer {
 public:
  virtual ~TNativeFormPeer() = default;
  // A control's selection or state changed in the form's model, by program or for a user.
  // Any thread: from another thread than the window's the update is posted, never sent, so
  // a caller holding the engine lock never waits on the window's thread.
  virtual void ControlChanged(const TControl* control) = 0;
  // A control of the form is to be repainted: its native window is marked for painting. Any
  // thread; never waits for the window's thread.
  virtual void ControlInvalidated(const TControl* control) = 0;
  // The form's native window handle, as the host receives it.
  virtual void* Handle() const = 0;
};

#if defined(_WIN32)
// True when the system knows handle as a window; the handle is only passed to the system,
// never read. Any thread.
bool IsNativeWindow(void* handle);
// Builds the form's native child window inside window when it is a native window handle;
// returns none otherwise. Must run on the thread that owns window.
std::unique_ptr<TNativeFormPeer> CreateNativeFormPeer(TForm& form, void* window);
#else
inline bool IsNativeWindow(void*) {
  return false;
}
inline std::unique_ptr<TNativeFormPeer> CreateNativeFormPeer(TForm&, void*) {
  return nullptr;
}
#endif
