#include "app/Places.h"

namespace Places {

namespace {

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// "/usr/bin/../share/korvanote" as "/usr/share/korvanote": the path shown in
// a message reads as a person would write it.
std::string Tidied(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        const auto slash = path.find('/', from);
        const auto end = slash == std::string::npos ? path.size() : slash;
        const std::string part = path.substr(from, end - from);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (path.front() != '/')
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = end + 1;
    }
    std::string tidied = path.front() == '/' ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        tidied += (i ? "/" : "") + parts[i];
    return tidied;
}

bool Absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

} // namespace

std::string SettingsPath(const SettingsFacts& facts)
{
    if (facts.ExistsBeside || (facts.FolderWritable && !facts.Installed))
        return facts.BesidePath;
    std::string config;
    // A relative value names no folder of the user's, only one below wherever
    // the program was started, and is ignored as if unset.
    if (Absolute(facts.XdgConfigHome))
        config = facts.XdgConfigHome;
    else if (Absolute(facts.Home))
        config = WithSlash(facts.Home) + ".config";
    else
        return facts.BesidePath;
    return WithSlash(config) + ConfigFolderName + '/' + ConfigFileName;
}

std::vector<std::string> HelpFolders(const std::string& executableFolder, const std::string& dataFromBin)
{
    std::vector<std::string> folders{WithSlash(executableFolder)};
    if (!dataFromBin.empty() && !executableFolder.empty()) {
        const std::string data = WithSlash(Tidied(WithSlash(executableFolder) + dataFromBin));
        if (data != folders.front())
            folders.push_back(data);
    }
    return folders;
}

} // namespace Places
