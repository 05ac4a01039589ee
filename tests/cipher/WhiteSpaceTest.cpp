// Removing a ciphertext's white space: spaces, tabs, CR and LF go, every
// other byte stays in its order.
#include "CipherTestSupport.h"
#include "WhiteSpace.h"

#include <algorithm>
#include <string>
#include <vector>

using TestBytes::Bytes;
using TestBytes::FromString;

namespace {

struct Case {
    std::string name;
    Bytes input;
    Bytes expected;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases = {
        {"none", FromString("abcdefghijklmnopq"), FromString("abcdefghijklmnopq")},
        {"all four kinds", FromString(" a\tb\rc\nd "), FromString("abcd")},
        {"only white space", FromString(" \t\r\n \t\r\n\n"), {}},
        {"other controls kept", FromString(std::string_view("a\0b\x01\x0B\x0C\x1F", 7)),
         FromString(std::string_view("a\0b\x01\x0B\x0C\x1F", 7))},
        {"long runs between breaks", FromString("0123456789abcdefg\r\n0123456789abcdefg\n "),
         FromString("0123456789abcdefg0123456789abcdefg")},
        {"high bytes", FromString("\xA0\xFF \x80"), FromString("\xA0\xFF\x80")},
        {"empty", {}, {}},
    };
    // Past the blocks that are skipped whole, at every place of a block.
    for (std::size_t at : {63, 64, 65, 100, 127, 128, 191, 255, 256}) {
        Bytes text(300, 'k');
        text[at] = '\n';
        text[299 - at / 2] = ' ';
        Bytes expected = text;
        std::erase_if(expected, [](std::uint8_t b) { return b == ' ' || b == '\n'; });
        cases.push_back({"long, breaks at " + std::to_string(at), text, expected});
    }
    return cases;
}

} // namespace

TEST_CASE("white space goes, every other byte stays")
{
    for (const Case& c : Cases()) {
        INFO(c.name);
        Bytes data = c.input;
        const std::size_t kept = Cipher::RemoveWhiteSpace(data);
        data.resize(kept);
        CHECK(data == c.expected);
    }
}

TEST_CASE("the length above the space ends at the first byte at most a space")
{
    for (const Case& c : Cases()) {
        INFO(c.name);
        const auto first = std::find_if(c.input.begin(), c.input.end(), [](std::uint8_t b) { return b <= ' '; });
        CHECK(Cipher::LengthAboveSpace(c.input) == static_cast<std::size_t>(first - c.input.begin()));
    }
}
