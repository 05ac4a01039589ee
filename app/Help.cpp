/*
 * Builds the help file's path, the two messages that name a path when help can't be shown, and the
 * place where such a message opens.
 */
#include "app/Help.h"

namespace App {

namespace {

// Where a help message opens, from the window's top-left corner.
constexpr int MessageOffset = 40;

} // namespace

std::u16string HelpPath(std::u16string_view folder, char16_t separator)
{
    std::u16string path(folder);
    if (path.empty() || path.back() != separator)
        path += separator;
    path += HelpFileName;
    return path;
}

std::u16string HelpNotFoundMessage(std::u16string_view path) { return std::u16string(path) + u" introuvable."; }

std::u16string HelpNotShownMessage(std::u16string_view path)
{
    return u"Impossible d'afficher le fichier " + std::u16string(path);
}

MessagePlace HelpMessagePlace(int windowLeft, int windowTop)
{
    // Each axis is decided on its own: a window edge at -40 gives 0, while one at -41 leaves that
    // axis empty.
    MessagePlace place;
    if (windowLeft >= -MessageOffset)
        place.Left = windowLeft + MessageOffset;
    if (windowTop >= -MessageOffset)
        place.Top = windowTop + MessageOffset;
    return place;
}

} // namespace App
