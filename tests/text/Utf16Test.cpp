// The UTF-16 conversion of the window's controls: a text in pieces converts
// as the whole does, line breaks of every kind become CR LF, and a character
// the code page lacks is reported with its place; back from bytes in both
// line-break styles.
#include "tests/support/TextTestSupport.h"
#include "text/CodePage1252.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace TextTestSupport;
using TestBytes::Cuts;
using TestBytes::Describe;
using TestBytes::FromString;

namespace {

using Result = PiecesResult<CodePage::Utf16ToAnsi>;

// Checks the conversion between UTF-16 text and Windows-1252 bytes, in both directions. InPieces
// feeds a text to the converter at given cuts, each piece passed on unchanged; the tests compare
// what comes out with the bytes, or the refusal, that the whole text gives. The tables hold small
// traced cases, and the random rounds use fixed seeds, so a failing run can be repeated. The last
// test joins both directions and builds its expected bytes by hand.
Result InPieces(std::u16string_view text, const Cuts& cuts)
{
    return ConvertInPieces<CodePage::Utf16ToAnsi>(text, cuts, [](std::u16string_view piece) { return piece; });
}

std::u16string U16(std::string_view utf8) { return TestBytes::Utf16FromUtf8(utf8); }

} // namespace

TEST_CASE("pieces cut anywhere convert as the whole text")
{
    struct Case {
        const char* name;
        std::u16string text;
        std::string ansi;
    };
    // Only a CR directly followed by LF counts as one break. In "a\r\r\nb" the first CR is a break
    // of its own and CR LF the second, so two CR LF come out; LF CR is two breaks as well. The row
    // with a zero gives its length, 3, because a string built from the pointer alone would end at
    // the zero.
    const Case cases[] = {
        {"empty", u"", ""},
        {"LF, CR LF and a lone CR", u"un\ndeux\r\ntrois\rquatre", "un\r\ndeux\r\ntrois\r\nquatre"},
        {"CR CR LF and LF CR", u"a\r\r\nb\n\rc", "a\r\n\r\nb\r\n\r\nc"},
        {"CR at the end", u"fin\r", "fin\r\n"},
        {"line and paragraph separators", u"a\u2028b\u2029c", "a\r\nb\r\nc"},
        {"accents, quotes and the euro sign", U16("« Là-bas, l’été coûte 3 € »"),
         "\xAB L\xE0-bas, l\x92\xE9t\xE9 co\xFBte 3 \x80 \xBB"},
        {"zero and C1 characters", std::u16string(u"\0\u0081\u009D", 3), std::string("\0\x81\x9D", 3)},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        ConvertsAtEveryCut(c.text, InPieces, FromString(c.ansi));
    }
}

TEST_CASE("every character of the code page and back")
{
    const std::u16string text = TestBytes::EveryCharacterUtf16();
    const Bytes bytes = TestBytes::EveryCharacterAnsi();
    Base::SecureBytes whole;
    // The call returns a refusal or nothing, so the negation means success. REQUIRE ends the test
    // here on a refusal, as the comparisons below would say nothing then.
    REQUIRE(!CodePage::Utf16ToAnsiText(text, whole));
    CHECK(Bytes(whole.Bytes().begin(), whole.Bytes().end()) == bytes);
    // Both styles must give the same text. That can hold only because these bytes contain no line
    // break, which the two styles would write differently.
    CHECK(CodePage::AnsiToUtf16(bytes, CodePage::LineBreak::Lf) == text);
    CHECK(CodePage::AnsiToUtf16(bytes, CodePage::LineBreak::CrLf) == text);
    // One character at a time, too.
    std::mt19937 random(5);
    const Cuts cuts = TestBytes::RandomCuts(random, text.size(), 3);
    CAPTURE(Describe(cuts));
    const Result result = InPieces(text, cuts);
    REQUIRE(!result.Failure);
    CHECK(result.Out == bytes);
}

