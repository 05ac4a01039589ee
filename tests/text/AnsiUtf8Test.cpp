// The streaming UTF-8 conversion against the window's (through UTF-16),
// whatever the blocks the text arrives in; every case runs with each version
// of the vector loops, and the loops give the portable loop's bytes.
#include "text/AnsiUtf8.h"
#include "tests/support/TextTestSupport.h"
#include "text/CodePage1252.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace TextTestSupport;
using CodePage::Utf8Failure;
using TestBytes::Cuts;
using TestBytes::Describe;
using TestBytes::EveryCut;
using TestBytes::FromString;
using TestBytes::View;

namespace {

using Result = PiecesResult<CodePage::Utf8ToAnsi>;

// Each call makes a fresh converter, so no state passes from one cutting to the next.
// ConvertInPieces stops converting at the first failure and calls Finish only when there was none,
// so Failure may come from either. Out keeps the bytes written before a failure.
Result ToAnsiInPieces(std::string_view utf8, const Cuts& cuts)
{
    return ConvertInPieces<CodePage::Utf8ToAnsi>(utf8, cuts, [](std::string_view piece) { return View(piece); });
}

// One converter sees all the pieces, so it has to remember a CR that ends a piece in case the next
// begins with LF. There is no closing call here: what a last lone CR gives must already have been
// written by Convert.
std::string ToUtf8InPieces(std::string_view ansi, const Cuts& cuts)
{
    CodePage::AnsiToUtf8 converter;
    std::string result;
    TestBytes::InPieces(ansi, cuts, [&](std::string_view piece) {
        // A new buffer for each piece, sized by that piece alone. Anything the converter carries
        // over from an earlier piece must therefore fit in this piece's MaxOutput too.
        Bytes out(CodePage::AnsiToUtf8::MaxOutput(piece.size()));
        // Convert returns the number of bytes it wrote, which becomes the length of the span, so
        // the unused rest of the buffer is left out.
        result += TestBytes::ToString({out.data(), converter.Convert(View(piece), out.data())});
    });
    return result;
}

std::string Text(const Bytes& b) { return TestBytes::ToString(b); }

// Specials at every place of an eight-byte word, after long ASCII runs.
std::string SpecialsAtEveryOffset()
{
    std::string runs;
    // Growing runs shift each special against the word boundaries: CR LF at offset 0, then "x" and
    // é at 3, "xx" and CR at 7, "xxx" and CR LF at 11. é takes two bytes, so it can straddle a
    // boundary as CR LF can. The 17 rounds give 165 bytes.
    for (int i = 0; i < 17; ++i)
        runs += std::string(static_cast<std::size_t>(i), 'x') + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "é" : "\r");
    return runs;
}

// The tests of the other direction use this type as well; `utf8` then holds Windows-1252 bytes,
// not UTF-8.
struct Case {
    const char* name;
    std::string utf8;
};

} // namespace

TEST_CASE("UTF-8 to Windows-1252 matches the window, cut anywhere")
{
    // The zero byte needs its explicit length of 3, since a plain literal would end the string at
    // "a". The whole code page comes without CR and LF, which have cases of their own because they
    // do not convert one to one.
    const Case cases[] = {
        {"empty", ""},
        {"ascii", "Bonjour, le monde."},
        {"whole code page", TestBytes::EveryCharacterUtf8()},
        {"zero byte", std::string("a\0b", 3)},
        {"LF", "un\ndeux\n"},
        {"CR LF", "un\r\ndeux\r\n"},
        {"lone CR", "un\rdeux\r"},
        {"CR CR LF", "un\r\r\ndeux"},
        {"LF CR", "un\n\rdeux"},
        {"empty lines", "\n\n\r\n\r\r\n"},
        {"line and paragraph separators", "a\u2028b\u2029c"},
        {"tabs and spaces", "\tà  la\t ligne "},
        {"accents in a long line", "Là-bas, l'été où l'œuf coûtait 3 € « et » … voilà ; ŽžŸ™ fin!"},
        {"specials at every offset", SpecialsAtEveryOffset()},
    };
    WithEveryImplementation([&] {
        for (const Case& c : cases) {
            INFO(c.name);
            // EveryCut gives 2n + 4 cuttings for n bytes, 40 for the 18 bytes of "Bonjour, le
            // monde.". Among them are cuts inside a character and between CR and LF, and the same
            // cuts with an empty piece in between. WindowAnsi itself fails the test if a text does
            // not convert.
            ConvertsAtEveryCut(c.utf8, ToAnsiInPieces, WindowAnsi(c.utf8));
        }
    });
}

