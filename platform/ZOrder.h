#pragma once

class QWidget;

namespace Platform {

// Puts `window` into the band of windows kept above all others, or takes it
// out of that band. The native window stays the same one (no hide, no show,
// same id), keeps its position and size, and is shown if it was hidden.
void SetWindowStaysOnTop(QWidget* window, bool onTop);

} // namespace Platform
