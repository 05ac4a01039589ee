#include "Files.h"

#include "Cleanup.h"
#include "Failure.h"
#include "Messages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Cli {

namespace {

// Standard output holds back this much before it writes anything.
constexpr std::size_t HoldLimit = std::size_t{1} << 20;

[[noreturn]] void Fail(std::string message) { throw Failure{ExitIoError, std::move(message)}; }

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What "-" or a path names, links followed.
std::optional<struct stat> Identity(const std::string& path, int standard)
{
    struct stat st {};
    if ((path == "-" ? fstat(standard, &st) : stat(path.c_str(), &st)) != 0)
        return std::nullopt;
    return st;
}

} // namespace

Input::Input(const std::string& path) : path_(path), name_(Messages::InputName(path))
{
    if (IsStandardInput()) {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            Fail(Messages::CannotOpenInput(path, errno));
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        Fail(Messages::CannotRead(name_, errno));
    if (S_ISDIR(st.st_mode))
        Fail(Messages::CannotRead(name_, EISDIR));
    if (S_ISREG(st.st_mode))
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

Input::~Input()
{
    if (fd_ >= 0 && !IsStandardInput())
        close(fd_);
}

std::size_t Input::Read(std::span<std::uint8_t> into)
{
    std::size_t filled = 0;
    // A terminal gives an end (Ctrl+D) and then reads on: once it is given,
    // the input has ended, or a person would have to give it twice.
    while (filled < into.size() && !ended_) {
        const ssize_t got = read(fd_, into.data() + filled, into.size() - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0) {
            ended_ = true;
        } else if (errno != EINTR) {
            Fail(Messages::CannotRead(name_, errno));
        }
    }
    return filled;
}

void CheckDistinct(const Input& input, const std::optional<std::string>& keyFile,
                   const std::string& outputPath)
{
    struct stat in {};
    if (fstat(input.Descriptor(), &in) != 0)
        return;
    const auto out = Identity(outputPath, STDOUT_FILENO);
    // Writing a device or a pipe that is also read is the person's choice.
    const auto bothFiles = [](const struct stat& a, const struct stat& b) {
        return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && SameFile(a, b);
    };
    if (out && bothFiles(in, *out))
        throw Failure{ExitUsageError, Messages::SameInputAndOutput(outputPath)};
    if (!keyFile)
        return;
    const auto key = Identity(*keyFile, STDIN_FILENO);
    if ((*keyFile == "-" && input.IsStandardInput()) || (key && SameFile(*key, in)))
        throw Failure{ExitUsageError, Messages::KeyFileIsInput(*keyFile)};
    if (key && out && bothFiles(*key, *out))
        throw Failure{ExitUsageError, Messages::OutputIsKeyFile(outputPath)};
}

Output::Output(const std::string& path) : path_(path), name_(Messages::OutputName(path))
{
    if (IsStandardOutput()) {
        fd_ = STDOUT_FILENO;
        return;
    }
    try {
        const Platform::FileTarget target = Platform::ResolveTarget(path);
        switch (target.What) {
        case Platform::FileTarget::Kind::Directory:
            Fail(Messages::OutputIsDirectory(path));
        case Platform::FileTarget::Kind::Other:
            // A device or a pipe: written as it is, never replaced.
            fd_ = open(target.Path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0)
                Fail(Messages::CannotWriteOutput(path, errno));
            return;
        case Platform::FileTarget::Kind::Regular:
            if (access(target.Path.c_str(), W_OK) != 0)
                Fail(Messages::CannotWriteOutput(path, errno));
            break;
        case Platform::FileTarget::Kind::Missing:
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
        close(fd_);
}

void Output::Refuse(const Platform::FileError& error) const
{
    using Stage = Platform::FileError::Stage;
    switch (error.Step()) {
    case Stage::Resolve:
        Fail(Messages::CannotWriteOutput(path_, error.Code()));
    case Stage::Create:
        Fail(Messages::CannotCreateTemporary(error.Path(), error.Code()));
    case Stage::Write:
        Fail(Messages::CannotWrite(name_, error.Code()));
    case Stage::Replace:
        break;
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
        const ssize_t put = write(fd_, data, size);
        if (put > 0) {
            // Only what was written is exposed: a full device that took
            // nothing has shown nothing.
            exposed_ = IsStandardOutput();
            data += put;
            size -= static_cast<std::size_t>(put);
        } else if (put == 0) {
            Fail(Messages::CannotWrite(name_, ENOSPC));
        } else if (errno == EPIPE) {
            throw ClosedPipe{};
        } else if (errno != EINTR) {
            Fail(Messages::CannotWrite(name_, errno));
        }
    }
}

bool Output::IsTerminal() const { return fd_ >= 0 && isatty(fd_) == 1; }

void Output::Write(std::span<const std::uint8_t> data)
{
    if (IsStandardOutput() && !exposed_) {
        if (heldSize_ + data.size() <= HoldLimit) {
            if (held_.Empty())
                held_.ResizeForOverwrite(HoldLimit);
            if (!data.empty())
                std::memcpy(held_.Data() + heldSize_, data.data(), data.size());
            heldSize_ += data.size();
            return;
        }
        const std::size_t held = heldSize_;
        heldSize_ = 0;
        WriteAll(held_.Data(), held);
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
    if (heldSize_ > 0) {
        const std::size_t held = heldSize_;
        heldSize_ = 0;
        WriteAll(held_.Data(), held);
    }
    if (!IsStandardOutput() && fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0)
            Fail(Messages::CannotWrite(name_, errno));
    }
}

} // namespace Cli
