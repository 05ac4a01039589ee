#pragma once

#include <termios.h>

// What must be undone when a signal ends the tool: the temporary output file
// is removed and the terminal gets its echo back. Only async-signal-safe
// calls run in the handler.
namespace Cli::Cleanup {

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT.
void Install();

// At most one temporary file at a time; the path is copied.
void RemoveOnSignal(const char* path);
void ForgetFile();

void RestoreOnSignal(int terminal, const termios& settings);
void ForgetTerminal();

} // namespace Cli::Cleanup
