#pragma once

class QWidget;

namespace Platform {

// The window's native handle, as the z-order routine takes it.
using WindowHandle = QWidget*;

// Puts the window into the band of windows kept above all others (OnTop), or
// takes it out of that band. The native window stays the same one (no hide,
// no show, same id), keeps its position and size, and is shown if it was
// hidden.
void SetStayOnTop(WindowHandle Window, bool OnTop);

} // namespace Platform
