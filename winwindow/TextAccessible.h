#pragma once

#include <windows.h>

// The text area as screen readers see it: the system's own proxy for an edit
// control, which reads the text, the selection and the lines through the
// edit messages the text area answers, under the name and description given.
// Where the system has no such proxy (Wine), the client area's plain object
// with the role of a text and the text as its value.
namespace Win::TextView {

// The answer to WM_GETOBJECT; 0 where the object asked for is not the client
// area, or the system has no proxy.
LRESULT AnswerGetObject(HWND view, WPARAM wParam, LPARAM lParam, const wchar_t* name, const wchar_t* description);

} // namespace Win::TextView
