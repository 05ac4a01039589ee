// Atomic replacement on POSIX systems. On Linux the new contents go to a
// file without a name (O_TMPFILE) that is linked into the folder only when
// complete; elsewhere, or where the file system lacks it, to a hidden file
// with a random name.
#include "platform/AtomicFile.h"

#include "platform/TemporaryName.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

using TemporaryNames::RandomLength;
using TemporaryNames::Suffix;

constexpr int MaxLinks = 40; // as the system follows them
constexpr std::time_t StaleAge = 24 * 60 * 60;
constexpr std::string_view Alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

bool IsAlphanumeric(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

// A hidden name in the folder for `base`, within the folder's name limit.
std::string TemporaryName(const std::string& folder, const std::string& base)
{
    long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    const std::size_t room = static_cast<std::size_t>(limit) > TemporaryNames::Overhead
                                 ? static_cast<std::size_t>(limit) - TemporaryNames::Overhead
                                 : 0;
    return TemporaryNames::Make(std::string_view(base).substr(0, room), Alphabet);
}

bool IsOurTemporary(std::string_view name)
{
    if (name.size() < TemporaryNames::Overhead || name.front() != '.' || !name.ends_with(Suffix))
        return false;
    const std::string_view random = name.substr(name.size() - Suffix.size() - RandomLength, RandomLength);
    for (const char ch : random)
        if (!IsAlphanumeric(ch))
            return false;
    return name[name.size() - Suffix.size() - RandomLength - 1] == '.';
}

// Temporaries of ours that a kill or a power loss left behind. A day is far
// longer than any replacement takes, and only the user's own files go.
void RemoveStaleTemporaries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (!IsOurTemporary(entry->d_name))
            continue;
        struct stat st {};
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == geteuid() && st.st_mtime + StaleAge < now)
            unlinkat(dirFd, entry->d_name, 0);
    }
    closedir(dir);
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The new file is in place either way; some file systems can't sync a
    // folder, and that is no reason to call the replacement failed.
    fsync(fd);
    close(fd);
}

// Blocks the signals a person or the system sends, so that the short moment
// when an unnamed file has a temporary name can't be interrupted.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

bool unnamedAllowed = true;

} // namespace

FileError::FileError(Stage stage, int error, std::string path)
    : std::runtime_error(path + ": " + std::strerror(error))
    , stage_(stage)
    , error_(error)
    , path_(std::move(path))
{}

FileTarget ResolveTarget(const std::string& path)
{
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0)
            return {current, FileTarget::Kind::Missing}; // creating it tells why
        if (!S_ISLNK(st.st_mode)) {
            const auto kind = S_ISREG(st.st_mode)   ? FileTarget::Kind::Regular
                              : S_ISDIR(st.st_mode) ? FileTarget::Kind::Directory
                                                    : FileTarget::Kind::Other;
            return {current, kind};
        }
        if (hops == MaxLinks)
            throw FileError(FileError::Stage::Resolve, ELOOP, path);
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t size = readlink(current.c_str(), link.data(), link.size());
        if (size < 0)
            throw FileError(FileError::Stage::Resolve, errno, path);
        link.resize(static_cast<std::size_t>(size));
        if (link.empty())
            throw FileError(FileError::Stage::Resolve, ENOENT, path);
        if (link.front() == '/' || current.find('/') == std::string::npos)
            current = link;
        else
            current = Joined(FolderOf(current), link);
    }
}

struct AtomicFile::State {
    std::string target;
    std::string folder;
    std::string base;
    TemporaryObserver observer = nullptr;
    int fd = -1;
    bool unnamed = false;
    std::string temporary; // the temporary's path while it has a name

    void Named(std::string path)
    {
        temporary = std::move(path);
        if (observer)
            observer(temporary.c_str());
    }

    void Unnamed() noexcept
    {
        temporary.clear();
        if (observer)
            observer(nullptr);
    }