TEST_CASE("a character the code page lacks: the window's character and place, cut anywhere")
{
    struct Refusal {
        const char* name;
        std::string utf8;
        char32_t character;
        std::uint64_t line, column;
    };
    const Refusal cases[] = {
        {"emoji", "ab😀c", 0x1F600, 1, 3},
        {"first character", "😀", 0x1F600, 1, 1},
        {"narrow no-break space after accents", "été\u202F!", 0x202F, 1, 4},
        {"third line after CR LF and CR", "un\r\ndeux\r\u0100", 0x100, 3, 1},
        {"after a separator", "a\u2028bc\u4E2D", 0x4E2D, 2, 3},
        {"C1 control without a byte", "x\u0085", 0x85, 1, 2},
        {"replacement character", "\n\n\uFFFD", 0xFFFD, 3, 1},
        {"byte-order mark not first", "a\uFEFF", 0xFEFF, 1, 2},
    };
    WithEveryImplementation([&] {
        for (const Refusal& c : cases) {
            INFO(c.name);
            // The window is held to the table first and the converter to the same table after it,
            // so a wrong expectation shows up as such and not as a difference between the two.
            const auto window = WindowRefusal(c.utf8);
            REQUIRE(window);
            CHECK(window->Character == c.character);
            CHECK(window->Line == c.line);
            CHECK(window->Column == c.column);
            ForEveryCut(c.utf8, ToAnsiInPieces, [&](const Result& result) {
                // REQUIRE leaves the test case when there is no failure, so the lines below may
                // dereference the optional. The same holds wherever a REQUIRE on a Failure comes
                // before its fields.
                REQUIRE(result.Failure);
                CHECK(result.Failure->What == Utf8Failure::Kind::Unencodable);
                CHECK(result.Failure->Character == c.character);
                CHECK(result.Failure->Line == c.line);
                CHECK(result.Failure->Column == c.column);
            });
        }
    });
}

TEST_CASE("bytes that are not UTF-8: the bytes read and their place, cut anywhere")
{
    struct Invalid {
        const char* name;
        std::string utf8;
        // The bytes read up to and including the one that proves the sequence wrong. E9 announces
        // three bytes, so the space after it is read and reported: E9 20. C0 can begin nothing and
        // stands alone. E0 80, ED A0 and F4 90 are already ruled out by their second byte.
        std::string bytes;
        std::uint64_t line, column;
    };
    // "Cut short by the end" can only be known once the text is over, so its failure has to come
    // from Finish. The place is that of the sequence's first byte: é is column 1, E2 82 column 2.
    const Invalid cases[] = {
        {"Latin-1 byte", "caf\xE9 noir", "\xE9\x20", 1, 4},
        {"lone continuation", "a\n\x80", "\x80", 2, 1},
        {"overlong two bytes", "\xC0\x80", "\xC0", 1, 1},
        {"overlong three bytes", "\xE0\x80\x80", "\xE0\x80", 1, 1},
        {"surrogate", "ab\xED\xA0\x80", "\xED\xA0", 1, 3},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90", 1, 1},
        {"FF", "\r\n\r\nx\xFF", "\xFF", 3, 2},
        {"cut short by the end", "é\xE2\x82", "\xE2\x82", 1, 2},
        {"cut short by ASCII", "\xE2\x82z", "\xE2\x82z", 1, 1},
    };
    WithEveryImplementation([&] {
        for (const Invalid& c : cases) {
            INFO(c.name);
            // The window would refuse the replacement characters such bytes become.
            ForEveryCut(c.utf8, ToAnsiInPieces, [&](const Result& result) {
                REQUIRE(result.Failure);
                CHECK(result.Failure->What == Utf8Failure::Kind::Invalid);
                // ByteCount says how many of the bytes in Bytes count. A sequence split between
                // pieces must still be reported whole, so the converter has to keep its first
                // bytes from one call to the next.
                CHECK(std::string(result.Failure->Bytes, result.Failure->Bytes + result.Failure->ByteCount) == c.bytes);
                CHECK(result.Failure->Line == c.line);
                CHECK(result.Failure->Column == c.column);
            });
        }
    });
}

