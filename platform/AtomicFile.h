#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

// Replacing a file whole or not at all, without Qt. The new contents are
// written beside the file and take its name only once complete and on disk,
// so that a failure, a signal or a power loss leaves either the old file or
// the new one, and nothing else.
namespace Platform {

// What a path names once symbolic links are followed.
struct FileTarget {
    enum class Kind { Missing, Regular, Directory, Other };

    std::string Path; // the file a replacement writes, links followed
    Kind What = Kind::Missing;
};

// Follows symbolic links from `path`, a dangling one too: replacing its
// target creates the file the link names. Throws FileError (Stage::Resolve)
// for a loop or a path the system can't look at.
[[nodiscard]] FileTarget ResolveTarget(const std::string& path);

// A replacement that failed, with the step and the system's error number.
class FileError : public std::runtime_error {
public:
    enum class Stage {
        Resolve, // following links
        Create,  // making the new file in the folder
        Write,   // writing or syncing the new contents
        Replace, // putting the new file in place
    };

    FileError(Stage stage, int error, std::string path);

    Stage Step() const noexcept { return stage_; }
    int Code() const noexcept { return error_; }
    // The file, or for Stage::Create the folder, involved.
    const std::string& Path() const noexcept { return path_; }

private:
    Stage stage_;
    int error_;
    std::string path_;
};

// The new contents of one file. Nothing shows at the file's name until
// Commit; destroying an uncommitted AtomicFile leaves the old file as it was
// and no temporary behind. Where the system can write a file without a name,
// or delete one when it is closed (Windows), even a kill leaves nothing (on
// Linux, but for the instant between naming a replacement of an existing
// file and renaming it; a new file takes its name directly); elsewhere the
// temporary is a hidden file beside the target whose name stays within the
// folder's limit, and such leftovers older than a day are removed by the
// next replacement in that folder.
class AtomicFile {
public:
    // Sees the name of the temporary file whenever one exists in the folder
    // (null when none does any more), so that a signal handler can remove it.
    // Called with signals in mind: the path stays valid until the next call.
    using TemporaryObserver = void (*)(const char* pathOrNull);

    // Starts replacing `target` (a path from ResolveTarget). The new file
    // gets the old one's owner, group and permissions where the process may
    // give them, or the permissions a new file gets (on Windows, always the
    // folder's). Throws FileError, whose code is errno or, on Windows, the
    // system's error code.
    explicit AtomicFile(const std::string& target, TemporaryObserver observer = nullptr);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Throws FileError (Stage::Write).
    void Write(std::span<const std::uint8_t> bytes);
    // Syncs the file, renames it over the target, syncs the folder. Throws
    // FileError; the old file then stays as it was.
    void Commit();

    const std::string& Target() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Temporary names begin with "." and end with six random letters or digits
// between a dot and this suffix.
inline constexpr const char* TemporarySuffix = ".kntmp";

// For tests: false makes every replacement use a named temporary, as on
// systems without unnamed files.
void AllowUnnamedTemporariesForTesting(bool allowed) noexcept;

} // namespace Platform
