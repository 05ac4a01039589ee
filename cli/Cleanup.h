#pragma once

// What must be undone when a signal (Ctrl+C on a Windows console) ends the
// tool: the temporary output file is removed. One source file per system:
// Cleanup.cpp (POSIX signals, and the terminal's echo: CleanupTerminal.h),
// Cleanup_win.cpp (the console's control handler).
namespace Cli::Cleanup {

// Installs the handlers: SIGINT, SIGTERM, SIGHUP and SIGQUIT; Ctrl+C,
// Ctrl+Break and closing the console on Windows. Failed writes then come
// back as errors, not as signals that end the tool before it can clean up
// and say what happened.
void Install();

// At most one temporary file at a time; the path (UTF-8) is copied. Null
// forgets it. Its shape fits Platform::AtomicFile's observer.
void RemoveOnSignal(const char* pathOrNull);

// Ends the tool as a closed pipe ends a program that writes to it: by
// SIGPIPE on POSIX systems, silently on Windows.
[[noreturn]] void EndOnClosedPipe();

} // namespace Cli::Cleanup
