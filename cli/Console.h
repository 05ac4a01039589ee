#pragma once

#include "SecureBytes.h"

#include <string_view>

// The person at the terminal (the console on Windows), behind one small face:
// Console_posix.cpp, Console_win.cpp.
namespace Cli::Console {

// True when standard input is the terminal itself.
[[nodiscard]] bool StandardInputIsTerminal();

// Shows `prompt` on the terminal and reads one line without echo, as UTF-8
// bytes without the line ending. The terminal gets its echo back on every
// way out, a signal or Ctrl+C included. Throws Failure: ExitUsageError when
// there is no terminal, ExitIoError when it can't be read.
[[nodiscard]] Cipher::SecureBytes ReadHiddenLine(std::string_view prompt);

// A UTF-8 text on standard output or standard error: as it is when they are
// redirected, as characters on a console.
void PrintOutput(std::string_view text);
void PrintError(std::string_view text);

} // namespace Cli::Console
