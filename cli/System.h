#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// What the tool needs from the operating system for its files, behind one
// small face: one source file per system (System_posix.cpp, System_win.cpp).
// Files are the C library's descriptors on both, opened in binary mode; paths
// are UTF-8. Every failure leaves a system error code for LastError() and
// Reason().
namespace Cli::System {

constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;

// A file opened for reading, or for writing without truncating (a device or
// a pipe); -1 on failure.
[[nodiscard]] int OpenForReading(const std::string& path);
[[nodiscard]] int OpenForWriting(const std::string& path);
// Bytes moved, 0 at the end of an input, -1 on failure; an interrupted call
// is repeated.
[[nodiscard]] std::ptrdiff_t Read(int fd, void* into, std::size_t size);
[[nodiscard]] std::ptrdiff_t Write(int fd, const void* from, std::size_t size);
// Read from `offset` in a regular file, on any thread, without moving where
// Read reads; -1 on failure, and on Windows, which reads in order only.
[[nodiscard]] std::ptrdiff_t ReadAt(int fd, std::uint64_t offset, void* into, std::size_t size);
[[nodiscard]] bool Close(int fd);

// The error code of the last failed call above, or of Platform::FileError.
[[nodiscard]] int LastError();
// The codes the tool itself reports.
[[nodiscard]] int IsADirectoryError();
[[nodiscard]] int NoSpaceError();
// A write failed because the reader closed its end of the pipe.
[[nodiscard]] bool IsClosedPipe(int code);
// The error named for a person, in French.
[[nodiscard]] std::string Reason(int code);

// What a descriptor or a path names, links followed: two names of one file
// have the same identity.
struct Identity {
    std::uint64_t Device = 0;
    std::uint64_t File = 0;
    bool DeviceKnown = true; // Wine gives no volume for a handle it inherited
    bool Regular = false;    // a file on a disk, not a pipe, a device or a folder
    bool Directory = false;
    bool Fifo = false; // a named pipe (POSIX systems)

    bool SameAs(const Identity& other) const
    {
        return (Device == other.Device || !DeviceKnown || !other.DeviceKnown) && File == other.File;
    }
};
[[nodiscard]] std::optional<Identity> IdentityOf(int fd);
[[nodiscard]] std::optional<Identity> IdentityOf(const std::string& path);

// The size of the file open as `fd`, as the system sees it now.
[[nodiscard]] std::optional<std::uint64_t> SizeOf(int fd);
// Moves `fd` to `offset` bytes from the start of its file.
[[nodiscard]] bool SeekTo(int fd, std::uint64_t offset);
// `fd` is a terminal (a console on Windows).
[[nodiscard]] bool IsTerminal(int fd);
// Reading `fd` goes from start to end: the system may read ahead.
void ReadsSequentially(int fd);
// False when the file at `path` exists and may not be written (read-only).
[[nodiscard]] bool MayWrite(const std::string& path);
// False when no file could ever have the name `path`, which names none now:
// a name longer than its folder allows, for instance.
[[nodiscard]] bool MayCreate(const std::string& path);
// The processors this process may run on: fewer than the machine has where
// it was bound to some (taskset, start /affinity). At least 1.
[[nodiscard]] unsigned UsableProcessors();
// The code of a file or folder that does not exist.
[[nodiscard]] bool IsNotFound(int code);
// The code of a read or write on a descriptor that is closed.
[[nodiscard]] bool IsClosedDescriptor(int code);

} // namespace Cli::System
