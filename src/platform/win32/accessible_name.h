// The name a screen reader reads for a native control. The system's own accessible object of
// the control is kept for everything (role, value, state, children, location, actions); only
// the control's own name is replaced, so that a list is announced by its label, with the
// group heading where two labels read the same.
#pragma once

#include <windows.h>

#include <string>

// Also records name as the control's annotated name with the system's accessibility property
// service, for clients that read a control through it rather than by asking the window; does
// nothing where that service is not available (no COM on this thread, an older system).
void AnnotateAccessibleName(HWND hwnd, const std::wstring& name);
// Removes the annotation again; before the control is destroyed.
void ClearAccessibleName(HWND hwnd);

// Answers WM_GETOBJECT for hwnd's client object with an accessible object named name. Returns
// the message's result, or 0 to let the control answer on its own (other objects, failures).
LRESULT AnswerAccessibleObject(HWND hwnd, WPARAM wParam, LPARAM lParam, const std::wstring& name);