TEST_CASE("a byte-order mark at the start is dropped; columns count after it")
{
    // Cuts at 1 and 2 and the byte-by-byte feed split the mark itself, so the converter must hold
    // its first bytes back until it can tell a mark from other text. The LF comes out as CR LF.
    const std::string text = "\xEF\xBB\xBF"
                             "été\n€";
    WithEveryImplementation([&] {
        ConvertsAtEveryCut(text, ToAnsiInPieces, FromString("\xE9t\xE9\r\n\x80"));
        // The literal is in two parts because "a" and "b" are hexadecimal digits, which the escape
        // \xBF would otherwise take in. The cut at 1 splits the mark; "a" and "b" are then columns
        // 1 and 2, and U+0100 is column 3.
        const Result refused = ToAnsiInPieces("\xEF\xBB\xBF"
                                              "ab\u0100",
                                              {1});
        REQUIRE(refused.Failure);
        CHECK(refused.Failure->Column == 3);
    });
}

TEST_CASE("random texts match the window both ways, cut at random")
{
    // Texts drawn from characters that exercise every path.
    const std::vector<std::string> pool = {
        "a",      "Z",      " ", "\t",     "\n",     "\r",     "\r\n",
        "é",      "€",      "’", "\u2028", "\u0081", "ÿ",      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
        "\u2029", "\u009D", "à", "Ç",      "«",      "\u00A0", "œ",
        "Ÿ",      "Š",      "™", "…",      "—",      "ƒ",      "˜"};
    // The bound also sets the longest piece, a sixth of it: 10 bytes for the short texts, 333 for
    // the long ones, so the converter meets both scraps and long stretches.
    for (std::size_t maxCount : {60, 2000}) {
        CAPTURE(maxCount);
        WithEveryImplementation([&] {
            // Seeded inside the lambda, so each implementation gets the same texts and the same
            // cuts. A generator declared outside would run on and give each of them different
            // ones.
            std::mt19937 random(20250);
            for (int round = 0; round < 300; ++round) {
                CAPTURE(round);
                std::string utf8;
                // A count of 0 is possible and gives the empty text, for which RandomCuts returns
                // no cuts.
                const auto count = std::uniform_int_distribution<std::size_t>(0, maxCount)(random);
                for (std::size_t i = 0; i < count; ++i)
                    utf8 += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
                const Cuts cuts = TestBytes::RandomCuts(random, utf8.size(), maxCount / 6);
                CAPTURE(Describe(cuts));
                const Result result = ToAnsiInPieces(utf8, cuts);
                REQUIRE(!result.Failure);
                const Bytes ansi = WindowAnsi(utf8);
                CHECK(result.Out == ansi);
                // The cuts were drawn for the UTF-8 text, whose length differs; InPieces brings
                // those past the end back to it, which only adds empty pieces. The result is
                // compared with WindowText and not with `utf8`, because CR, CR LF and U+2028 do
                // not come back as they were.
                CHECK(ToUtf8InPieces(Text(ansi), cuts) == WindowText(ansi));
            }
        });
    }
}

