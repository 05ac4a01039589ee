#pragma once

// Roles a screen reader needs where Qt's defaults say something else: the
// main window is a window (not a blank filler), the panel of the key box and
// the buttons a panel (not a frame).
void InstallAccessibleRoles();
