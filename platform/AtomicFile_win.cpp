// Atomic replacement on Windows. The new contents go to a file beside the
// target that the system deletes when it is closed, so that even a kill
// leaves nothing; once complete and flushed, it is kept, closed and moved
// over the target with MoveFileExW, which replaces an existing file.
#include "platform/AtomicFile.h"

#include "platform/TemporaryName.h"
#include "platform/Wide_win.h"

#include <windows.h>

#include <string_view>

namespace Platform {

namespace {

using TemporaryNames::Suffix;

constexpr std::size_t NameLimit = 255;
// One case only: names differing in case alone are one file here.
constexpr std::string_view Alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr ULONGLONG StaleAge = 24ULL * 60 * 60 * 10'000'000; // in 100 ns

bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

std::size_t LastSeparator(const std::string& path)
{
    const std::size_t at = path.find_last_of("/\\");
    if (at == std::string::npos && path.size() >= 2 && path[1] == ':')
        return 1; // "C:name" names a file in C:'s current folder
    return at;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t at = LastSeparator(path);
    if (at == std::string::npos)
        return ".";
    if (path[at] == ':')
        return path.substr(0, at + 1);
    return path.substr(0, at == 0 || (at == 2 && path[1] == ':') ? at + 1 : at);
}

std::string BaseOf(const std::string& path)
{
    const std::size_t at = LastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string Joined(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (!IsSeparator(path.back()) && path.back() != ':')
        path += '\\';
    path += name;
    return path;
}

// A hidden-looking name for `base`, within a name's limit (in UTF-16 units;
// counting bytes keeps it within).
std::string TemporaryName(const std::string& base)
{
    std::string kept = base.substr(0, NameLimit - TemporaryNames::Overhead);
    // Never cut a UTF-8 sequence in two.
    while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80)
        kept.pop_back();
    if (!kept.empty() && static_cast<unsigned char>(kept.back()) >= 0xC0)
        kept.pop_back();
    return TemporaryNames::Make(kept, Alphabet);
}

// Temporaries of ours that a power loss left behind, older than a day.
void RemoveStaleTemporaries(const std::string& folder)
{
    WIN32_FIND_DATAW found;
    const std::wstring pattern = Wide(Joined(folder, "*" + std::string(Suffix)));
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FILETIME nowTime;
    GetSystemTimeAsFileTime(&nowTime);
    const ULONGLONG now = (ULONGLONG{nowTime.dwHighDateTime} << 32) | nowTime.dwLowDateTime;
    do {
        const ULONGLONG written = (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32)
                                  | found.ftLastWriteTime.dwLowDateTime;
        const std::wstring_view name = found.cFileName;
        if (name.size() >= TemporaryNames::Overhead && name.front() == L'.'
            && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && written + StaleAge < now)
            DeleteFileW(Wide(Joined(folder, Utf8(name))).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool SetDeleteOnClose(HANDLE file, bool deleted)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

} // namespace

FileError::FileError(Stage stage, int error, std::string path)
    : std::runtime_error(path + ": Windows error " + std::to_string(error))
    , stage_(stage)
    , error_(error)
    , path_(std::move(path))
{}

// Windows programs meet no symbolic links in ordinary folders: the path is
// the file. A device (NUL, CON) is written as it is.
FileTarget ResolveTarget(const std::string& path)
{
    const HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {path, FileTarget::Kind::Missing}; // creating it tells why
    FileTarget target{path, FileTarget::Kind::Other};
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information))
        target.What = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileTarget::Kind::Directory
                                                                                : FileTarget::Kind::Regular;
    CloseHandle(file);
    return target;
}

struct AtomicFile::State {
    std::string target;
    std::string folder;
    TemporaryObserver observer = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool deleteOnClose = false;
    std::string temporary;

    void Forget() noexcept
    {
        temporary.clear();
        if (observer)
            observer(nullptr);
    }

    void Discard() noexcept
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        if (!temporary.empty()) {
            DeleteFileW(Wide(temporary).c_str());
            Forget();
        }
    }
};

AtomicFile::AtomicFile(const std::string& target, TemporaryObserver observer)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.target = target;
    s.folder = FolderOf(target);
    s.observer = observer;
    RemoveStaleTemporaries(s.folder);

    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        std::string path = Joined(s.folder, TemporaryName(BaseOf(target)));
        // Shared for deletion, so that Ctrl+C can remove it while it is open.
        s.file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (s.file != INVALID_HANDLE_VALUE) {
            s.temporary = std::move(path);
            if (s.observer)
                s.observer(s.temporary.c_str());
            s.deleteOnClose = SetDeleteOnClose(s.file, true);
            return;
        }
        error = GetLastError();
    }
    throw FileError(FileError::Stage::Create, static_cast<int>(error), s.folder);
}

AtomicFile::~AtomicFile()
{
    if (state_)
        state_->Discard();
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(state_->file, data, chunk, &put, nullptr))
            throw FileError(FileError::Stage::Write, static_cast<int>(GetLastError()), state_->target);
        if (put == 0)
            throw FileError(FileError::Stage::Write, ERROR_DISK_FULL, state_->target);
        data += put;
        left -= put;
    }
}

void AtomicFile::Commit()
{
    State& s = *state_;
    const auto fail = [&s](FileError::Stage stage, DWORD error) {
        s.Discard();
        throw FileError(stage, static_cast<int>(error), s.target);
    };
    // On disk before it has the name, or a power loss could leave the name
    // on an empty file.
    if (!FlushFileBuffers(s.file))
        fail(FileError::Stage::Write, GetLastError());
    if (s.deleteOnClose && !SetDeleteOnClose(s.file, false))
        fail(FileError::Stage::Write, GetLastError());
    const HANDLE file = s.file;
    s.file = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file))
        fail(FileError::Stage::Write, GetLastError());
    if (!MoveFileExW(Wide(s.temporary).c_str(), Wide(s.target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(FileError::Stage::Replace, GetLastError());
    s.Forget();
}

const std::string& AtomicFile::Target() const noexcept { return state_->target; }

void AllowUnnamedTemporariesForTesting(bool) noexcept {}

} // namespace Platform
