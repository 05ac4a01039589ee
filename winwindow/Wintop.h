#pragma once

#include <windows.h>

// Puts the window into the topmost band (OnTop) or takes it out, keeping its
// position and size, and leaves it shown.
void SetStayOnTop(HWND WindowHandle, bool OnTop);
