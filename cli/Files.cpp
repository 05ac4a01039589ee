#include "Files.h"

#include "Cleanup.h"
#include "Failure.h"
#include "Messages.h"

#include <cerrno>
#include <cstdlib>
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
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}

// The file a path ends at, following symbolic links, so that replacing it
// keeps the links.
std::string ResolvedPath(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            std::string result(resolved);
            std::free(resolved);
            return result;
        }
    }
    return path;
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
    while (filled < into.size()) {
        const ssize_t got = read(fd_, into.data() + filled, into.size() - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            Fail(Messages::CannotRead(name_, errno));
        }
    }
    return filled;
}

void CheckDistinct(const Input& input, const std::string& outputPath)
{
    struct stat in {}, out {};
    if (fstat(input.Descriptor(), &in) != 0)
        return;
    const int found = outputPath == "-" ? fstat(STDOUT_FILENO, &out)
                                        : stat(outputPath.c_str(), &out);
    if (found == 0 && SameFile(in, out))
        throw Failure{ExitUsageError, Messages::SameInputAndOutput(outputPath)};
}

Output::Output(const std::string& path) : path_(path), name_(Messages::OutputName(path))
{
    if (IsStandardOutput()) {
        fd_ = STDOUT_FILENO;
        return;
    }
    final_ = ResolvedPath(path);
    mode_t mode = 0;
    struct stat st {};
    if (stat(final_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            Fail(Messages::OutputIsDirectory(path));
        if (access(final_.c_str(), W_OK) != 0)
            Fail(Messages::CannotWriteOutput(path, errno));
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe: written as it is, never replaced.
            fd_ = open(final_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0)
                Fail(Messages::CannotWriteOutput(path, errno));
            return;
        }
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    const std::size_t slash = final_.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : final_.substr(0, slash);
    const std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    std::string pattern = (slash == std::string::npos ? std::string() : final_.substr(0, slash + 1))
                          + "." + base + ".XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0)
        Fail(Messages::CannotCreateTemporary(directory, errno));
    temporary_ = pattern;
    Cleanup::RemoveOnSignal(temporary_.c_str());
    fchmod(fd_, mode);
}

Output::~Output()
{
    if (!committed_)
        Abandon();
}

void Output::Abandon() noexcept
{
    if (!temporary_.empty()) {
        close(fd_);
        unlink(temporary_.c_str());
        Cleanup::ForgetFile();
    } else if (fd_ >= 0 && !IsStandardOutput()) {
        close(fd_);
    }
    fd_ = -1;
}

void Output::WriteAll(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = write(fd_, data, size);
        if (put > 0) {
            data += put;
            size -= static_cast<std::size_t>(put);
        } else if (put == 0) {
            Fail(Messages::CannotWrite(name_, ENOSPC));
        } else if (errno != EINTR) {
            Fail(Messages::CannotWrite(name_, errno));
        }
    }
}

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
        exposed_ = true;
        WriteAll(held_.Data(), heldSize_);
        heldSize_ = 0;
    }
    WriteAll(data.data(), data.size());
}

void Output::Commit()
{
    if (IsStandardOutput()) {
        if (heldSize_ > 0) {
            exposed_ = true;
            WriteAll(held_.Data(), heldSize_);
            heldSize_ = 0;
        }
        committed_ = true;
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        const int error = errno;
        if (!temporary_.empty()) {
            unlink(temporary_.c_str());
            Cleanup::ForgetFile();
        }
        committed_ = true;
        Fail(Messages::CannotWrite(name_, error));
    }
    if (!temporary_.empty()) {
        if (rename(temporary_.c_str(), final_.c_str()) != 0) {
            const int error = errno;
            unlink(temporary_.c_str());
            Cleanup::ForgetFile();
            committed_ = true;
            Fail(Messages::CannotReplace(path_, error));
        }
        Cleanup::ForgetFile();
    }
    committed_ = true;
}

} // namespace Cli
