// Replacing a file whole or not at all: through links, near the name limit,
// after a kill, with the old file's owner and permissions, with and without
// unnamed temporary files.
#include "platform/AtomicFile.h"
#include "tests/support/TestBytes.h"

#include <doctest/doctest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestBytes;
namespace fs = std::filesystem;

namespace {

// The two ways a replacement can hold its unfinished contents. Tests put one in force through
// TemporaryWay, run a replacement in a fresh folder, then check both the file's contents and the
// folder's whole listing, so a stray temporary fails them as surely as wrong contents. Tests that
// set no way run with whatever is in force outside them, which TemporaryWay leaves as unnamed
// allowed.
enum class Temporary { Unnamed, Named };

// Every replacement is tried both ways: the system's way, and the way of
// systems without unnamed files.
struct TemporaryWay {
    explicit TemporaryWay(Temporary way) { Platform::AllowUnnamedTemporariesForTesting(way == Temporary::Unnamed); }
    // Sets true rather than the earlier value, so two of these must not be nested: the inner one
    // would end the outer one's choice. As a destructor it also runs when a failed REQUIRE throws
    // out of the test.
    ~TemporaryWay() { Platform::AllowUnnamedTemporariesForTesting(true); }
};

// Filled by SeeTemporary, which is handed nothing but the path and so needs somewhere global to
// put it. It grows with every Replace; a test that reads it must clear it first.
std::vector<std::string> seenTemporaries;
void SeeTemporary(const char* path)
{
    // Building a string from a null pointer is undefined, so a null path is not recorded.
    if (path)
        seenTemporaries.emplace_back(path);
}

// The full sequence: resolve, open, write, commit. A FileError from any step passes through to the
// caller, which is how the failure tests see it.
void Replace(const fs::path& path, std::string_view contents)
{
    // Links are followed here, so AtomicFile gets the path at the end of the chain and not the
    // link itself.
    const Platform::FileTarget target = Platform::ResolveTarget(path.string());
    Platform::AtomicFile file(target.Path, SeeTemporary);
    file.Write(View(contents));
    file.Commit();
}

std::string Read(const fs::path& path) { return ToString(ReadFile(path)); }

void Age(const fs::path& path, std::time_t seconds)
{
    // utimes takes the access time first and the modification time second; both are moved back by
    // the same amount.
    const timeval times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    REQUIRE(utimes(path.c_str(), times) == 0);
}

} // namespace

TEST_CASE("a replacement writes the file a path ends at, and nothing else")
{
    struct Case {
        const char* name;
        const char* link;   // made first, pointing at `target`, or null
        const char* target; // the file that must hold the new contents
        // When false the target is absent beforehand, so its name must be added to the expected
        // listing.
        bool existing;
    };
    const Case cases[] = {
        {"a new file", nullptr, "file", false},
        {"an existing file", nullptr, "file", true},
        {"through a link", "link", "file", true},
        {"through a dangling link", "link", "file", false},
        {"through a chain of links", "link", "file", true},
    };
    for (const Temporary way : {Temporary::Unnamed, Temporary::Named}) {
        for (const Case& c : cases) {
            CAPTURE(c.name);
            CAPTURE(way == Temporary::Unnamed ? "unnamed temporary" : "named temporary");
            const TemporaryWay temporary(way);
            TemporaryFolder dir;
            if (c.existing)
                REQUIRE(WriteFile(dir / c.target, View("old")));
            std::string named = c.target;
            if (c.link) {
                // The case is picked by its name, so changing that text in the table means
                // changing it here too. The chain is link, then middle, then file; each link holds
                // a bare name, which resolves in the folder the link is in.
                if (std::string_view(c.name) == "through a chain of links") {
                    fs::create_symlink(c.target, dir / "middle");
                    fs::create_symlink("middle", dir / c.link);
                } else {
                    fs::create_symlink(c.target, dir / c.link);
                }
                named = c.link;
            }
            // Taken after the links are made, so they count as entries that must survive.
            const auto before = FolderEntries(dir.Path());
            Replace(dir / named, "new contents");
            CHECK(Read(dir / c.target) == "new contents");
            if (c.link)
                CHECK(fs::is_symlink(dir / c.link));
            // With a dangling link the listing goes from {link} to {file, link}. The new name is
            // appended last, hence the sort before comparing.
            auto expected = before;
            if (!c.existing) {
                expected.push_back(c.target);
                std::sort(expected.begin(), expected.end());
            }
            CHECK(FolderEntries(dir.Path()) == expected);
        }
    }
}

TEST_CASE("a replacement not committed leaves the old file and nothing else")
{
    for (const Temporary way : {Temporary::Unnamed, Temporary::Named}) {
        CAPTURE(way == Temporary::Unnamed ? "unnamed temporary" : "named temporary");
        const TemporaryWay temporary(way);
        TemporaryFolder dir;
        REQUIRE(WriteFile(dir / "file", View("old")));
        {
            // The inner block ends the object's life without a Commit, so its destructor has run
            // before the checks.
            Platform::AtomicFile file((dir / "file").string());
            file.Write(View("half of the new"));
        }
        CHECK(Read(dir / "file") == "old");
        CHECK(FolderEntries(dir.Path()) == std::vector<std::string>{"file"});
    }
}

