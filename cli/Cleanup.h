#pragma once

#include <termios.h>

// What must be undone when a signal ends or stops the tool: the temporary
// output file is removed and the terminal gets its echo back. Only
// async-signal-safe calls run in the handlers.
namespace Cli::Cleanup {

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT.
void Install();

// At most one temporary file at a time; the path is copied. Null forgets it.
// Its shape fits Platform::AtomicFile's observer.
void RemoveOnSignal(const char* pathOrNull);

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