// Long enough that the vector loops meet the lines before the fault.
TEST_CASE("failures far into the text keep their place")
{
    enum class Kind { Unencodable, Invalid };
    struct Far {
        const char* name;
        std::string utf8;
        std::uint64_t line, column;
        Kind kind;
    };
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += std::string(static_cast<std::size_t>(i), 'x') + (i % 2 ? "é\n" : "\r\nà");
    const std::string q30(30, 'q'), q40(40, 'q'), q60(60, 'q');
    // The columns follow from the counts of characters: 100 "y" and three é put the emoji in
    // column 104, though it starts at byte offset 106. Where letters follow the fault, the loops
    // have more text to read, and the column must still be that of the fault.
    const Far cases[] = {
        {"emoji after many lines", lines + "ab😀", 41, 3, Kind::Unencodable},
        {"Latin-1 byte after many lines", lines + "ab\xE9z", 41, 3, Kind::Invalid},
        {"emoji in a long first line", std::string(100, 'y') + "ééé😀", 1, 104, Kind::Unencodable},
        {"C1 control amid letters", q40 + "\xC2\x85" + q40, 1, 41, Kind::Unencodable},
        {"C5 letter the code page lacks", q30 + "œŒ\xC5\x91" + q60, 1, 33, Kind::Unencodable},
        {"E2 character the code page lacks", q30 + "’€™\xE2\x80\xAF" + q60, 1, 34, Kind::Unencodable},
        {"U+0080 amid letters", std::string(20, 'q') + "éé\xC2\x80" + q60, 1, 23, Kind::Unencodable},
    };
    WithEveryImplementation([&] {
        for (const Far& c : cases) {
            INFO(c.name);
            // Only these texts can be put to the window: the helper that makes its UTF-16 decodes
            // valid UTF-8 alone.
            if (c.kind == Kind::Unencodable) {
                const auto window = WindowRefusal(c.utf8);
                REQUIRE(window);
                CHECK(window->Line == c.line);
                CHECK(window->Column == c.column);
            }
            // Braces make lists of places here: Cuts{33} is one cut at 33, not 33 cuts. The last
            // list passes a single byte, the one at offset 64, as a piece of its own.
            for (const Cuts& cuts : {Cuts{}, Cuts{33}, Cuts{64, 65}}) {
                CAPTURE(Describe(cuts));
                const Result result = ToAnsiInPieces(c.utf8, cuts);
                REQUIRE(result.Failure);
                CHECK(result.Failure->What
                      == (c.kind == Kind::Invalid ? Utf8Failure::Kind::Invalid : Utf8Failure::Kind::Unencodable));
                CHECK(result.Failure->Line == c.line);
                CHECK(result.Failure->Column == c.column);
            }
        }
    });
}

TEST_CASE("Windows-1252 to UTF-8 matches the window, cut anywhere")
{
    std::mt19937 random(7);
    std::string mixed;
    // Odd rounds add five random bytes, even ones up to 12 letters and a CR. When the random bytes
    // happen to begin with LF, the two join into a CR LF.
    for (int i = 0; i < 64; ++i)
        mixed += i % 2 ? Text(TestBytes::Random(random, 5)) : std::string(static_cast<std::size_t>(i % 13), 'k') + "\r";
    // In "CR LF at word edges" the first CR is at offset 7, the last byte of an eight-byte word,
    // and its LF at offset 8 opens the next.
    const Case cases[] = {
        {"every byte", Text(TestBytes::EveryByte())},
        {"line breaks", "a\r\nb\rc\nd\r\r\n\n\re\r"},
        {"CR LF at word edges", "1234567\r\n89abcdef\r\n\r\n"},
        {"random with runs", mixed},
    };
    WithEveryImplementation([&] {
        for (const Case& c : cases) {
            INFO(c.name);
            const std::string expected = WindowText(View(c.utf8));
            // For a CR LF this includes an empty piece between CR and LF. An empty piece must
            // leave the memory of the CR alone, or the pair would count as two breaks.
            for (const Cuts& cuts : EveryCut(c.utf8.size())) {
                CAPTURE(Describe(cuts));
                CHECK(ToUtf8InPieces(c.utf8, cuts) == expected);
            }
        }
    });
}

