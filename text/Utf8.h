#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One character's UTF-8, for texts built from characters (messages, a key
// read as UTF-16, tests).
namespace CodePage {

// Writes the character's one to four bytes into `out` and returns how many.
inline std::size_t EncodeUtf8(char32_t ch, std::uint8_t (&out)[4])
{
    if (ch < 0x80) {
        out[0] = static_cast<std::uint8_t>(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (ch >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (ch >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((ch >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (ch & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (ch >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((ch >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((ch >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (ch & 0x3F));
    return 4;
}

inline void AppendUtf8(std::string& out, char32_t ch)
{
    std::uint8_t bytes[4];
    const std::size_t size = EncodeUtf8(ch, bytes);
    out.append(reinterpret_cast<const char*>(bytes), size);
}

} // namespace CodePage
