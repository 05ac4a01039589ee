#include "cli/Files.h"

#include "cli/Cleanup.h"
#include "cli/Failure.h"
#include "cli/Messages.h"
#include "cli/System.h"

#include "app/TextCheck.h"
#include "text/AnsiUtf8.h"

#include <cstring>

namespace Cli {

namespace {

// Standard output holds back this much before it writes anything.
constexpr std::size_t HoldLimit = std::size_t{1} << 20;

// A file this large is checked against its size when opened; a smaller one
// is read to its end, whatever its size said: some (those of /sys) say more
// than they hold.
constexpr std::uint64_t CheckedFrom = std::uint64_t{1} << 20;

[[noreturn]] void Fail(std::string message) { throw Failure{ExitIoError, std::move(message)}; }

// The text check on a decrypted text's first bytes, as UTF-8: back in the
// code page, each character is the byte it was decrypted as. A character
// cut short at the end waits in the converter and is not counted.
bool HeldLooksLikeText(std::span<const std::uint8_t> utf8)
{
    Base::SecureBytes bytes;
    bytes.ResizeForOverwrite(CodePage::Utf8ToAnsi::MaxOutput(utf8.size()));
    CodePage::Utf8ToAnsi toAnsi;
    const CodePage::Converted converted = toAnsi.Convert(utf8, bytes.Data());
    return !converted.Failure && App::LooksLikeText(bytes.Bytes().first(converted.Size));
}

// What "-" or a path names, links followed.
std::optional<System::Identity> Identity(const std::string& path, int standard)
{
    return path == "-" ? System::IdentityOf(standard) : System::IdentityOf(path);
}

} // namespace

Input::Input(const std::string& path)
    : path_(path)
    , name_(Messages::InputName(path))
{
    if (IsStandardInput()) {
        fd_ = System::StandardInput;
    } else {
        fd_ = System::OpenForReading(path);
        if (fd_ < 0)
            Fail(Messages::CannotOpenInput(path, System::LastError()));
    }
    const auto identity = System::IdentityOf(fd_);
    if (!identity)
        Fail(Messages::CannotRead(name_, System::LastError()));
    if (identity->Directory)
        Fail(Messages::CannotRead(name_, System::IsADirectoryError()));
    if (!identity->Regular)
        return;
    System::ReadsSequentially(fd_);
    // Standard input reads on from where it was left, as it always did.
    if (IsStandardInput())
        return;
    if (const auto size = System::SizeOf(fd_); size && *size >= CheckedFrom)
        openedSize_ = *size;
}

Input::~Input()
{
    if (fd_ >= 0 && !IsStandardInput())
        (void)System::Close(fd_);
}

std::span<const std::uint8_t> Input::Next(std::span<std::uint8_t> room)
{
    const std::size_t size = Read(room);
    given_ += size;
    // The file has been cut since it was opened.
    if (size == 0 && given_ < openedSize_)
        Fail(Messages::InputChangedSize(name_));
    return room.first(size);
}

std::size_t Input::ReadAt(std::uint64_t offset, std::span<std::uint8_t> room) const
{
    std::size_t filled = 0;
    while (filled < room.size()) {
        const std::ptrdiff_t got = System::ReadAt(fd_, offset + filled, room.data() + filled, room.size() - filled);
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

void Input::SkipTo(std::uint64_t offset)
{
    if (!System::SeekTo(fd_, offset))
        Fail(Messages::CannotRead(name_, System::LastError()));
    given_ = offset;
}

std::size_t Input::Read(std::span<std::uint8_t> into)
{
    std::size_t filled = 0;
    // A terminal gives an end (Ctrl+D) and then reads on: once it is given,
    // the input has ended, or a person would have to give it twice.
    while (filled < into.size() && !ended_) {
        const std::ptrdiff_t got = System::Read(fd_, into.data() + filled, into.size() - filled);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (got == 0)
            ended_ = true;
        else
            Fail(Messages::CannotRead(name_, System::LastError()));
    }
    return filled;
}

void CheckDistinct(const Input& input, const std::optional<std::string>& keyFile, const std::string& outputPath)
{
    const auto inIdentity = System::IdentityOf(input.Descriptor());
    if (!inIdentity)
        return;
    const System::Identity& in = *inIdentity;
    const auto out = Identity(outputPath, System::StandardOutput);
    // Writing a device that is also read is the person's choice; a named
    // pipe would only ever carry the tool's own output back to it.
    const auto bothFiles = [](const System::Identity& a, const System::Identity& b) {
        return a.Regular && b.Regular && a.SameAs(b);
    };
    const auto samePipe = [](const System::Identity& a, const System::Identity& b) {
        return a.Fifo && b.Fifo && a.SameAs(b);
    };
    if (out && (bothFiles(in, *out) || samePipe(in, *out)))
        throw Failure{ExitUsageError, Messages::SameInputAndOutput(outputPath)};
    if (!keyFile)
        return;
    const auto key = Identity(*keyFile, System::StandardInput);
    if ((*keyFile == "-" && input.IsStandardInput()) || (key && key->SameAs(in)))
        throw Failure{ExitUsageError, Messages::KeyFileIsInput(*keyFile)};
    if (key && out && bothFiles(*key, *out))
        throw Failure{ExitUsageError, Messages::OutputIsKeyFile(outputPath)};
}

void CheckDistinctPipes(const std::string& inputPath, const std::string& outputPath)
{
    if (inputPath == "-" || outputPath == "-")
        return;
    const auto in = System::IdentityOf(inputPath);
    const auto out = System::IdentityOf(outputPath);
    if (in && out && in->Fifo && out->Fifo && in->SameAs(*out))
        throw Failure{ExitUsageError, Messages::SameInputAndOutput(outputPath)};
}

Output::Output(const std::string& path)
    : path_(path)
    , name_(Messages::OutputName(path))
{
    if (IsStandardOutput()) {
        fd_ = System::StandardOutput;
        holding_ = true;
        return;
    }
    try {
        const Platform::FileTarget target = Platform::ResolveTarget(path);
        switch (target.What) {
        case Platform::FileTarget::Kind::Directory: Fail(Messages::OutputIsDirectory(path));
        case Platform::FileTarget::Kind::Other:
            // A device or a pipe: written as it is, never replaced.
            fd_ = System::OpenForWriting(target.Path);
            if (fd_ < 0)
                Fail(Messages::CannotWriteOutput(path, System::LastError()));
            return;
        case Platform::FileTarget::Kind::Regular:
            if (!System::MayWrite(target.Path))
                Fail(Messages::CannotWriteOutput(path, System::LastError()));
            replaces_ = true;
            break;
        case Platform::FileTarget::Kind::Missing:
            // Found now, not once the key is typed and the work done.
            if (!System::MayCreate(target.Path))
                Fail(Messages::CannotWriteOutput(path, System::LastError()));
            break;
        }
        file_.emplace(target.Path, Cleanup::RemoveOnSignal);
    } catch (const Platform::FileError& error) {
        Refuse(error);
    }
}

Output::~Output()
{
    if (fd_ >= 0 && !IsStandardOutput())
        (void)System::Close(fd_);
}

void Output::Refuse(const Platform::FileError& error) const
{
    using Stage = Platform::FileError::Stage;
    switch (error.Step()) {
    case Stage::Resolve: Fail(Messages::CannotWriteOutput(path_, error.Code()));
    case Stage::Create: {
        const auto folder = System::IdentityOf(error.Path());
        Fail(Messages::CannotCreateTemporary(error.Path(), error.Code(), folder && folder->Directory));
    }
    case Stage::Write: Fail(Messages::CannotWrite(name_, error.Code()));
    case Stage::Replace: break;
    }
    Fail(Messages::CannotReplace(path_, error.Code()));
}

void Output::WriteAll(const std::uint8_t* data, std::size_t size)
{
    if (file_) {
        try {
            file_->Write({data, size});
        } catch (const Platform::FileError& error) {
            Refuse(error);
        }
        return;
    }
    while (size > 0) {
        const std::ptrdiff_t put = System::Write(fd_, data, size);
        if (put > 0) {
            // Only what was written is exposed: a full device that took
            // nothing has shown nothing.
            exposed_ = true;
            data += put;
            size -= static_cast<std::size_t>(put);
        } else if (put == 0) {
            Fail(Messages::CannotWrite(name_, System::NoSpaceError()));
        } else if (System::IsClosedPipe(System::LastError())) {
            throw ClosedPipe{};
        } else {
            Fail(Messages::CannotWrite(name_, System::LastError()));
        }
    }
}

bool Output::IsTerminal() const { return fd_ >= 0 && System::IsTerminal(fd_); }

void Output::GuardTerminal()
{
    guarded_ = true;
    holding_ = holding_ || (fd_ >= 0 && !exposed_);
}

void Output::Release()
{
    holding_ = false;
    const std::size_t held = heldSize_;
    heldSize_ = 0;
    if (guarded_ && !HeldLooksLikeText({held_.Data(), held}))
        throw Failure{ExitNotText, Messages::NotTextToTerminal(Messages::NotTextWarning())};
    WriteAll(held_.Data(), held);
}

void Output::Write(std::span<const std::uint8_t> data)
{
    if (holding_) {
        if (heldSize_ + data.size() <= HoldLimit) {
            if (held_.Empty())
                held_.ResizeForOverwrite(HoldLimit);
            if (!data.empty())
                std::memcpy(held_.Data() + heldSize_, data.data(), data.size());
            heldSize_ += data.size();
            return;
        }
        Release();
    }
    WriteAll(data.data(), data.size());
}

void Output::Commit()
{
    if (file_) {
        try {
            file_->Commit();
        } catch (const Platform::FileError& error) {
            Refuse(error);
        }
        return;
    }
    if (holding_)
        Release();
    if (!IsStandardOutput() && fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (!System::Close(fd))
            Fail(Messages::CannotWrite(name_, System::LastError()));
    }
}

} // namespace Cli