// The vector loops against the portable loop, bit for bit, on texts long
// enough for many of their blocks, cut at every place of the first ones.
TEST_CASE("every version of the loops gives the portable loop's bytes")
{
    std::mt19937 random(99);
    // U+0081 is one of the code page's five bytes that stand for themselves.
    const std::vector<std::string> pool = {"é", "€",      "\r\n", "\n",      "\r",     "œ", "™",
                                           "’", "\u2028", "a",    "bcdefgh", "\u00A0", "ÿ", std::string(70, 'w'),
                                           "Ÿ", "\u0081", "«",    "\n\n",    "…"};
    std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i) {
        std::string utf8;
        // Whole characters are added until 400 bytes are reached, so a text is never cut inside
        // one. The longest draw has 70 bytes, so a text may reach 469.
        while (utf8.size() < 400)
            utf8 += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
        texts.push_back(utf8);
    }
    // Selects the portable loop on each call, because the runs of the other implementations in
    // between change the selection. The UTF-8 text also serves as input for the other direction,
    // read as Windows-1252: each byte value is a character there, so é goes in as the two
    // characters C3 and A9.
    const auto portable = [&](const std::string& utf8, const Cuts& cuts) {
        REQUIRE(Base::UseImplementation(Base::Implementation::Portable));
        return std::pair{ToAnsiInPieces(utf8, cuts).Out, ToUtf8InPieces(utf8, cuts)};
    };
    for (std::size_t t = 0; t < texts.size(); ++t) {
        CAPTURE(t);
        std::vector<Cuts> cuttings;
        for (std::size_t at = 0; at <= 160; ++at)
            cuttings.push_back({at});
        // Drawn once for each text, outside the runs, so the portable loop and the others are
        // compared on the same cuts.
        cuttings.push_back(TestBytes::RandomCuts(random, texts[t].size(), 90));
        for (const Cuts& cuts : cuttings) {
            CAPTURE(Describe(cuts));
            const auto expected = portable(texts[t], cuts);
            WithEveryImplementation([&] {
                CHECK(ToAnsiInPieces(texts[t], cuts).Out == expected.first);
                CHECK(ToUtf8InPieces(texts[t], cuts) == expected.second);
            });
        }
    }
}

