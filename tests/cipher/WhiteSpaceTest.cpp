// Cleaning a ciphertext before it is decoded: white space, the Unicode
// spaces mail programs add and their quoting marks go; every other byte
// stays in its order, and the first one foreign to the alphabet is placed.
#include "cipher/WhiteSpace.h"
#include "tests/cipher/CipherTestSupport.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using TestBytes::Bytes;
using TestBytes::FromString;

namespace {

using Place = std::optional<Cipher::TextPlace>;

struct Filtered {
    Bytes Kept;
    Place Damage;
};

// The text given to a filter in pieces cut at `cuts`, out of place.
Filtered Filter(const Bytes& text, const std::vector<std::size_t>& cuts = {},
                Cipher::CipherTextFilter::Characters characters = Cipher::CipherTextFilter::Characters::SingleByte)
{
    Cipher::CipherTextFilter filter(characters);
    Bytes kept;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    // The end of the text closes the last piece, so a text without cuts goes through in one call,
    // and a cut at the very end adds an empty piece.
    ends.push_back(text.size());
    for (const std::size_t end : ends) {
        // A piece can give back more than it brings, when '>' held from the piece before turn out
        // to be ciphertext; hence the MaxHeld extra bytes.
        Bytes out(end - from + Cipher::CipherTextFilter::MaxHeld);
        out.resize(filter.Filter({text.data() + from, end - from}, out.data()));
        kept.insert(kept.end(), out.begin(), out.end());
        from = end;
    }
    // A text such as ">>>>" can end while the filter still holds characters it could not judge.
    // Finish hands them over; without it they would be lost.
    Bytes rest(Cipher::CipherTextFilter::MaxHeld);
    rest.resize(filter.Finish(rest.data()));
    kept.insert(kept.end(), rest.begin(), rest.end());
    return {kept, filter.Damage()};
}

struct Case {
    std::string name;
    std::string input;
    std::string kept;
    // Line and column count from 1, and the column includes white space that is dropped: in "
    // Nop:q{" the ':' stands at column 6. Empty when no foreign character is met.
    Place damage;
};

std::vector<Case> Cases()
{
    const std::string line = "Kx>>zLmN;;QrSt";
    // A short run of '>' at the start of a line is a quoting mark when a blank follows: "> >>Kx"
    // loses the first and keeps ">>Kx". A line of '>' alone depends on its neighbours: ">" before
    // "> Kx" is dropped, but ">>" between unquoted lines stays. Nine in a row, or two lines of
    // five, are kept as ciphertext.
    std::vector<Case> cases = {
        {"a ciphertext alone", line, line, {}},
        {"empty", "", "", {}},
        {"white space of every kind", " Kx\tLm\r\nNo \n", "KxLmNo", {}},
        {"only white space", " \t\r\n \t\r\n\n", "", {}},
        {"quoted with \"> \"", "> Kx\n> Lm\n", "KxLm", {}},
        {"quoted with \">> \" and \"> > \"", ">> Kx\n> > Lm\n>>\tNo", "KxLmNo", {}},
        {"a marker before characters that start with '>'", "> >>Kx\n> >Lm", ">>Kx>Lm", {}},
        {"'>' that start a line of ciphertext", ">>Kx\n>Lm", ">>Kx>Lm", {}},
        {"a ciphertext of '>' alone", ">>>>", ">>>>", {}},
        {"a ciphertext of '>' alone, with a line break", ">>>>\r\n", ">>>>", {}},
        {"a wrapped ciphertext whose last line is '>'", "KxLm\n>>", "KxLm>>", {}},
        {"a line of '>' between lines of ciphertext", "KxLm\n>>\nNo", "KxLm>>No", {}},
        {"a quoted empty line before the quote", ">\n> Kx\n>\n> Lm", "KxLm", {}},
        {"a quoted empty line, trailing space", "> \n> Kx", "Kx", {}},
        {"quoted empty lines at the end", "> Kx\n>\n>>", "Kx", {}},
        {"a run too long for a marker", ">>>>>>>>> Kx", ">>>>>>>>>Kx", {}},
        {"a line of '>' too long to hold", ">>>>>\n>>>>>\nKx", ">>>>>>>>>>Kx", {}},
        {"marker after leading spaces", "  > Kx", "Kx", {}},
        {"a foreign character, placed", "KxLm!No", "KxLm!No", Cipher::TextPlace{1, 5}},
        {"the first of several is placed", "Kx\r\n> Lm\n  Nop:q{", "KxLmNop:q{", Cipher::TextPlace{3, 6}},
        {"a mail's line before the quote", "Le 3 mai, Bob a dit\n> Kx", "Le3mai,BobaditKx", Cipher::TextPlace{1, 4}},
        {"controls and high bytes are foreign", "Kx\x01\xA0\xFF", "Kx\x01\xA0\xFF", Cipher::TextPlace{1, 3}},
        {"a foreign character in a marker's place", "!> Kx", "!>Kx", Cipher::TextPlace{1, 1}},
    };
    // Past the blocks that are skipped whole, at every place of a block.
    for (std::size_t at : {63, 64, 65, 100, 127, 128, 191, 255, 256}) {
        std::string text(300, 'k');
        text[at] = '\n';
        // '.' lies below ';' and so is foreign. With the break at 63 it stands at index 268, after
        // the break; with 255 it stands at 172, before it.
        text[299 - at / 2] = '.';
        std::string kept = text;
        std::erase(kept, '\n');
        cases.push_back(
            {"long, break at " + std::to_string(at), text, kept,
             Cipher::TextPlace{299 - at / 2 > at ? 2u : 1u, 299 - at / 2 > at ? 299 - at / 2 - at : 300 - at / 2}});
    }
    return cases;
}

} // namespace

