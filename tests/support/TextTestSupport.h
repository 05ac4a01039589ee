#pragma once

#include "tests/support/EveryImplementation.h"
#include "tests/support/TestBytes.h"
#include "text/Utf16.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <string_view>

// What the window makes of a text: its controls hold UTF-16, which the
// UTF-16 conversion turns into the cipher's bytes and back.
namespace TextTestSupport {

using TestBytes::Bytes;

// The window's bytes for a text the tests write so that it converts.
inline Bytes WindowAnsi(std::string_view utf8)
{
    Base::SecureBytes bytes;
    const auto failure = CodePage::Utf16ToAnsiText(TestBytes::Utf16FromUtf8(utf8), bytes);
    REQUIRE_MESSAGE(!failure, "the test text does not convert to Windows-1252");
    return {bytes.Data(), bytes.Data() + bytes.Size()};
}

inline std::optional<CodePage::UnencodableCharacter> WindowRefusal(std::string_view utf8)
{
    Base::SecureBytes ignored;
    return CodePage::Utf16ToAnsiText(TestBytes::Utf16FromUtf8(utf8), ignored);
}

// The window's text for bytes, as UTF-8, line breaks as LF.
inline std::string WindowText(std::span<const std::uint8_t> ansi)
{
    return TestBytes::Utf8FromUtf16(CodePage::AnsiToUtf16(ansi));
}

using EveryImplementation::WithEveryImplementation;

// Runs `check` on what `inPieces(text, cuts)` makes of `text` cut each way
// it can be.
template <class Text, class InPieces, class Check>
void ForEveryCut(const Text& text, InPieces inPieces, Check check)
{
    for (const TestBytes::Cuts& cuts : TestBytes::EveryCut(text.size())) {
        CAPTURE(TestBytes::Describe(cuts));
        check(inPieces(text, cuts));
    }
}

// Checks that `text`, cut each way it can be, converts without a failure to
// `expected`.
template <class Text, class InPieces>
void ConvertsAtEveryCut(const Text& text, InPieces inPieces, const Bytes& expected)
{
    ForEveryCut(text, inPieces, [&](const auto& result) {
        REQUIRE(!result.Failure);
        CHECK(result.Out == expected);
    });
}

} // namespace TextTestSupport