// A fault placed after every piece of long texts: the line and column that
// the vector loops count over their blocks are those of the portable loop.
TEST_CASE("every version of the loops places a failure as the portable loop does")
{
    std::mt19937 random(2024);
    const std::vector<std::string> pool = {"é",
                                           "€",
                                           "\r\n",
                                           "\n",
                                           "\r",
                                           "œ",
                                           "’",
                                           "\u2028",
                                           "à\n",
                                           "a",
                                           "bcdefgh",
                                           std::string(29, 'w'),
                                           std::string(70, 'v')};
    // The lone C3 relies on what follows: no piece of the pool begins with a continuation byte, so
    // it can't be completed by accident. After the last piece nothing follows it, and Finish has
    // to refuse it.
    const struct {
        const char* name;
        std::string bytes;
    } faults[] = {{"unencodable", "😀"},
                  {"a C1 control the code page lacks", "\u0085"},
                  {"a letter of C5 the code page lacks", "\u0140"},
                  {"a character of E2 80 the code page lacks", "\u2001"},
                  {"a character of E2 82 the code page lacks", "\u20AD"},
                  {"invalid", "\xFF"},
                  {"a lead without its letter", "\xC3"}};
    for (int t = 0; t < 4; ++t) {
        CAPTURE(t);
        std::vector<std::string> pieces;
        // The step runs after the body, so back() is the piece just added. The loop ends once the
        // pieces make up 300 bytes or more.
        for (std::size_t size = 0; size < 300; size += pieces.back().size())
            pieces.push_back(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)]);
        for (const auto& fault : faults) {
            INFO(std::string(fault.name));
            // `at` goes one past the last piece: with three pieces the fault is put before each of
            // them and then, at 3, behind them all.
            for (std::size_t at = 0; at <= pieces.size(); ++at) {
                CAPTURE(at);
                std::string utf8;
                for (std::size_t i = 0; i < pieces.size(); ++i)
                    utf8 += (i == at ? fault.bytes : "") + pieces[i];
                if (at == pieces.size())
                    utf8 += fault.bytes;
                // 97 is one more than a multiple of 32, so the blocks of the second piece lie
                // differently on the text from those of the uncut one.
                for (const Cuts& cuts : {Cuts{}, Cuts{97}}) {
                    CAPTURE(Describe(cuts));
                    REQUIRE(Base::UseImplementation(Base::Implementation::Portable));
                    const Result expected = ToAnsiInPieces(utf8, cuts);
                    // Without this, a text that the portable loop accepted would leave nothing to
                    // compare.
                    REQUIRE(expected.Failure);
                    WithEveryImplementation([&] {
                        const Result result = ToAnsiInPieces(utf8, cuts);
                        REQUIRE(result.Failure);
                        CHECK(result.Failure->What == expected.Failure->What);
                        CHECK(result.Failure->Line == expected.Failure->Line);
                        CHECK(result.Failure->Column == expected.Failure->Column);
                    });
                }
            }
        }
    }
}

// A character cut short just before another one, at every place across the
// vector loops' blocks (16, 32 and 64 bytes): the short one is never dropped.
TEST_CASE("a character cut short before another is refused at every place of a block")
{
    const struct {
        const char* name;
        std::string bytes;
    } shortOnes[] = {{"C3", "\xC3"}, {"C2", "\xC2"},        {"C5", "\xC5"},
                     {"E2", "\xE2"}, {"E2 80", "\xE2\x80"}, {"E2 82", "\xE2\x82"}};
    // Each of these begins with a byte that continues nothing, so the short character stays short.
    // é and ’ begin with lead bytes themselves: C3 before é gives C3 C3 A9, where a count of leads
    // and continuations alone could go wrong.
    const std::string nexts[] = {"é", "’", "\n", "\r\n", "w"};
    for (const auto& shortOne : shortOnes) {
        INFO(std::string(shortOne.name));
        for (const std::string& next : nexts) {
            CAPTURE(next);
            // 130 places span two blocks of 64 bytes and a little more. At 15, for example, E2 is
            // the last byte of a 16-byte block and its 80 the first of the next.
            for (std::size_t at = 0; at < 130; ++at) {
                CAPTURE(at);
                const std::string utf8 = std::string(at, 'w') + shortOne.bytes + next + std::string(150, 'x');
                REQUIRE(Base::UseImplementation(Base::Implementation::Portable));
                const Result expected = ToAnsiInPieces(utf8, {});
                REQUIRE(expected.Failure);
                WithEveryImplementation([&] {
                    const Result result = ToAnsiInPieces(utf8, {});
                    REQUIRE(result.Failure);
                    CHECK(result.Failure->What == expected.Failure->What);
                    // No line break comes before the fault, so its column alone gives its place.
                    CHECK(result.Failure->Column == expected.Failure->Column);
                });
            }
        }
    }
}

