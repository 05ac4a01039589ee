// The printable six-bit encoding: known answers, round trips, the decoder's
// lengths and its arithmetic on texts that no encoder produced.
#include "cipher/Stream.h"
#include "tests/cipher/CipherTestSupport.h"

#include <random>
#include <string>

using namespace CipherTestSupport;
using TestBytes::FromString;

namespace {

Bytes Encoded(const Bytes& bytes)
{
    Cipher::WorkText.Assign(bytes);
    Cipher::SixBitEncode();
    return ToBytes(Cipher::WorkText);
}

Bytes Decoded(const Bytes& text)
{
    Cipher::WorkText.Assign(text);
    Cipher::SixBitDecode();
    return ToBytes(Cipher::WorkText);
}

Bytes ReferenceDecoded(const Bytes& text)
{
    ReferenceCipher reference;
    reference.WorkText = text;
    reference.SixBitDecode();
    return reference.WorkText;
}

bool AllInAlphabet(const Bytes& text)
{
    for (std::uint8_t c : text)
        if (c < ';' || c > 'z')
            return false;
    return true;
}

Bytes B(std::string_view s) { return FromString(s); }

struct TextCase {
    const char* name;
    Bytes from;
    Bytes to;
};

} // namespace

TEST_CASE("known encodings, both ways")
{
    const Released released;
    const TextCase cases[] = {
        {"a", B("a"), B("\\K")},
        {"ab", B("ab"), B("\\]O")},
        {"abc", B("abc"), B("\\]^P")},
        {"zero byte", Bytes(1, 0), B(";;")},
        {"byte 255", B("\xFF"), B("zk")},
        {"top bits in the high character, first byte highest", B(std::string_view("\x00\x80\xFF", 3)), B(";;zF")},
        {"two groups", B("abcabc"), B("\\]^P\\]^P")},
    };
    for (const TextCase& c : cases) {
        INFO(c.name);
        CHECK(Encoded(c.from) == c.to);
        CHECK(Decoded(c.to) == c.from);
    }
}

TEST_CASE("round trip for every length")
{
    const Released released;
    std::mt19937 random(20250101);
    for (std::size_t n = 0; n <= 400; ++n) {
        CAPTURE(n);
        const Bytes bytes = TestBytes::Random(random, n);
        const Bytes text = Encoded(bytes);
        CHECK(text.size() == n + (n + 2) / 3);
        CHECK(AllInAlphabet(text));
        CHECK(Decoded(text) == bytes);
    }
}

TEST_CASE("round trip for every byte value at every place of a group")
{
    const Released released;
    // i & 255 for i < 768 puts every value at each of a group's three places.
    Bytes groups;
    for (int i = 0; i < 768; ++i)
        groups.push_back(static_cast<std::uint8_t>(i));
    CHECK(Decoded(Encoded(groups)) == groups);

    // And in the final groups of one and two bytes.
    for (int v = 0; v < 256; ++v) {
        CAPTURE(v);
        const Bytes one(1, static_cast<std::uint8_t>(v));
        const Bytes two = {static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v)};
        Bytes four = B("xyz");
        four.insert(four.end(), one.begin(), one.end());
        Bytes five = B("xyz");
        five.insert(five.end(), two.begin(), two.end());
        for (const Bytes& bytes : {one, two, four, five})
            CHECK(Decoded(Encoded(bytes)) == bytes);
    }
}

TEST_CASE("decoded lengths")
{
    const Released released;
    struct Case {
        const char* name;
        std::size_t characters;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"1: never read", 1, 0},
        {"2", 2, 1},
        {"3", 3, 2},
        {"4", 4, 3},
        {"5: the fifth ignored", 5, 3},
        {"6", 6, 4},
        {"7", 7, 5},
        {"8", 8, 6},
        {"4g + 0, several blocks", 4000, 3000},
        {"4g + 1, several blocks", 4001, 3000},
        {"4g + 2, several blocks", 4002, 3001},
        {"4g + 3, several blocks", 4003, 3002},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        CHECK(Cipher::DecodedLength(c.characters) == c.bytes);
        // Any characters, not only the alphabet's.
        Bytes text;
        for (std::size_t i = 0; i < c.characters; ++i)
            text.push_back(static_cast<std::uint8_t>(i * 37));
        CHECK(Decoded(text).size() == c.bytes);
        if (c.characters % 4 != 1)
            CHECK(Cipher::EncodedLength(c.bytes) == c.characters);
    }
}