    void OpenUnnamed()
    {
#if defined(O_TMPFILE)
        // Naming it later goes through /proc, which a chroot may lack.
        if (!unnamedAllowed || access("/proc/self/fd", X_OK) != 0)
            return;
        fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed = fd >= 0;
#endif
    }

    void OpenNamed()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = Joined(folder, TemporaryName(folder, base));
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                Named(std::move(path));
                return;
            }
            if (errno != EEXIST)
                break;
        }
        throw FileError(FileError::Stage::Create, errno, folder);
    }

    // The unnamed file takes the target's name itself, where no file has it:
    // no other name ever shows, even to a kill. False when one does.
    bool LinkAsTarget()
    {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            throw FileError(FileError::Stage::Replace, errno, target);
        return false;
    }

    // The unnamed file gets a temporary name in the folder.
    void Link()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = Joined(folder, TemporaryName(folder, base));
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                Named(std::move(path));
                return;
            }
            if (errno != EEXIST)
                break;
        }
        throw FileError(FileError::Stage::Replace, errno, target);
    }

    void Discard() noexcept
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
        if (!temporary.empty()) {
            unlink(temporary.c_str());
            Unnamed();
        }
    }
};

AtomicFile::AtomicFile(const std::string& target, TemporaryObserver observer)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.target = target;
    s.folder = FolderOf(target);
    s.base = BaseOf(target);
    s.observer = observer;
    RemoveStaleTemporaries(s.folder);

    struct stat old {};
    const bool replacing = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    s.OpenUnnamed();
    if (s.fd < 0)
        s.OpenNamed();
    if (replacing) {
        // The owner first: changing it clears set-id bits. Only root may
        // give a file away; a member of the file's group keeps the group.
        if (fchown(s.fd, old.st_uid, old.st_gid) != 0 && fchown(s.fd, uid_t(-1), old.st_gid) != 0) {
            // The new file then has the writer's group; its permissions hold.
        }
        if (fchmod(s.fd, old.st_mode & 07777) != 0) {
            const int error = errno;
            s.Discard();
            throw FileError(FileError::Stage::Create, error, target);
        }
    }
}

AtomicFile::~AtomicFile()
{
    if (state_)
        state_->Discard();
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes)
{
    const int fd = state_->fd;
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t put = write(fd, data, left);
        if (put > 0) {
            data += put;
            left -= static_cast<std::size_t>(put);
        } else if (put == 0) {
            throw FileError(FileError::Stage::Write, ENOSPC, state_->target);
        } else if (errno != EINTR) {
            throw FileError(FileError::Stage::Write, errno, state_->target);
        }
    }
}

void AtomicFile::Commit()
{
    State& s = *state_;
    const auto fail = [&s](FileError::Stage stage, int error) {
        s.Discard();
        throw FileError(stage, error, s.target);
    };
    // On disk before it has the name, or a power loss could leave the name
    // on an empty file.
    if (fsync(s.fd) != 0)
        fail(FileError::Stage::Write, errno);
    {
        const SignalsHeld held;
        if (s.unnamed) {
            try {
                if (s.LinkAsTarget()) {
                    // In place and synced: a failure to close loses nothing.
                    close(s.fd);
                    s.fd = -1;
                } else {
                    s.Link();
                }
            } catch (...) {
                s.Discard();
                throw;
            }
        }
        if (s.fd >= 0) {
            const int fd = s.fd;
            s.fd = -1;
            if (close(fd) != 0)
                fail(FileError::Stage::Write, errno);
            if (rename(s.temporary.c_str(), s.target.c_str()) != 0)
                fail(FileError::Stage::Replace, errno);
            s.Unnamed();
        }
    }
    SyncFolder(s.folder);
}

const std::string& AtomicFile::Target() const noexcept { return state_->target; }

void AllowUnnamedTemporariesForTesting(bool allowed) noexcept { unnamedAllowed = allowed; }

} // namespace Platform
