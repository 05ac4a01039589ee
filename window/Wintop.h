#pragma once

class QWidget;

// The window's native handle, as the z-order routine takes it.
using WindowHandle = QWidget*;

// Puts the window into the topmost band (OnTop) or takes it out, keeping its
// position and size, and leaves it shown.
void SetStayOnTop(WindowHandle Window, bool OnTop);
