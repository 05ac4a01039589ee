#include "app/Fingerprint.h"

#include "tests/support/TestBytes.h"

#include <doctest/doctest.h>

#include <set>
#include <string>

namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

} // namespace

// The same key gives the same fingerprint in the window and in the tool, on
// every system and in every version: these are pinned.
TEST_CASE("fingerprints of known keys are pinned")
{
    struct Case {
        const char* Name;
        const char* Key; // Windows-1252 bytes
        const char* Code;
    };
    const Case cases[] = {
        {"one letter", "a", "941F"},
        {"a French key", "une cl\xE9 de test", "B8F5"},
        {"the same with a capital", "Une cl\xE9 de test", "269B"},
        {"a byte above 0x7F", "\x80\xFF", "CE75"},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.Name));
        CHECK(Narrow(App::KeyFingerprint(TestBytes::View(c.Key)).Code()) == std::string(c.Code));
    }
}

TEST_CASE("one character more or less changes the fingerprint")
{
    const std::string key = "correct horse battery staple";
    std::set<std::uint16_t> seen;
    for (std::size_t n = 1; n <= key.size(); ++n) {
        CAPTURE(n);
        const auto print = App::KeyFingerprint(TestBytes::View(std::string_view(key).substr(0, n)));
        CHECK(seen.insert(print.Value).second);
    }
}

TEST_CASE("the picture is the value: mirrored cells and one of sixteen colours")
{
    std::mt19937 random(7);
    std::set<std::uint32_t> colours;
    for (int i = 0; i < 2000; ++i) {
        const auto key = TestBytes::Random(random, 1 + i % 17);
        const auto print = App::KeyFingerprint(key);
        for (int row = 0; row < App::Fingerprint::Rows; ++row)
            for (int column = 0; column < App::Fingerprint::Columns; ++column)
                CHECK(print.Cell(row, column) == print.Cell(row, App::Fingerprint::Columns - 1 - column));
        colours.insert(print.Colour);
        // Two keys with the same picture and colour have the same value.
        CHECK(App::KeyFingerprint(key) == print);
    }
    CHECK(colours.size() == 16);
}

TEST_CASE("fingerprint values spread over the 16 bits")
{
    // Keys that differ in their last character only land far apart.
    std::set<std::uint16_t> values;
    for (int c = 0; c < 256; ++c) {
        std::string key = "motdepasse";
        key += static_cast<char>(c);
        values.insert(App::KeyFingerprint(TestBytes::View(key)).Value);
    }
    CHECK(values.size() >= 254);
}

// What a key box shows: the fingerprint of the key the cipher will take, and
// none where the cipher would take no key.
TEST_CASE("a key box's text has the fingerprint of its Windows-1252 bytes")
{
    struct Case {
        const char* Name;
        std::u16string_view Typed;
        const char* Label; // empty: no fingerprint
    };
    const Case cases[] = {
        {"one letter", u"a", "Empreinte de la cl\xE9\xA0: 941F"},
        {"an accented key", u"une cl\u00e9 de test", "Empreinte de la cl\xE9\xA0: B8F5"},
        {"the euro sign, byte 0x80, and \u00ff", u"\u20ac\u00ff", "Empreinte de la cl\xE9\xA0: CE75"},
        {"empty", u"", ""},
        {"an emoji", u"cl\u00e9 \U0001F600", ""},
        {"a lone surrogate", u"a\xD800", ""},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.Name));
        const auto print = App::KeyTextFingerprint(c.Typed);
        REQUIRE(print.has_value() == (*c.Label != '\0'));
        if (print)
            CHECK(Narrow(App::FingerprintLabel(*print)) == std::string(c.Label));
    }
}
