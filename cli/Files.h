#pragma once

#include "AtomicFile.h"
#include "Cleanup.h"
#include "SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The tool's input and output. Every failure throws Failure with a message
// that names the file.
namespace Cli {

// A file, or standard input for "-". A regular file named by its path, if
// large enough and if its reader asks for it, is read through mappings of
// its pages where the system allows (System::MapForReading), a window at a
// time, from the time it is opened: no copy of it is made. A regular file
// named by its path that is cut short while it is read ends the tool with a
// message (Cleanup::GuardMapping where mapped), never with wrong bytes; what
// was added meanwhile is read as well.
class Input {
public:
    enum class Access {
        MappedIfLarge, // for loops that read memory as fast as a copy would
        Copied,        // for slower loops, which read a cached copy faster
    };
    explicit Input(const std::string& path, Access access = Access::MappedIfLarge);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The input's next bytes, at most room.size(): a view of the mapped
    // file, valid until the next call, or bytes read into `room`, which
    // then holds as many as the input goes to. Empty at the end, and from
    // then on.
    [[nodiscard]] std::span<const std::uint8_t> Next(std::span<std::uint8_t> room);
    // A regular file of a mebibyte or more, named by its path and read
    // rather than mapped (Access::Copied): its size when it was opened. 0 for
    // any other input.
    std::uint64_t ReadableAt() const { return window_.empty() && given_ == 0 ? openedSize_ : 0; }
    // Such a file's bytes from `offset`, read into `room` on any thread,
    // without moving where Next reads: as many as room holds, fewer at the
    // file's end or where reading failed (Next then reads them and says why).
    [[nodiscard]] std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> room) const;
    // Such a file, before Next has given anything: Next goes on from `offset`.
    void SkipTo(std::uint64_t offset);
    // What guards a mapping of its file (Cleanup::GuardMapping).
    Cleanup::MappedInput GuardOf(std::span<const std::uint8_t> mapped, std::uint64_t offset) const;
    bool IsStandardInput() const { return path_ == "-"; }
    int Descriptor() const { return fd_; }
    // As messages name it.
    const std::string& Name() const { return name_; }

private:
    std::size_t Read(std::span<std::uint8_t> into);
    bool MapWindow();
    void NextWindow();
    void Unmap();

    std::string path_;
    std::string name_;
    int fd_ = -1;
    bool ended_ = false;
    std::uint64_t openedSize_ = 0;  // a file's size when opened: what mappings show
    std::uint64_t windowStart_ = 0; // where window_ is in the file
    std::span<const std::uint8_t> window_;
    std::size_t taken_ = 0;   // bytes of window_ given out
    std::uint64_t given_ = 0; // bytes of the input given out
    // What the tool says if a mapped page can't be read.
    std::string cutShortMessage_;
    std::string unreadableMessage_;
    std::string incompleteMessage_;
};

// One thread's own mappings of an Input that ReadableAt, a window at a
// time, each guarded in Cleanup::GuardMapping's slot `guard` (not 0, which is
// Input's), with only the pages asked for put in place: a file read by two
// threads at once, each its own blocks, without copying them.
class MappedPart {
public:
    MappedPart(const Input& input, std::size_t guard);
    ~MappedPart();
    MappedPart(const MappedPart&) = delete;
    MappedPart& operator=(const MappedPart&) = delete;

    // The file's bytes from `offset`, `size` of them, valid until the next
    // call: empty where the system can't map or read them (the file cut
    // short, a disk's error), or where they go past the file's size when
    // opened. A fault on them later ends the tool with a message.
    std::span<const std::uint8_t> Bytes(std::uint64_t offset, std::size_t size);

private:
    void Unmap();

    const Input& input_;
    std::size_t guard_;
    std::uint64_t windowStart_ = 0;
    std::span<const std::uint8_t> window_;
};

// Refuses, as usage errors, before anything is read or written: an output
// that is the input itself (the same file under any name), a key file that
// is the input (the same pipe, terminal or file: reading the key would take
// the text), and an output that is the key file.
void CheckDistinct(const Input& input, const std::optional<std::string>& keyFile,
                   const std::string& outputPath);

// A file, or standard output for "-". A file is replaced atomically on
// Commit (Platform::AtomicFile): without Commit nothing is left behind and
// the file keeps its former content. Standard output streams, but holds back
// the first mebibyte so that a failure early on shows nothing. A reader that
// closed its pipe throws ClosedPipe.
class Output {
public:
    explicit Output(const std::string& path);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::span<const std::uint8_t> data);
    void Commit();

    bool IsStandardOutput() const { return path_ == "-"; }
    // Standard output or a device that is a terminal.
    bool IsTerminal() const;
    // Some of the result has already gone out (standard output only).
    bool Exposed() const { return exposed_; }

private:
    void WriteAll(const std::uint8_t* data, std::size_t size);
    [[noreturn]] void Refuse(const Platform::FileError& error) const;

    std::string path_;
    std::string name_;
    std::optional<Platform::AtomicFile> file_; // a file, replaced on Commit
    int fd_ = -1;                              // otherwise: standard output or a device
    bool exposed_ = false;
    Cipher::SecureBytes held_;
    std::size_t heldSize_ = 0;
};

} // namespace Cli
