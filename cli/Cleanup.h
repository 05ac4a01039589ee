#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Part of the input file, mapped, and what a fault in it says. The texts
// are not copied: they must outlive the guard.
struct MappedInput {
    const void* Begin = nullptr;
    std::size_t Size = 0;
    int Descriptor = -1;         // the file's
    std::uint64_t Offset = 0;    // where Begin is in the file
    std::string_view CutShort;   // the file now ends before the fault
    std::string_view Unreadable; // it doesn't: the system could not read it
    // After either, once standard output has shown part of the result.
    std::string_view Incomplete;
};

// While the input is read through mappings: a fault there ends the tool as
// a failure would, from the SIGBUS handler: the temporary output removed,
// the texts on standard error, and status ExitIoError. Each of
// MappingGuards slots guards one mapping, on any thread; a guard of no
// bytes ends the slot's. False where no guard could be set (then the
// mapping is not to be read), and on Windows, which maps nothing.
inline constexpr std::size_t MappingGuards = 3;
[[nodiscard]] bool GuardMapping(std::size_t slot, const MappedInput& mapped);
// Standard output has shown part of the result.
void StandardOutputShown();

// Ends the tool as a closed pipe ends a program that writes to it: by
// SIGPIPE on POSIX systems, silently on Windows.
[[noreturn]] void EndOnClosedPipe();

} // namespace Cli::Cleanup
