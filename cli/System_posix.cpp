// The tool's files on POSIX systems.
#include "cli/System.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Cli::System {

namespace {

// DeviceKnown keeps its default, true: st_dev is filled in whenever stat or fstat succeeds.
std::optional<Identity> IdentityFrom(const struct stat& st)
{
    Identity identity;
    identity.Device = static_cast<std::uint64_t>(st.st_dev);
    identity.File = static_cast<std::uint64_t>(st.st_ino);
    identity.Regular = S_ISREG(st.st_mode);
    identity.Directory = S_ISDIR(st.st_mode);
    identity.Fifo = S_ISFIFO(st.st_mode);
    return identity;
}

} // namespace

// O_CLOEXEC keeps the descriptor from passing to a program started later.
int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// Without O_CREAT, a missing file is an error and none is made.
int OpenForWriting(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CLOEXEC); }

std::ptrdiff_t Read(int fd, void* into, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(fd, into, size);
        // EINTR means that a signal came before any byte was read. A short count is returned as it
        // is, so a caller that needs more must ask again.
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

std::ptrdiff_t ReadAt(int fd, std::uint64_t offset, void* into, std::size_t size)
{
    for (;;) {
        // pread leaves the descriptor's own position alone; it fails on a pipe, which has no
        // offsets.
        const ssize_t got = pread(fd, into, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

std::ptrdiff_t Write(int fd, const void* from, std::size_t size)
{
    for (;;) {
        const ssize_t put = write(fd, from, size);
        // May be fewer bytes than asked for: the caller has to go on from there.
        if (put >= 0 || errno != EINTR)
            return put;
    }
}

// Not repeated on EINTR: Linux has already released the descriptor by then, and a second close
// could hit one that another thread has just opened.
bool Close(int fd) { return close(fd) == 0; }

// Must be asked right after the failure, before another call can change errno.
int LastError() { return errno; }

int IsADirectoryError() { return EISDIR; }

int NoSpaceError() { return ENOSPC; }

// EPIPE is seen only if SIGPIPE doesn't end the process first.
bool IsClosedPipe(int code) { return code == EPIPE; }

// The system's texts are in English; these are the ones a person meets.
std::string Reason(int error)
{
    switch (error) {
    case ENOENT: return "fichier ou dossier introuvable";
    case EACCES:
    case EPERM: return "accès refusé";
    case EISDIR: return "c'est un dossier";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case ENOSPC: return "plus de place sur le périphérique";
    case EDQUOT: return "quota de disque dépassé";
    case EFBIG: return "fichier trop grand";
    case EROFS: return "système de fichiers en lecture seule";
    case EIO: return "erreur d'entrée-sortie";
    case EPIPE: return "le lecteur a fermé le tube";
    case ENAMETOOLONG: return "nom trop long";
    case ELOOP: return "trop de liens symboliques";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case ENOMEM: return "mémoire insuffisante";
    case EBADF: return "non ouvert";
    case EBUSY:
    case ETXTBSY: return "fichier occupé";
    // The number is kept so that an error without a French text can still be identified.
    default: return std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")";
    }
}

std::optional<Identity> IdentityOf(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return std::nullopt;
    return IdentityFrom(st);
}

std::optional<Identity> IdentityOf(const std::string& path)
{
    struct stat st {};
    // stat and not lstat, so a link gives the identity of its target.
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return IdentityFrom(st);
}

std::optional<std::uint64_t> SizeOf(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return std::nullopt;
    // Means something for a regular file, not for a pipe or a terminal.
    return static_cast<std::uint64_t>(st.st_size);
}

bool SeekTo(int fd, std::uint64_t offset)
{
    // lseek returns the new position, or -1, for instance on a pipe.
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

// A length of 0 means up to the end of the file. It's only advice, so the result is ignored.
void ReadsSequentially(int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

bool MayWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool MayCreate(const std::string& path)
{
    // lstat finds a link even when its target is missing. Of the errors, only a name too long
    // gives false.
    struct stat st {};
    // A missing folder is told when the file is created, where it says which.
    return lstat(path.c_str(), &st) == 0 || errno != ENAMETOOLONG;
}

unsigned UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failure, such as a machine with more processors than the set can hold, counts as one
    // processor.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

bool IsNotFound(int code) { return code == ENOENT; }

bool IsClosedDescriptor(int code) { return code == EBADF; }

} // namespace Cli::System
