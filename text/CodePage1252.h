#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The single-byte code page of texts that go into the cipher: Windows-1252.
// The five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D) map to
// the control characters of the same value, as the system conversion does,
// so that every byte value has exactly one character and back.
namespace CodePage {

namespace Detail {
// Characters of bytes 80..9F; the rest of the code page is Latin-1.
inline constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> MakeToUnicode()
{
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = (b >= 0x80 && b < 0xA0) ? High[b - 0x80] : static_cast<char16_t>(b);
    return table;
}
} // namespace Detail

inline constexpr std::array<char16_t, 256> ToUnicodeTable = Detail::MakeToUnicode();

constexpr char16_t ToUnicode(std::uint8_t byte) { return ToUnicodeTable[byte]; }

// The byte of a character, or nothing when the code page does not hold it.
constexpr std::optional<std::uint8_t> FromUnicode(char32_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch < 0x100))
        return static_cast<std::uint8_t>(ch);
    for (int i = 0; i < 32; ++i)
        if (Detail::High[i] == ch)
            return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

namespace Detail {
constexpr bool RoundTripsEveryByte()
{
    for (int b = 0; b < 256; ++b) {
        auto back = FromUnicode(ToUnicodeTable[b]);
        if (!back || *back != b)
            return false;
    }
    return true;
}
static_assert(RoundTripsEveryByte(), "every byte must have exactly one character");
static_assert(ToUnicode(0x80) == u'\u20AC' && ToUnicode(0xE9) == u'\u00E9');
} // namespace Detail

} // namespace CodePage