TEST_CASE("filtering keeps the ciphertext's characters and places the first foreign one")
{
    for (const Case& c : Cases()) {
        INFO(c.name);
        const Filtered whole = Filter(FromString(c.input));
        CHECK(TestBytes::ToString(whole.Kept) == c.kept);
        CHECK(whole.Damage == c.damage);
    }
}

TEST_CASE("filtering gives the same, cut anywhere and in place")
{
    for (const Case& c : Cases()) {
        INFO(c.name);
        const Bytes input = FromString(c.input);
        const Filtered whole = Filter(input);
        // Cuts at 0 and at the full size are included, so an empty first or last piece must change
        // nothing.
        for (std::size_t cut = 0; cut <= input.size(); ++cut) {
            CAPTURE(cut);
            const Filtered halves = Filter(input, {cut});
            CHECK(halves.Kept == whole.Kept);
            CHECK(halves.Damage == whole.Damage);
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < input.size(); ++cut)
            everyByte.push_back(cut);
        CHECK(Filter(input, everyByte).Kept == whole.Kept);

        Bytes inPlace = input;
        inPlace.resize(input.size() + Cipher::CipherTextFilter::MaxHeld);
        Cipher::CipherTextFilter filter;
        // The output overwrites the input, so the filter must not write over bytes it has yet to
        // read. Finish then appends behind what was kept.
        std::size_t kept = filter.Filter({inPlace.data(), input.size()}, inPlace.data());
        kept += filter.Finish(inPlace.data() + kept);
        CHECK(kept <= input.size());
        inPlace.resize(kept);
        CHECK(inPlace == whole.Kept);
    }
}

TEST_CASE("in UTF-8, a character's continuation bytes take no column")
{
    // K and x take columns 1 and 2, so the first 'é' is placed at column 3, and the foreign
    // characters after it do not move the place.
    const Filtered damaged = Filter(FromString("Kx\xC3\xA9\xC3\xA9!"), {}, Cipher::CipherTextFilter::Characters::Utf8);
    CHECK(damaged.Damage == Cipher::TextPlace{1, 3});
    Cipher::CipherTextFilter filter(Cipher::CipherTextFilter::Characters::Utf8);
    const Bytes text = FromString("\xC3\xA9\xC3\xA9?");
    Bytes out(text.size() + Cipher::CipherTextFilter::MaxHeld);
    CHECK(filter.Filter(text, out.data()) == text.size());
    CHECK(filter.Damage() == Cipher::TextPlace{1, 1});
}

