#pragma once

#include <string>
#include <vector>

// Where the window keeps its settings and finds its help. The decisions only:
// the caller gathers the facts from the file system and the environment.
namespace Places {

// The file beside the executable suits a copy in a folder of its own; an
// installed copy, or one in a folder that takes no new files, keeps its
// settings in the user's configuration folder.
struct SettingsFacts {
    std::string BesidePath;      // the executable's path with the extension ".ini"
    bool ExistsBeside = false;   // something is at BesidePath already
    bool FolderWritable = false; // the executable's folder takes new files
    bool Installed = false;      // the executable belongs to an installation
    std::string XdgConfigHome;   // as the environment gives them; empty when unset
    std::string Home;
};

inline constexpr const char* ConfigFolderName = "korvanote";
inline constexpr const char* ConfigFileName = "Korvanote.ini";

// BesidePath when the file is there, or when the folder is writable and not
// an installation's; otherwise CONFIG/korvanote/Korvanote.ini, CONFIG being
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config when $HOME
// is one. Without either, BesidePath, where a write fails and says so.
std::string SettingsPath(const SettingsFacts& facts);

// The folders that the settings file's folder needs created, outermost
// first: those of `path` below the first one that `exists` (a callback taking
// a folder path) reports as there.
template <typename Exists>
std::vector<std::string> MissingFolders(const std::string& path, Exists exists)
{
    std::vector<std::string> missing;
    const auto last = path.find_last_of('/');
    if (last == std::string::npos)
        return missing;
    std::string folder = path.substr(0, last);
    while (!folder.empty() && !exists(folder)) {
        missing.insert(missing.begin(), folder);
        const auto slash = folder.find_last_of('/');
        if (slash == std::string::npos)
            break;
        folder.resize(slash);
    }
    return missing;
}

// The help's pages, for a desktop without a viewer for the compiled file
// (App::HelpFileName).
inline constexpr const char* HelpPagesIndex = "aide/index.html";

// Where the help is looked for, in order: the executable's folder, then the
// installation's data folder, `dataFromBin` being its path relative to the
// executable's folder (empty: none). Each ends with a '/'.
std::vector<std::string> HelpFolders(const std::string& executableFolder, const std::string& dataFromBin);

} // namespace Places