// Windows-1252 texts that take each way of the vector loops: ASCII lines
// whose CR LF falls anywhere in a block (its last byte too, the LF in the
// next), blocks with two line breaks or a lone CR, blocks of two-byte
// characters only, of those of 80..9F, of three-byte ones, and stretches
// of each after the other, where the loops change ways. Every version,
// cut anywhere near the start and at random, writes the window's text.
TEST_CASE("every version converts Windows-1252 to UTF-8 as the window does, in every way")
{
    std::mt19937 random(1252);
    // `size` bytes drawn from `pool`, each draw a string of bytes.
    const auto draw = [&](const std::vector<std::string>& pool, std::size_t size) {
        std::string text;
        while (text.size() < size)
            text += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
        return text;
    };
    // Lines of `width` letters on average, each ending in CR LF.
    const auto lines = [&](std::size_t width, std::size_t size) {
        std::string text;
        while (text.size() < size)
            text += std::string(std::uniform_int_distribution<std::size_t>(1, 2 * width)(random), 'l') + "\r\n";
        return text;
    };
    std::string lastByteCr; // CR at the last byte of blocks of 16, 32 and 64 bytes
    for (const std::size_t block : {16, 32, 64})
        for (int i = 0; i < 8; ++i)
            lastByteCr += std::string((block - 1 - lastByteCr.size() % block) % block, 'c') + "\r\n";
    // Bytes from A0 up stand for U+00A0 to U+00FF, two bytes each in UTF-8; the space and the "e"
    // put single bytes among them.
    const std::vector<std::string> twoBytes = {"\xE9", "\xE0", "\xA0", "\xFF", "\xC0", "\xBF", " ", "e"};
    // These lead to different first bytes in UTF-8: 8A is U+0160, C5 A0, while 83 is U+0192, C6
    // 92, and 81 stands for itself, C2 81.
    const std::vector<std::string> row80TwoBytes = {"\x8A", "\x8C", "\x8E", "\x9A", "\x9C", "\x9E", "\x9F", "\x83",
                                                    "\x88", "\x98", "\x81", "\x8D", "\x8F", "\x90", "\x9D", "o"};
    const std::vector<std::string> threeBytes = {"\x80", "\x82", "\x84", "\x85", "\x86", "\x87", "\x89", "\x8B", "\x91",
                                                 "\x92", "\x93", "\x94", "\x95", "\x96", "\x97", "\x99", "\x9B", "a"};
    const std::vector<std::string> french = {"de ",   "la ",   "l\x92\xE9t\xE9 ", "c\x9Cur ", "\xAB ",  "\xBB ",
                                             "\x80 ", "\x97 ", "for\xEAt ",       "\r\n",     "texte ", "chiffrer "};
    const Case cases[] = {
        {"ASCII lines, a CR LF in most blocks", lines(30, 3000)},
        {"ASCII lines, two CR LF in many blocks", lines(8, 3000)},
        {"CR LF cut by blocks of 16, 32 and 64", lastByteCr},
        {"lone CR, CR CR LF, LF alone", draw({"ab", "\r", "\r\r\n", "\n", "\n\r", "xyz", "\r\n"}, 3000)},
        {"two-byte characters only", draw(twoBytes, 3000)},
        {"two-byte characters of 80..9F", draw(row80TwoBytes, 3000)},
        {"three-byte characters", draw(threeBytes, 3000)},
        {"every byte",
         [] {
             std::string every;
             // 256 is a multiple of 16, 32 and 64, so in the uncut text a value has the same place
             // in its block in each of the 12 copies. The cuts are what move it.
             for (int i = 0; i < 12; ++i)
                 every += Text(TestBytes::EveryByte());
             return every;
         }()},
        {"stretches of each", lines(40, 9000) + draw(french, 9000) + draw(threeBytes, 5000) + lines(20, 9000)
                                  + draw(twoBytes, 9000) + lines(60, 9000)},
    };
    WithEveryImplementation([&] {
        for (const Case& c : cases) {
            INFO(c.name);
            const std::string expected = WindowText(View(c.utf8));
            // Holds one empty list to begin with, which is the text in one piece.
            std::vector<Cuts> cuttings{{}};
            for (std::size_t at = 1; at <= 140; ++at)
                cuttings.push_back({at});
            // The generator runs on from one implementation to the next, so each gets other random
            // cuts. That is allowed because the expected text doesn't depend on the cuts.
            for (const std::size_t longest : {std::size_t{40}, std::size_t{300}, std::size_t{5000}})
                cuttings.push_back(TestBytes::RandomCuts(random, c.utf8.size(), longest));
            for (const Cuts& cuts : cuttings) {
                CAPTURE(Describe(cuts));
                CHECK(ToUtf8InPieces(c.utf8, cuts) == expected);
            }
        }
    });
}