TEST_CASE("a kill during the writing leaves nothing where unnamed files exist")
{
    for (const Temporary way : {Temporary::Unnamed, Temporary::Named}) {
        CAPTURE(way == Temporary::Unnamed ? "unnamed temporary" : "named temporary");
        const TemporaryWay temporary(way);
        TemporaryFolder dir;
        REQUIRE(WriteFile(dir / "Korvanote.ini", View("old")));
        // The child inherits the chosen way and the folder's path, and the parent looks at the
        // folder once the child is dead.
        const pid_t child = fork();
        REQUIRE(child >= 0);
        if (child == 0) {
            Platform::AtomicFile file((dir / "Korvanote.ini").string());
            file.Write(View(std::string(1 << 20, 'x')));
            // SIGKILL cannot be caught, so no destructor tidies up. It comes after Write has
            // returned and before any Commit.
            raise(SIGKILL);
            _exit(0);
        }
        int status = 0;
        REQUIRE(waitpid(child, &status, 0) == child);
        REQUIRE(WIFSIGNALED(status));
        CHECK(Read(dir / "Korvanote.ini") == "old");
        const auto entries = FolderEntries(dir.Path());
        if (way == Temporary::Unnamed) {
            CHECK(entries == std::vector<std::string>{"Korvanote.ini"});
        } else {
            // Left for the next replacement in the folder to remove, a day on.
            REQUIRE(entries.size() == 2);
            // The temporary comes first because '.' sorts before 'K'.
            CHECK(entries[0].starts_with(".Korvanote.ini."));
            CHECK(entries[0].ends_with(Platform::TemporarySuffix));
        }
    }
}