TEST_CASE("the first character the code page lacks, with its place, cut anywhere")
{
    struct Refusal {
        const char* name;
        std::u16string text;
        char32_t character;
        std::size_t offset;
        std::uint64_t line, column;
    };
    const Refusal cases[] = {
        {"first character", u"\u0100", 0x100, 0, 1, 1},
        {"surrogate pair, counted as one character", U16("a😀b😀\u0100"), 0x1F600, 1, 1, 2},
        {"after a CR LF", u"ab\r\ncd\u4E2D", 0x4E2D, 6, 2, 3},
        {"after a lone CR and a separator", u"x\ry\u2028\u0085", 0x85, 4, 3, 1},
        {"lone high surrogate", std::u16string(u"ab") + char16_t(0xD83D) + u"c", 0xD83D, 2, 1, 3},
        {"lone high surrogate at the end", std::u16string(u"ab\n") + char16_t(0xD83D), 0xD83D, 3, 2, 1},
        {"lone low surrogate", std::u16string(u"ab") + char16_t(0xDE00), 0xDE00, 2, 1, 3},
        {"narrow no-break space after accents", U16("été\u202F!"), 0x202F, 3, 1, 4},
    };
    for (const Refusal& c : cases) {
        INFO(c.name);
        // The buffer starts with content, so finding it empty afterwards shows that a refusal
        // clears it.
        Base::SecureBytes whole(std::string_view("left as it was?"));
        const auto refusal = CodePage::Utf16ToAnsiText(c.text, whole);
        REQUIRE(refusal);
        CHECK(whole.Empty());
        ForEveryCut(c.text, InPieces, [&](const Result& result) {
            // REQUIRE, not CHECK: the lines below read through Failure, which must hold a value.
            REQUIRE(result.Failure);
            CHECK(result.Failure->Character == c.character);
            CHECK(result.Failure->Offset == c.offset);
            CHECK(result.Failure->Line == c.line);
            CHECK(result.Failure->Column == c.column);
        });
    }
}

TEST_CASE("Windows-1252 to UTF-16 in both line-break styles")
{
    enum class Style { Lf, CrLf };
    struct Case {
        const char* name;
        std::string bytes;
        Style style;
        std::u16string text;
    };
    // The first two rows share their bytes: CR LF, CR and LF are three breaks, written as three LF
    // or three CR LF according to the style.
    const Case cases[] = {
        {"CR LF, lone CR and lone LF, as LF", "a\r\nb\rc\nd", Style::Lf, u"a\nb\nc\nd"},
        {"CR LF, lone CR and lone LF, as CR LF", "a\r\nb\rc\nd", Style::CrLf, u"a\r\nb\r\nc\r\nd"},
        {"LF CR is two breaks, as LF", "a\n\rb", Style::Lf, u"a\n\nb"},
        {"LF CR is two breaks, as CR LF", "a\n\rb", Style::CrLf, u"a\r\n\r\nb"},
        {"CR at the end, as CR LF", "fin\r", Style::CrLf, u"fin\r\n"},
        {"zero byte and euro sign", std::string("\0\x80", 2), Style::Lf, std::u16string(u"\0\u20AC", 2)},
        {"empty", "", Style::CrLf, u""},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        const auto lineBreak = c.style == Style::Lf ? CodePage::LineBreak::Lf : CodePage::LineBreak::CrLf;
        CHECK(CodePage::AnsiToUtf16(TestBytes::View(c.bytes), lineBreak) == c.text);
    }
}

TEST_CASE("bytes to text and back give CR LF line breaks")
{
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        CAPTURE(round);
        const Bytes bytes = TestBytes::Random(random, 200);
        // The style chosen on the way to text must leave no trace, since the way back turns LF and
        // CR LF alike into CR LF.
        for (const auto lineBreak : {CodePage::LineBreak::Lf, CodePage::LineBreak::CrLf}) {
            Base::SecureBytes back;
            REQUIRE(!CodePage::Utf16ToAnsiText(CodePage::AnsiToUtf16(bytes, lineBreak), back));
            // Every byte comes back; each line break, whatever it was, as CR LF.
            std::string expected;
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (bytes[i] == '\r' || bytes[i] == '\n') {
                    // An LF right after a CR belongs to the same break and is skipped. The bytes
                    // 41 0D 0A 0D 42 thus give A, two CR LF, B. The bound is tested first, for a
                    // CR that is the last byte.
                    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                        ++i;
                    expected += "\r\n";
                } else {
                    expected += static_cast<char>(bytes[i]);
                }
            }
            CHECK(back.View() == expected);
        }
    }
}
