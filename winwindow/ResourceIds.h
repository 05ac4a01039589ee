#pragma once

// Shared by the resource script and the code. The application's icon comes
// first: Windows shows the first icon of an executable as its own.
#define IDI_APPLICATION_ICON 1
#define IDI_WINDOW_ICON      2
