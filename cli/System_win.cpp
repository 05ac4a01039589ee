// The tool's files on Windows: the C library's descriptors over the
// system's handles, read and written with ReadFile and WriteFile, so that
// nothing converts line ends or stops at Ctrl+Z, and paths in UTF-16.
#include "cli/System.h"

#include "platform/Wide_win.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>

namespace Cli::System {

namespace {

// One per thread, like errno. It's a copy because a later system call, even a clean-up, may change
// what GetLastError gives. A success doesn't reset it.
thread_local int lastError = 0;

// The descriptor still owns the handle, so the result must not go to CloseHandle.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Returns -1 so that a caller can record the error and fail in one statement.
int Failed(DWORD error)
{
    lastError = static_cast<int>(error);
    return -1;
}

// Hands the handle over to a new descriptor, and Close then closes both. If no descriptor can be
// had, the handle is closed here, as nobody else would do it.
int Opened(HANDLE file, int flags)
{
    if (file == INVALID_HANDLE_VALUE)
        return Failed(GetLastError());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        CloseHandle(file);
        // _open_osfhandle reports through errno and not GetLastError, so a code is chosen here.
        return Failed(ERROR_TOO_MANY_OPEN_FILES);
    }
    return fd;
}

// Without these, opening a file that another program has open for writing would fail, and others
// couldn't rename or delete it while it's open here.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<Identity> IdentityOfHandle(HANDLE file)
{
    // A process started without a standard stream may have a null handle for it, hence both tests.
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return std::nullopt;
    }
    Identity identity;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        // A pipe or a device: never the same as a file; its handle tells
        // it apart from others.
        identity.Device = ~std::uint64_t{0};
        identity.File = reinterpret_cast<std::uintptr_t>(file);
        // Regular and Directory stay false, as a pipe or a device is neither.
        return identity;
    }
    // The 128-bit identity where the system has it (Windows 8 and later),
    // the volume serial number and file index otherwise.
    FILE_ID_INFO id;
    FILE_STANDARD_INFO standard;
    BY_HANDLE_FILE_INFORMATION information;
    // Both calls have to succeed; if either fails, the older call below fills in the identity from
    // scratch.
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)
        && GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        std::uint64_t low = 0, high = 0;
        std::memcpy(&low, id.FileId.Identifier, sizeof low);
        std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        identity.Device = id.VolumeSerialNumber;
        // Without a serial number, SameAs compares File alone.
        identity.DeviceKnown = id.VolumeSerialNumber != 0;
        // Folds the two halves of the identity into 64 bits, for comparison only. When high is 0,
        // as it may be, File is simply low. The multiplier is odd, so different values of high
        // stay different before the two are combined.
        identity.File = low ^ (high * 0x9E3779B97F4A7C15ULL);
        identity.Directory = standard.Directory;
    } else if (GetFileInformationByHandle(file, &information)) {
        identity.Device = information.dwVolumeSerialNumber;
        // Widened before the shift, since a 32-bit value can't be shifted by 32. A high part of 1
        // and a low part of 5 give 0x100000005.
        identity.File = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
        identity.Directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } else {
        lastError = static_cast<int>(GetLastError());
        return std::nullopt;
    }
    identity.Regular = !identity.Directory;
    return identity;
}

} // namespace

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. The sequential flag has to be
// given here, at opening, which leaves ReadsSequentially nothing to do.
int OpenForReading(const std::string& path)
{
    // A folder opens too, so that reading it is refused as on other systems.
    return Opened(CreateFileW(Platform::Wide(path).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                  _O_RDONLY);
}

// OPEN_EXISTING neither creates nor empties the file. Without the backup flag, a folder is refused
// at once.
int OpenForWriting(const std::string& path)
{
    return Opened(CreateFileW(Platform::Wide(path).c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  _O_WRONLY);
}

std::ptrdiff_t Read(int fd, void* into, std::size_t size)
{
    DWORD got = 0;
    // ReadFile takes a 32-bit count. Uncapped, a size of 4 GiB would be cut to 0, and the 0 bytes
    // read would look like the end of the input. A larger request thus gets 1 GiB at most, and the
    // caller asks again.
    if (ReadFile(HandleOf(fd), into, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &got, nullptr))
        return got;
    const DWORD error = GetLastError();
    // The writer closed its end of the pipe: the end of the input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
        return 0;
    return Failed(error);
}

// Always refused, whatever the file, and lastError isn't touched: a caller has to use Read
// instead.
std::ptrdiff_t ReadAt(int, std::uint64_t, void*, std::size_t) { return -1; }

std::ptrdiff_t Write(int fd, const void* from, std::size_t size)
{
    DWORD put = 0;
    // The same cap as in Read, so a large block may be written in part and the caller goes on
    // after the bytes counted in put.
    if (WriteFile(HandleOf(fd), from, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &put, nullptr))
        return put;
    return Failed(GetLastError());
}

bool Close(int fd)
{
    if (_close(fd) == 0)
        return true;
    // _doserrno may be 0 when the C library itself refuses the descriptor; the fallback keeps
    // lastError from saying that nothing went wrong.
    lastError = static_cast<int>(_doserrno ? _doserrno : ERROR_INVALID_HANDLE);
    return false;
}

int LastError() { return lastError; }

int IsADirectoryError() { return ERROR_DIRECTORY; }

int NoSpaceError() { return ERROR_DISK_FULL; }

// Wine says ERROR_PIPE_NOT_CONNECTED where Windows says ERROR_NO_DATA.
bool IsClosedPipe(int code)
{
    // ERROR_BROKEN_PIPE has two meanings: Read turns it into the end of the input, so as a failure
    // it comes from the writing side.
    return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
}

// The system's texts depend on its language; these are the ones a person meets.
std::string Reason(int code)
{
    switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "fichier ou dossier introuvable";
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return "accès refusé";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return "fichier utilisé par un autre programme";
    // The code that IsADirectoryError gives, so the tool's own refusal of a folder gets this text.
    case ERROR_DIRECTORY: return "c'est un dossier";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "plus de place sur le périphérique";
    case ERROR_FILE_TOO_LARGE: return "fichier trop grand";
    case ERROR_WRITE_PROTECT: return "support protégé en écriture";
    case ERROR_NOT_READY: return "périphérique non prêt";
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return "erreur d'entrée-sortie";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return "le lecteur a fermé le tube";
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return "chemin trop long";
    case ERROR_INVALID_NAME: return "nom de fichier non valide";
    case ERROR_BAD_DEV_TYPE: return "nom réservé à un périphérique de Windows (CON, NUL, COM1…)";
    case ERROR_TOO_MANY_OPEN_FILES: return "trop de fichiers ouverts";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "mémoire insuffisante";
    case ERROR_INVALID_HANDLE: return "non ouvert";
    // Shown unsigned, as Windows documents its codes.
    default: return "erreur " + std::to_string(static_cast<DWORD>(code)) + " de Windows";
    }
}

std::optional<Identity> IdentityOf(int fd) { return IdentityOfHandle(HandleOf(fd)); }

std::optional<Identity> IdentityOf(const std::string& path)
{
    // An access of 0 asks for no right to the contents, so even a file that may not be read can be
    // identified. The backup flag lets folders open as well, and links are followed.
    const HANDLE file = CreateFileW(Platform::Wide(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        lastError = static_cast<int>(GetLastError());
        return std::nullopt;
    }
    // IdentityOfHandle has already stored any error of its own, so CloseHandle can't hide it.
    auto identity = IdentityOfHandle(file);
    CloseHandle(file);
    return identity;
}

std::optional<std::uint64_t> SizeOf(int fd)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(HandleOf(fd), &size)) {
        lastError = static_cast<int>(GetLastError());
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool SeekTo(int fd, std::uint64_t offset)
{
    LARGE_INTEGER to;
    // An offset above the signed range turns negative, and SetFilePointerEx refuses it.
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(HandleOf(fd), to, nullptr, FILE_BEGIN))
        return true;
    lastError = static_cast<int>(GetLastError());
    return false;
}

bool IsTerminal(int fd)
{
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console, so a file, a pipe or NUL gives false.
    return GetConsoleMode(HandleOf(fd), &mode);
}

void ReadsSequentially(int) {} // files are opened for sequential reading

unsigned UsableProcessors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The mask can be 0 when the process has threads in several processor groups; that counts as
    // one processor, like a failure.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0)
        return 1;
    unsigned count = 0;
    // Each step clears the lowest bit set: 1011 becomes 1010, then 1000, then 0, which makes 3.
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
}

