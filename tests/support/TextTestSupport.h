#pragma once

#include "tests/support/EveryImplementation.h"
#include "tests/support/TestBytes.h"
#include "text/Utf16.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// What a converter to the window's bytes made of a text fed to it in pieces:
// the bytes, and the first failure it reported.
template <class Converter>
struct PiecesResult {
    Bytes Out;
    decltype(std::declval<Converter&>().Finish()) Failure;
};

// Feeds `text` cut at `cuts` to a fresh `Converter`, each piece as
// `input(piece)`, until it reports a failure.
template <class Converter, class Text, class Input>
PiecesResult<Converter> ConvertInPieces(Text text, const TestBytes::Cuts& cuts, Input input)
{
    Converter converter;
    PiecesResult<Converter> result;
    TestBytes::InPieces(text, cuts, [&](Text piece) {
        if (result.Failure)
            return;
        Bytes out(Converter::MaxOutput(piece.size()));
        const auto converted = converter.Convert(input(piece), out.data());
        result.Out.insert(result.Out.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(converted.Size));
        result.Failure = converted.Failure;
    });
    if (!result.Failure)
        result.Failure = converter.Finish();
    return result;
}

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
