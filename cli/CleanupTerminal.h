#pragma once

#include <termios.h>

// The terminal's part of Cleanup on POSIX systems. Only async-signal-safe
// calls run in the handlers.
namespace Cli::Cleanup {

// While the key is typed: `quiet` is in force, `saved` comes back when a
// signal ends the tool or stops it (Ctrl+Z), and when the tool continues in
// the foreground, `quiet` is set again and the prompt shown anew.
void QuietTerminal(int terminal, const termios& saved, const termios& quiet, const char* prompt);
// The prompt shown anew on continuing, from now on.
void SetPrompt(const char* prompt);
void ForgetTerminal();
// True once after the tool was stopped and continued: what was typed before
// is gone from the screen and is to be forgotten too.
bool TakeRestart();

} // namespace Cli::Cleanup
