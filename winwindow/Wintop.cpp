#include "winwindow/Wintop.h"

void SetStayOnTop(HWND WindowHandle, bool OnTop)
{
    // The window keeps its place and size and stays shown; the focus stays
    // where it is. A failure changes nothing worth reporting.
    SetWindowPos(WindowHandle, OnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
}
