#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Eight bytes at a time in a 64-bit word, for the byte loops of any
// processor: most of a text is plain ASCII and most of a ciphertext holds no
// white space, and such runs need no look at each byte. Byte i of a text is
// byte i of the word from the bottom, whatever the processor's byte order.
namespace Base::Words {

inline constexpr std::uint64_t Ones = 0x0101010101010101;
inline constexpr std::uint64_t Highs = 0x8080808080808080;

inline std::uint64_t LoadLittle(const std::uint8_t* p)
{
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 8);
    } else {
        for (int i = 7; i >= 0; --i)
            w = (w << 8) | p[i];
    }
    return w;
}

// Sets bit 7 of every byte of `w` below `c` (at most 0x80). Only the lowest
// set flag is certain (a borrow may flag a byte above it), which is all the
// loops use.
constexpr std::uint64_t BytesBelow(std::uint64_t w, std::uint8_t c) { return (w - Ones * c) & ~w & Highs; }

// Sets bit 7 of every byte of `w` equal to `c`; again only the lowest flag
// is certain.
constexpr std::uint64_t BytesEqual(std::uint64_t w, std::uint8_t c)
{
    const std::uint64_t v = w ^ (Ones * c);
    return (v - Ones) & ~v & Highs;
}

// Sets bit 7 of every byte of `w` outside the printable encoding's
// alphabet, ';' (59) to 'z' (122); again only the lowest flag is certain.
// Adding 5 to a byte's low seven bits carries into its bit 7 from 123 on,
// never into the next byte.
constexpr std::uint64_t BytesOutsideAlphabet(std::uint64_t w)
{
    return BytesBelow(w, 59) | ((((w & ~Highs) + Ones * 5) | w) & Highs);
}

// The place in the word of the lowest flagged byte; `flags` is not 0.
constexpr std::size_t FirstFlagged(std::uint64_t flags)
{
    return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

static_assert(FirstFlagged(BytesBelow(0x2121212120212121, 0x21)) == 3);
static_assert(FirstFlagged(BytesEqual(0x0D0A0D0A0D0A0D0A, '\r')) == 1);
static_assert(BytesBelow(0x7F7F7F7F7F7F7F7F, 0x21) == 0);
static_assert(BytesOutsideAlphabet(0x7A7A3B3B7A7A3B3B) == 0);
static_assert(FirstFlagged(BytesOutsideAlphabet(0x3B3B3B3B7B3B3B3B)) == 3);
static_assert(FirstFlagged(BytesOutsideAlphabet(0x3B3B3B3B3B3A3B3B)) == 2);
static_assert(FirstFlagged(BytesOutsideAlphabet(0x3B3B3BA03B3B3B3B)) == 4);

} // namespace Base::Words
