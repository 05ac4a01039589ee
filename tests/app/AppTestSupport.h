#pragma once

#include "tests/support/TestBytes.h"

#include <doctest/doctest.h>

#include <string>
#include <string_view>

// UTF-16 texts in the application layer's tests, and how a failure shows
// them.
namespace AppTestSupport {

// Each of its UTF-16 code units as a character, a surrogate pair whole.
inline std::string Utf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[++i] - 0xDC00);
        out += TestBytes::Utf8(ch);
    }
    return out;
}

} // namespace AppTestSupport

namespace doctest {
template <>
struct StringMaker<std::u16string> {
    static String convert(const std::u16string& text) { return ("u\"" + AppTestSupport::Utf8(text) + "\"").c_str(); }
};
} // namespace doctest
