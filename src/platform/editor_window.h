// The window protocol's side of a form: the record a host receives as the editor's native
// window, answered from the form's focusable controls in tab order, and the check a parent
// handle passes before a form takes it as its host window.
#pragma once

#include "platform/host_window.h"

class TForm;

// The native window of a form, as a host receives it.
struct TEditorWindow : DdxEditorWindow {
  explicit TEditorWindow(TForm& form);
  TForm* form;
};

// The host window record behind a parent handle, or null for none and for a handle that is not
// a readable record of this protocol's tag and version. Only bytes the system says can be read
// are read, and none past the first that rules a record out.
DdxHostWindow* AdoptHostWindow(void* handle);