TEST_CASE("temporaries of ours older than a day go at the next replacement in the folder")
{
    struct Case {
        const char* name;
        const char* file;
        std::time_t age;
        bool removed;
    };
    // The limit is 86400 seconds: two days, 172800, is past it and an hour, 3600, is not. Each
    // "not ours" row is old enough to go and differs from the first row in one part of the name,
    // so the name alone must save it.
    const Case cases[] = {
        {"ours, two days old", ".Korvanote.ini.aB3dE9.kntmp", 2 * 86400, true},
        {"ours, an hour old: may be in use", ".Korvanote.ini.aB3dE9.kntmp", 3600, false},
        {"ours, cut name", ".Kor.Zz0000.kntmp", 2 * 86400, true},
        {"not ours: five random characters", ".Korvanote.ini.aB3dE.kntmp", 2 * 86400, false},
        {"not ours: not hidden", "Korvanote.ini.aB3dE9.kntmp", 2 * 86400, false},
        {"not ours: another suffix", ".Korvanote.ini.aB3dE9.tmp", 2 * 86400, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        TemporaryFolder dir;
        REQUIRE(WriteFile(dir / c.file, View("left over")));
        Age(dir / c.file, c.age);
        // The file replaced has an unrelated name, so the removal cannot depend on whose temporary
        // it was.
        Replace(dir / "other", "new");
        CHECK(fs::exists(dir / c.file) == !c.removed);
    }
}

TEST_CASE("another user's leftovers stay")
{
    if (geteuid() != 0)
        return; // only root can make a file of someone else's
    TemporaryFolder dir;
    const fs::path file = dir / ".Korvanote.ini.aB3dE9.kntmp";
    REQUIRE(WriteFile(file, View("left over")));
    // Name and age match a leftover that would be removed, and root may delete it, so only the
    // check of the owner can keep it.
    REQUIRE(chown(file.c_str(), 65534, 65534) == 0);
    Age(file, 2 * 86400);
    Replace(dir / "other", "new");
    CHECK(fs::exists(file));
}

TEST_CASE("names up to the folder's limit are replaced, and temporaries stay within it")
{
    const long limit = pathconf(fs::temp_directory_path().c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when there is no limit or on failure, which stops the test here. Above 20,
    // the shortest length tried, limit - 14, stays positive.
    REQUIRE(limit > 20);
    for (const Temporary way : {Temporary::Unnamed, Temporary::Named}) {
        // A temporary adds 14 characters to the name: two dots, six random characters and the six
        // of ".kntmp". With a limit of 255, a name of 241 just fits whole, while 247, 254 and 255
        // would give 261 or more unless cut.
        for (const long length : {limit - 14, limit - 8, limit - 1, limit}) {
            CAPTURE(length);
            CAPTURE(way == Temporary::Unnamed ? "unnamed temporary" : "named temporary");
            const TemporaryWay temporary(way);
            TemporaryFolder dir;
            const std::string name(std::size_t(length), 'n');
            // The order matters: the first pass creates the file that the second one replaces.
            for (const bool existing : {false, true}) {
                CAPTURE(existing);
                seenTemporaries.clear();
                Replace(dir / name, existing ? "second" : "first");
                CHECK(Read(dir / name) == (existing ? "second" : "first"));
                // The limit applies to one path component, so only the file name is measured. With
                // no temporary reported the loop checks nothing.
                for (const std::string& seen : seenTemporaries)
                    CHECK(fs::path(seen).filename().string().size() <= std::size_t(limit));
            }
            CHECK(FolderEntries(dir.Path()) == std::vector<std::string>{name});
        }
    }
}

TEST_CASE("the new file keeps the old one's owner, group and permissions")
{
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner; // needs root
    };
    const Case cases[] = {
        {"private", 0600, false},
        {"read-only", 0444, false},
        {"group-readable, another owner", 0640, true},
    };
    for (const Temporary way : {Temporary::Unnamed, Temporary::Named}) {
        for (const Case& c : cases) {
            CAPTURE(c.name);
            CAPTURE(way == Temporary::Unnamed ? "unnamed temporary" : "named temporary");
            if (c.otherOwner && geteuid() != 0)
                continue;
            const TemporaryWay temporary(way);
            TemporaryFolder dir;
            const fs::path file = dir / "file";
            REQUIRE(WriteFile(file, View("old")));
            REQUIRE(chmod(file.c_str(), c.mode) == 0);
            if (c.otherOwner)
                REQUIRE(chown(file.c_str(), 65534, 65534) == 0);
            // Comparing with what stat reports, not with fixed ids, lets the same checks serve
            // both the user's own files and those given away.
            struct stat before {};
            REQUIRE(stat(file.c_str(), &before) == 0);
            Replace(file, "new");
            struct stat after {};
            REQUIRE(stat(file.c_str(), &after) == 0);
            CHECK(after.st_ino != before.st_ino); // replaced, not rewritten
            // The mask drops the file type and keeps the permission, set-id and sticky bits.
            CHECK((after.st_mode & 07777) == c.mode);
            CHECK(after.st_uid == before.st_uid);
            CHECK(after.st_gid == before.st_gid);
        }
    }
}

TEST_CASE("a new file gets the permissions the creation mask leaves")
{
    for (const Temporary way : {Temporary::Unnamed, Temporary::Named}) {
        CAPTURE(way == Temporary::Unnamed ? "unnamed temporary" : "named temporary");
        const TemporaryWay temporary(way);
        TemporaryFolder dir;
        // umask returns the old mask, which is put back straight after the replacement because it
        // holds for the whole process. A file asked for with 0666 under 027 comes out as 0640.
        const mode_t mask = umask(027);
        Replace(dir / "file", "new");
        umask(mask);
        struct stat st {};
        REQUIRE(stat((dir / "file").c_str(), &st) == 0);
        CHECK((st.st_mode & 07777) == 0640);
    }
}

TEST_CASE("failures name their step, and leave nothing")
{
    // doctest runs the test case again for each subcase, so each gets its own empty folder.
    TemporaryFolder dir;
    SUBCASE("a missing folder")
    {
        try {
            Replace(dir / "nowhere" / "file", "new");
            // FAIL throws a type of doctest's own, which the FileError handler below does not
            // catch.
            FAIL("no failure");
        } catch (const Platform::FileError& error) {
            // A missing parent gets through resolving and fails only when the temporary is made,
            // so the error names the folder and not the file.
            CHECK(error.Step() == Platform::FileError::Stage::Create);
            CHECK(error.Code() == ENOENT);
            CHECK(error.Path() == (dir / "nowhere").string());
        }
    }
    SUBCASE("links in a loop")
    {
        fs::create_symlink("b", dir / "a");
        fs::create_symlink("a", dir / "b");
        try {
            Replace(dir / "a", "new");
            FAIL("no failure");
        } catch (const Platform::FileError& error) {
            // Resolving fails before any AtomicFile exists, so nothing has been written.
            CHECK(error.Step() == Platform::FileError::Stage::Resolve);
            CHECK(error.Code() == ELOOP);
        }
        CHECK(FolderEntries(dir.Path()) == std::vector<std::string>{"a", "b"});
    }
    SUBCASE("a folder where the file should go")
    {
        fs::create_directory(dir / "folder");
        CHECK(Platform::ResolveTarget((dir / "folder").string()).What == Platform::FileTarget::Kind::Directory);
        // Built directly, without Replace, so that the failure can be pinned to Commit: the
        // contents are written first, and only putting them in the folder's place fails.
        Platform::AtomicFile file((dir / "folder").string());
        file.Write(View("new"));
        try {
            file.Commit();
            FAIL("no failure");
        } catch (const Platform::FileError& error) {
            CHECK(error.Step() == Platform::FileError::Stage::Replace);
        }
        // The object is still alive here, so the failed Commit must itself have removed any named
        // temporary; the destructor has not yet run.
        CHECK(FolderEntries(dir.Path()) == std::vector<std::string>{"folder"});
    }
}