bool MayWrite(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(Platform::Wide(path).c_str());
    // Looks only at the read-only attribute: a missing file gives true, and missing access rights
    // show when the file is opened. The call itself succeeded, so the error code has to be
    // supplied.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        lastError = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

namespace {

// Names that Windows keeps for its devices, in every folder and whatever
// their extension: no file can have them.
bool IsDeviceName(const std::string& path)
{
    // Keeps what follows the last separator, up to the first dot: "C:\docs\nul.txt" gives "nul",
    // which is NUL once in capitals. A path that ends in a separator gives an empty name, which
    // matches nothing.
    std::string base = path.substr(path.find_last_of("/\\:") == std::string::npos ? 0 : path.find_last_of("/\\:") + 1);
    base = base.substr(0, base.find('.'));
    // Spaces before the extension don't count either: "con .txt" is still CON.
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    // Only ASCII letters change, whatever the locale, so the bytes of other UTF-8 characters stay
    // whole.
    for (char& ch : base)
        ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    // COM1 to COM9 and LPT1 to LPT9; COM10 has five characters and passes.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

} // namespace

bool MayCreate(const std::string& path)
{
    // Tested first, so that an answer from GetFileAttributesW about the device can't let the name
    // through.
    if (IsDeviceName(path)) {
        lastError = ERROR_BAD_DEV_TYPE;
        return false;
    }
    if (GetFileAttributesW(Platform::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    // Only errors about the name itself refuse it. Others, such as a file not found or a folder
    // that can't be read, are left for the creation to report.
    if (error != ERROR_FILENAME_EXCED_RANGE && error != ERROR_INVALID_NAME && error != ERROR_BAD_DEV_TYPE)
        return true;
    lastError = static_cast<int>(error);
    return false;
}

// Windows has a code of its own for a missing folder on the way to the file; both count.
bool IsNotFound(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool IsClosedDescriptor(int code) { return code == ERROR_INVALID_HANDLE; }

} // namespace Cli::System
