#pragma once

#include <optional>
#include <string>
#include <string_view>

// F1: the help file beside the executable, and the two messages that say
// why it can't be shown.
namespace App {

inline constexpr std::u16string_view HelpFileName = u"Aide Korvanote v250.chm";

// `folder` (the executable's, with the system's separators), a separator
// unless it already ends with one, then the help file's name.
[[nodiscard]] std::u16string HelpPath(std::u16string_view folder, char16_t separator);

// « <path> introuvable. »
[[nodiscard]] std::u16string HelpNotFoundMessage(std::u16string_view path);
// « Impossible d'afficher le fichier <path> »
[[nodiscard]] std::u16string HelpNotShownMessage(std::u16string_view path);

// Where a help message opens: 40 pixels right of and below the window's
// outer top-left corner; an axis that would come out negative stays centred
// (nothing).
struct MessagePlace {
    std::optional<int> Left;
    std::optional<int> Top;
};
[[nodiscard]] MessagePlace HelpMessagePlace(int windowLeft, int windowTop);

} // namespace App