// What a block of line breaks writes stays within MaxOutput: the bytes just
// past it are never touched, whatever the loops and however the text ends.
TEST_CASE("every version writes within MaxOutput, even texts of line breaks")
{
    // A lone LF is one byte that becomes two, CR LF, so 400 of them need 800 bytes. The patterns
    // with é, ’ and € mix this growth with characters that shrink to one byte.
    const std::string patterns[] = {"\n", "\r", "\r\n", "\n\r\n", "é\n", "’\n", "a\n\n", "€\r"};
    constexpr std::size_t Guard = 512;
    for (const std::string& pattern : patterns) {
        CAPTURE(pattern);
        for (std::size_t size = 0; size <= 400; ++size) {
            CAPTURE(size);
            std::string utf8;
            // Adds whole patterns, so neighbouring sizes can give the same text: with "é\n", three
            // bytes, sizes 1 to 3 all do.
            while (utf8.size() < size)
                utf8 += pattern;
            REQUIRE(Base::UseImplementation(Base::Implementation::Portable));
            const Bytes expected = ToAnsiInPieces(utf8, {}).Out;
            WithEveryImplementation([&] {
                // The guard is filled with 0xA5, a value found in none of the patterns in either
                // encoding, so a copied byte would show.
                Bytes out(CodePage::Utf8ToAnsi::MaxOutput(utf8.size()) + Guard, 0xA5);
                CodePage::Utf8ToAnsi converter;
                const CodePage::Converted converted = converter.Convert(
                    {reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()}, out.data());
                CHECK(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(converted.Size)) == expected);
                // The guard starts at MaxOutput, not at the bytes written: the loops may use the
                // room between the two as scratch.
                const auto past = out.begin() + static_cast<std::ptrdiff_t>(out.size() - Guard);
                CHECK(std::all_of(past, out.end(), [](std::uint8_t b) { return b == 0xA5; }));
            });
        }
    }
}

// A converter that takes a text up from one of its line starts: a mark
// there is a character like any other, which the code page lacks, and the
// failure's line counts from there.
TEST_CASE("a converter from a line start keeps a byte-order mark as a character")
{
    WithEveryImplementation([&] {
        CodePage::Utf8ToAnsi fromStart;
        const std::string marked = "\xEF\xBB\xBF"
                                   "abc\nd";
        Bytes out(CodePage::Utf8ToAnsi::MaxOutput(marked.size()));
        const auto whole = fromStart.Convert({reinterpret_cast<const std::uint8_t*>(marked.data()), marked.size()},
                                             out.data());
        CHECK_FALSE(whole.Failure);
        // The mark is gone from the text and the one LF is counted.
        CHECK(fromStart.LineBreaks() == 1);

        CodePage::Utf8ToAnsi fromLine = CodePage::Utf8ToAnsi::FromLineStart();
        // As long as `marked`, 8 bytes, so the buffer made above serves again; a longer text would
        // need its own.
        const std::string later = "x\n\xEF\xBB\xBF"
                                  "abc";
        const auto part = fromLine.Convert({reinterpret_cast<const std::uint8_t*>(later.data()), later.size()},
                                           out.data());
        REQUIRE(part.Failure);
        CHECK(part.Failure->What == CodePage::Utf8Failure::Kind::Unencodable);
        CHECK(part.Failure->Character == 0xFEFF);
        CHECK(part.Failure->Line == 2);
        CHECK(part.Failure->Column == 1);
    });
}
