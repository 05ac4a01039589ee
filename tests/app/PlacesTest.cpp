// Where the settings file goes and where the help is looked for.
#include "app/Places.h"

#include <doctest/doctest.h>

#include <set>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

// Checks how the program picks its paths: SettingsPath chooses the settings file from facts
// gathered beforehand, MissingFolders lists what must be created before that file can be written,
// and HelpFolders lists where to look for the help. The state of the disk comes in as plain values
// or through a callback, so the tests need no real folders.
TEST_CASE("where the settings file goes")
{
    const std::string beside = "/opt/kn/Korvanote.ini";
    const std::string noHome = "/usr/bin/korvanote.ini";
    const std::string homeConfig = "/home/zoe/.config/korvanote/Korvanote.ini";
    const std::string xdg = "/srv/conf/korvanote/Korvanote.ini";
    const std::string home = "/home/zoe";
    struct Case {
        const char* name;
        // Filled by position, so the three bools in a row must keep the order of the struct's
        // fields: swapping two of them would still compile.
        Places::SettingsFacts facts;
        std::string expected;
    };
    // The facts: the path beside the executable, whether a file is there,
    // the folder writable, the copy installed, then XDG_CONFIG_HOME and HOME.
    const std::vector<Case> cases = {
        {"portable copy, first run", {beside, false, true, false, "", home}, beside},
        {"portable copy, file there", {beside, true, true, false, "", home}, beside},
        {"file beside a read-only folder", {beside, true, false, false, "", home}, beside},
        {"file beside an installed copy", {beside, true, true, true, "", home}, beside},
        {"read-only folder", {beside, false, false, false, "", home}, homeConfig},
        // Root may write to /usr/bin; an installation is not a folder of its own.
        {"installed, writable folder", {beside, false, true, true, "", home}, homeConfig},
        {"installed, XDG_CONFIG_HOME", {beside, false, false, true, "/srv/conf", home}, xdg},
        {"XDG_CONFIG_HOME with a slash", {beside, false, false, true, "/srv/conf/", home}, xdg},
        {"relative XDG_CONFIG_HOME ignored", {beside, false, false, true, "conf", home}, homeConfig},
        {"HOME with a slash", {beside, false, false, true, "", "/home/zoe/"}, homeConfig},
        {"no home: beside, where the write fails", {noHome, false, false, true, "", ""}, noHome},
        {"relative HOME: as no home", {noHome, false, false, true, "", "relhome"}, noHome},
        {"HOME of a dot: as no home", {noHome, false, false, true, "", "."}, noHome},
        {"relative HOME and XDG_CONFIG_HOME", {noHome, false, false, true, "conf", "relhome"}, noHome},
        {"relative HOME, absolute XDG_CONFIG_HOME", {noHome, false, false, true, "/srv/conf", "relhome"}, xdg},
    };
    // The first rule that fits wins: a file already beside the executable, even in a read-only
    // folder; a writable folder of a copy that is not installed; an absolute XDG_CONFIG_HOME; an
    // absolute HOME with .config added; and last the path beside the executable again.
    for (const Case& c : cases) {
        INFO(c.name);
        CHECK(Places::SettingsPath(c.facts) == c.expected);
    }
}

TEST_CASE("the folders the settings file needs created")
{
    struct Case {
        const char* name;
        std::string path;
        Strings existing;
        // Outermost first, so that creating the folders in this order finds each parent in place.
        Strings expected;
    };
    const std::string file = "/home/z/.config/korvanote/Korvanote.ini";
    const std::vector<Case> cases = {
        {"all there", file, {"/home/z/.config/korvanote"}, {}},
        {"the program's folder", file, {"/home/z/.config"}, {"/home/z/.config/korvanote"}},
        {"no configuration folder yet", file, {"/home/z"}, {"/home/z/.config", "/home/z/.config/korvanote"}},
        {"relative, nothing there", "a/b/K.ini", {}, {"a", "a/b"}},
        {"a bare name", "K.ini", {}, {}},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        // The loop below cuts one name at a time, from /home/z to /home to the empty text that
        // ends it. The folders given must be absolute: a relative one has no slash left at its
        // last name, and resize would then be given npos.
        std::set<std::string> there;
        // A folder's parents are there when it is.
        for (std::string folder : c.existing)
            for (; !folder.empty(); folder.resize(folder.find_last_of('/')))
                there.insert(folder);
        // The callback answers from the set, so the result depends on the case alone and not on
        // the machine's own folders.
        CHECK(Places::MissingFolders(c.path, [&](const std::string& f) { return there.count(f) > 0; }) == c.expected);
    }
}

TEST_CASE("where the help is looked for")
{
    struct Case {
        const char* name;
        std::string executableFolder;
        // Relative to the executable's folder and resolved in the text: /usr/bin with
        // ../share/korvanote gives /usr/share/korvanote/, and a .. at the root stays at the root.
        // An empty value adds no folder, and one that leads back to the executable's folder is not
        // listed twice.
        std::string dataFromBin;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"installed in /usr", "/usr/bin", "../share/korvanote", {"/usr/bin/", "/usr/share/korvanote/"}},
        {"trailing slash", "/opt/kn/bin/", "../share/korvanote", {"/opt/kn/bin/", "/opt/kn/share/korvanote/"}},
        {"at the root", "/", "../share/korvanote", {"/", "/share/korvanote/"}},
        {"no data folder", "/opt/kn", "", {"/opt/kn/"}},
        {"data in the same folder", "/opt/kn", ".", {"/opt/kn/"}},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        CHECK(Places::HelpFolders(c.executableFolder, c.dataFromBin) == c.expected);
    }
}
