// The default error report's text, and the error that aborts a save.
#include "app/Error.h"
#include "tests/app/AppTestSupport.h"

#include <stdexcept>
#include <vector>

using AppTestSupport::Utf8;

// Pins the text reported for an exception: one form of ErrorReportText finishes a plain text, the
// other takes Text() or what() from an exception and finishes it in the same way. The stop is
// added when the last UTF-16 unit is greater than '.', 0x2E, so '/' (0x2F) gets one and '-' (0x2D)
// does not. An empty text stays empty.
TEST_CASE("a full stop follows a last character that comes after the full stop")
{
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string shown;
    };
    const std::vector<Case> cases = {
        {"empty", u"", u""},
        {"letter", u"Impossible d'écrire dans /x/Korvanote.ini", u"Impossible d'écrire dans /x/Korvanote.ini."},
        {"full stop", u"Fin.", u"Fin."},
        {"space", u"Fin ", u"Fin "},
        {"exclamation mark", u"Fin!", u"Fin!"},
        {"parenthesis", u"(fin)", u"(fin)"},
        {"comma", u"fin,", u"fin,"},
        {"hyphen, below the full stop", u"fin-", u"fin-"},
        {"slash, above the full stop", u"fin/", u"fin/."},
        {"digit", u"code 5", u"code 5."},
        {"accented letter", u"fermé", u"fermé."},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        CHECK(App::ErrorReportText(c.text) == c.shown);
    }
}

TEST_CASE("the report of an exception")
{
    SUBCASE("our own error shows its text")
    {
        const App::Error error = App::CannotWriteError(u"/tmp/é.ini");
        CHECK(error.Text() == u"Impossible d'écrire dans /tmp/é.ini");
        CHECK(error.Subject() == u"/tmp/é.ini");
        // The literal is split after \xA9 because a hex escape takes in every hex digit that
        // follows, and the c of "crire" is one.
        CHECK(std::string(error.what())
              == "Impossible d'\xC3\xA9"
                 "crire dans /tmp/\xC3\xA9.ini");
        CHECK(App::ErrorReportText(error) == u"Impossible d'écrire dans /tmp/é.ini.");
    }
    SUBCASE("another exception shows what() read as UTF-8")
    {
        CHECK(App::ErrorReportText(std::runtime_error("plain")) == u"plain.");
        CHECK(App::ErrorReportText(std::runtime_error("ferm\xC3\xA9")) == u"fermé.");
        // The four bytes become a surrogate pair, whose second unit, 0xDE00, is above the full
        // stop.
        CHECK(App::ErrorReportText(std::runtime_error("\xF0\x9F\x98\x80")) == u"\U0001F600.");
        // 0xE9 opens a three-byte sequence that a space can't continue, so that byte alone is
        // replaced and the space is kept.
        CHECK(App::ErrorReportText(std::runtime_error("bad \xE9 byte")) == u"bad \uFFFD byte.");
    }
    SUBCASE("an exception of no known kind") { CHECK(App::UnknownErrorReportText() == u"Erreur inconnue."); }
}
