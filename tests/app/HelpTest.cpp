// Help: the help file's path beside the executable, its two messages and
// where they open.
#include "app/Help.h"
#include "tests/app/AppTestSupport.h"

#include <optional>
#include <vector>

using AppTestSupport::Utf8;

// Checks the functions behind the help command: HelpPath joins a folder and the fixed help file
// name, two functions put such a path in a sentence, and HelpMessagePlace derives a message's
// corner from the window's. They work on their arguments alone, so the paths of either system can
// be tested on the other.
TEST_CASE("the help file's path")
{
    struct Case {
        const char* name;
        std::u16string folder;
        // Added only when the folder does not already end with it, so the root "/" does not give a
        // path that starts with "//".
        char16_t separator;
        std::u16string path;
    };
    const std::vector<Case> cases = {
        {"a folder", u"/opt/korvanote", u'/', u"/opt/korvanote/Aide Korvanote v250.chm"},
        {"a folder with its separator", u"/opt/korvanote/", u'/', u"/opt/korvanote/Aide Korvanote v250.chm"},
        {"the root", u"/", u'/', u"/Aide Korvanote v250.chm"},
        {"Windows separators", u"C:\\Programmes\\Korvanote", u'\\',
         u"C:\\Programmes\\Korvanote\\Aide Korvanote v250.chm"},
        {"a drive's root", u"C:\\", u'\\', u"C:\\Aide Korvanote v250.chm"},
        {"accents and spaces", u"/home/zoé/mes outils", u'/', u"/home/zoé/mes outils/Aide Korvanote v250.chm"},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        CHECK(App::HelpPath(c.folder, c.separator) == c.path);
    }
}

TEST_CASE("the two messages name the path")
{
    CHECK(App::HelpNotFoundMessage(u"/opt/k/Aide Korvanote v250.chm")
          == u"/opt/k/Aide Korvanote v250.chm introuvable.");
    CHECK(App::HelpNotShownMessage(u"/opt/k/Aide Korvanote v250.chm")
          == u"Impossible d'afficher le fichier /opt/k/Aide Korvanote v250.chm");
}

// Centred, on an axis where it would come out negative.
TEST_CASE("a message opens 40 pixels right of and below the window's corner")
{
    struct Case {
        const char* name;
        int windowLeft;
        int windowTop;
        // Each axis is decided alone: a window at -100, 50 gives no left, as -100 + 40 is
        // negative, but a top of 90.
        std::optional<int> left;
        std::optional<int> top;
    };
    // Zero is still a place: -40 + 40 is kept as 0, while -41 + 40 = -1 is not. Nothing limits the
    // other end, so 32767 gives 32807.
    const std::vector<Case> cases = {
        {"on the screen", 100, 200, 140, 240},
        {"left off the screen", -100, 50, std::nullopt, 90},
        {"top off the screen", 30, -60, 70, std::nullopt},
        {"both just reach zero", -40, -40, 0, 0},
        {"both one pixel short", -41, -41, std::nullopt, std::nullopt},
        {"far right and low", 32767, 32767, 32807, 32807},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        const App::MessagePlace place = App::HelpMessagePlace(c.windowLeft, c.windowTop);
        CHECK(place.Left == c.left);
        CHECK(place.Top == c.top);
    }
}
