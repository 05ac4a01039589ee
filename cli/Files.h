#pragma once

#include "base/SecureBytes.h"
#include "platform/AtomicFile.h"
#include "stream/Pipeline.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The tool's input and output. Every failure throws Failure with a message
// that names the file.
namespace Cli {

// A file, or standard input for "-", read into the reader's own buffers. A
// regular file of a mebibyte or more named by its path that is cut short
// while it is read ends the tool with a message, never with wrong bytes;
// what was added meanwhile is read as well.
class Input : public Stream::Source {
public:
    explicit Input(const std::string& path);
    ~Input();

    // The input's next bytes, read into `room`, which then holds as many as
    // the input goes to. Empty at the end, and from then on.
    [[nodiscard]] std::span<const std::uint8_t> Next(std::span<std::uint8_t> room) override;
    // A regular file of a mebibyte or more, named by its path, before Next
    // has given anything: its size when it was opened. 0 for any other input.
    [[nodiscard]] std::uint64_t ReadableAt() const override { return given_ == 0 ? openedSize_ : 0; }
    // Such a file's bytes from `offset`, read into `room` on any thread,
    // without moving where Next reads: as many as room holds, fewer at the
    // file's end or where reading failed (Next then reads them and says why).
    [[nodiscard]] std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> room) const override;
    // Such a file, before Next has given anything: Next goes on from `offset`.
    void SkipTo(std::uint64_t offset) override;
    bool IsStandardInput() const { return path_ == "-"; }
    int Descriptor() const { return fd_; }
    // As messages name it.
    const std::string& Name() const { return name_; }

private:
    std::size_t Read(std::span<std::uint8_t> into);

    std::string path_;
    std::string name_;
    int fd_ = -1;
    bool ended_ = false;
    std::uint64_t openedSize_ = 0; // a regular file's size when opened, from a mebibyte on
    std::uint64_t given_ = 0;      // bytes of the input given out
};

// Refuses, as usage errors, before anything is read or written: an output
// that is the input itself (the same file or named pipe under any name), a key file that
// is the input (the same pipe, terminal or file: reading the key would take
// the text), and an output that is the key file.
void CheckDistinct(const Input& input, const std::optional<std::string>& keyFile, const std::string& outputPath);
// The same refusal, before the input is opened, of an output that is the
// named pipe the input names: the tool would wait forever to open it.
void CheckDistinctPipes(const std::string& inputPath, const std::string& outputPath);

// A file, or standard output for "-". A file is replaced atomically on
// Commit (Platform::AtomicFile): without Commit nothing is left behind and
// the file keeps its former content. Standard output streams, but holds back
// the first mebibyte so that a failure early on shows nothing. A reader that
// closed its pipe throws ClosedPipe.
class Output : public Stream::Sink {
public:
    explicit Output(const std::string& path);
    ~Output();

    void Write(std::span<const std::uint8_t> data) override;
    void Commit();

    bool IsStandardOutput() const { return path_ == "-"; }
    // A file, replaced on Commit; `Replaces`: one that exists.
    bool IsFile() const { return file_.has_value(); }
    bool Replaces() const { return replaces_; }
    // Standard output or a device that is a terminal.
    bool IsTerminal() const;
    // Some of the result has already gone out (standard output or a device).
    bool Exposed() const { return exposed_; }
    // A text decrypted to a terminal: held back as standard output's first
    // mebibyte is, and never shown when what is held does not look like a
    // text (Failure, ExitNotText): its escapes would garble the terminal.
    void GuardTerminal();

private:
    void WriteAll(const std::uint8_t* data, std::size_t size);
    void Release();
    [[noreturn]] void Refuse(const Platform::FileError& error) const;

    std::string path_;
    std::string name_;
    std::optional<Platform::AtomicFile> file_; // a file, replaced on Commit
    int fd_ = -1;                              // otherwise: standard output or a device
    bool replaces_ = false;
    bool exposed_ = false;
    bool holding_ = false; // the first bytes wait in held_
    bool guarded_ = false; // GuardTerminal
    Base::SecureBytes held_;
    std::size_t heldSize_ = 0;
};

} // namespace Cli