TEST_CASE("texts no encoder made")
{
    const Released released;
    const TextCase cases[] = {
        {"one character", B("A"), {}},
        {"five characters, the fifth ignored", B("\\]^P!"), B("abc")},
        // High value -17: -17 div 16 = -1 gives 3, -17 div 4 = -4 gives 0, -17 gives 3.
        {"high value -17", B(";;;*"), B(std::string_view("\xC0\x00\xC0", 3))},
        // High value -59 (a zero byte): quotients -3 and -14, bits 1, 2, 1.
        {"zero byte as the high character", B(std::string_view("abc\0", 4)), B("\x66\xA7\x68")},
        // High value -46 (CR): quotients -2 and -11, bits 2, 1, 2.
        {"CR as the high character", B("abc\r"), B("\xA6\x67\xA8")},
        // High value 196: quotients 12 and 49, bits 0, 1, 0.
        {"byte 255 as the high character", B("abc\xFF"), B("\x26\x67\x28")},
        // Low characters below the alphabet wrap modulo 256.
        {"zero bytes as low characters", B(std::string_view("\0\0\0;", 4)), B("\xC5\xC5\xC5")},
        {"spaces as low characters", B("   z"), B("\xE5\xE5\xE5")},
        // Extra characters after a ciphertext make a final group of their own,
        // whose high character is the last one; the complete groups keep their bytes.
        {"ciphertext then CR LF", B("\\]^P\r\n"), B("abc\xD2")},
        {"ciphertext then three characters", B("\\]^Pabx"), B("abc\xE6\xE7")},
    };
    for (const TextCase& c : cases) {
        INFO(c.name);
        CHECK(Decoded(c.from) == c.to);
        CHECK(ReferenceDecoded(c.from) == c.to);
    }
}

// The command-line tool encodes in blocks of multiples of 3 bytes and decodes
// in blocks of multiples of 4 characters; the pieces must join up exactly.
TEST_CASE("blocks equal whole")
{
    for (std::size_t size : {20, 1000, 100003}) {
        CAPTURE(size);
        std::mt19937 random(static_cast<unsigned>(size));
        const Bytes in = TestBytes::Random(random, size);

        Bytes whole(Cipher::EncodedLength(in.size()));
        Cipher::EncodeSixBit(in, whole.data());
        Bytes pieces(whole.size());
        std::uniform_int_distribution<std::size_t> groups(0, 40);
        for (std::size_t done = 0, out = 0; done < in.size();) {
            const std::size_t take = std::min(3 * groups(random), in.size() - done);
            Cipher::EncodeSixBit(std::span(in).subspan(done, take), pieces.data() + out);
            done += take;
            out += Cipher::EncodedLength(take);
        }
        CHECK(pieces == whole);

        // Any text decodes the same whole, in pieces, and in place.
        const Bytes& text = in; // arbitrary bytes as characters
        Bytes decoded(Cipher::DecodedLength(text.size()));
        Cipher::DecodeSixBit(text, decoded.data());
        CHECK(decoded == ReferenceDecoded(text));
        Bytes decodedPieces(decoded.size());
        for (std::size_t done = 0, out = 0; done < text.size();) {
            const std::size_t take = std::min(4 * groups(random), text.size() - done);
            Cipher::DecodeSixBit(std::span(text).subspan(done, take), decodedPieces.data() + out);
            done += take;
            out += Cipher::DecodedLength(take);
        }
        CHECK(decodedPieces == decoded);
        Bytes inPlace = text;
        Cipher::DecodeSixBit(inPlace, inPlace.data());
        inPlace.resize(decoded.size());
        CHECK(inPlace == decoded);
    }
}