TEST_CASE("passing over characters of a line counts their columns")
{
    Cipher::CipherTextFilter filter;
    Bytes out(16 + Cipher::CipherTextFilter::MaxHeld);
    CHECK(filter.Filter(FromString("Kx"), out.data()) == 2);
    CHECK(filter.InLine());
    // Pass moves the column without writing anything: two for "Kx", 1000 passed over and one for
    // 'L' put the '.' at column 1004.
    filter.Pass(1000);
    CHECK(filter.Filter(FromString("L."), out.data()) == 2);
    CHECK(filter.Damage() == Cipher::TextPlace{1, 1004});
    CHECK(filter.Filter(FromString("\n"), out.data()) == 0);
    CHECK_FALSE(filter.InLine());
}

TEST_CASE("the length in the alphabet ends at the first other byte")
{
    for (const Case& c : Cases()) {
        INFO(c.name);
        // The alphabet is the unbroken range from ';' to 'z'. A high byte falls outside it whether
        // char is signed (negative) or unsigned (above 'z'). White space ends the length too, so "
        // Kx" gives 0.
        const auto first = std::find_if(c.input.begin(), c.input.end(), [](char b) { return b < ';' || b > 'z'; });
        CHECK(Cipher::LengthInAlphabet(TestBytes::View(c.input)) == static_cast<std::size_t>(first - c.input.begin()));
    }
}

TEST_CASE("each ignored space of UTF-8 becomes one space, cut anywhere")
{
    struct SpaceCase {
        const char* name;
        std::string input;
        std::string mapped;
    };
    // The characters that stay are near misses: they share lead bytes with the spaces, and EF BB
    // BE differs from the byte-order mark in its last byte alone.
    const std::vector<SpaceCase> cases = {
        {"no-break space", "Kx\xC2\xA0Lm", "Kx Lm"},
        {"narrow no-break space", "Kx\xE2\x80\xAFLm", "Kx Lm"},
        {"zero-width space, joiners", "\xE2\x80\x8BK\xE2\x80\x8C\xE2\x80\x8Dx\xE2\x81\xA0", " K  x "},
        {"byte-order mark", "\xEF\xBB\xBFKx", " Kx"},
        {"other spaces", "\xE2\x80\x80\xE2\x80\x8A\xE2\x81\x9F\xE3\x80\x80\xE1\x9A\x80", "     "},
        {"other characters stay", "\xC2\xA9\xE2\x80\x94\xE2\x82\xAC\xEF\xBB\xBE\xC3\xA9",
         "\xC2\xA9\xE2\x80\x94\xE2\x82\xAC\xEF\xBB\xBE\xC3\xA9"},
        {"a cut sequence stays", "Kx\xE2\x80", "Kx\xE2\x80"},
        {"a lead byte before ASCII", "\xE2K\xC2x", "\xE2K\xC2x"},
    };
    for (const SpaceCase& c : cases) {
        INFO(c.name);
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            CAPTURE(cut);
            // A new object for each cut, since it carries an unfinished sequence from one Map call
            // to the next.
            Cipher::Utf8Spaces spaces;
            std::string out(c.input.size() + 2 * Cipher::Utf8Spaces::MaxCarried, '\0');
            auto* data = reinterpret_cast<std::uint8_t*>(out.data());
            const std::span<const std::uint8_t> input = TestBytes::View(c.input);
            std::size_t size = spaces.Map(input.first(cut), data);
            size += spaces.Map(input.subspan(cut), data + size);
            // A sequence still unfinished at the end, as in "Kx\xE2\x80", must come out unchanged,
            // behind what both Map calls wrote.
            size += spaces.Finish(data + size);
            out.resize(size);
            CHECK(out == c.mapped);
        }
    }
}
