#pragma once

#include "base/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Texts as the controls of a window hold them, UTF-16, and as the cipher sees
// them, Windows-1252 bytes with CR LF line breaks.
namespace CodePage {

// The first character of a text that the code page cannot hold.
struct UnencodableCharacter {
    char32_t Character = 0;
    std::size_t Offset = 0;   // in UTF-16 code units from the start of the text
    std::uint64_t Line = 1;   // 1-based
    std::uint64_t Column = 1; // 1-based, in characters
};

// UTF-16 to Windows-1252, for a text given in pieces of any size. Every line
// break ("\n", "\r\n", a lone "\r", U+2028 and U+2029) becomes CR LF, every
// other character its byte. A CR LF or a surrogate pair split between two
// pieces converts (or fails) as if it were whole.
class Utf16ToAnsi {
public:
    // The most bytes that Convert writes for a piece of `in` code units.
    static constexpr std::size_t MaxOutput(std::size_t in) { return 2 * in; }

    // Converts the next piece into out[0 .. MaxOutput(in.size())) and returns
    // the number of bytes written, or the first character the code page
    // lacks. After a failure the converter stays failed.
    struct Converted {
        std::size_t Size = 0;
        std::optional<UnencodableCharacter> Failure;
    };
    [[nodiscard]] Converted Convert(std::u16string_view in, std::uint8_t* out);
    // Ends the text. A piece that ends with the first half of a surrogate
    // pair can't tell which character fails: the next piece or Finish does.
    [[nodiscard]] std::optional<UnencodableCharacter> Finish();

private:
    [[nodiscard]] UnencodableCharacter FailureAt(std::u16string_view in, std::size_t i) const;

    bool skipLineFeed_ = false; // the previous piece ended with CR
    std::optional<UnencodableCharacter> failure_;
    std::size_t offset_ = 0; // code units of earlier pieces
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 0;       // characters of the line in earlier pieces
    bool highSurrogate_ = false;     // the previous piece ended with one
    bool failureAwaitsPair_ = false; // failure_ is that high surrogate's
};

// The whole text at once into `out`. When a character has no byte, `out` is
// left empty and that character is returned.
[[nodiscard]] std::optional<UnencodableCharacter> Utf16ToAnsiText(std::u16string_view text, Base::SecureBytes& out);

// How line breaks come out of AnsiToUtf16.
enum class LineBreak {
    Lf,   // "\n", as Qt's text controls hold them
    CrLf, // "\r\n", as the Windows controls hold them
};

// Windows-1252 to UTF-16: CR LF, a lone CR and a lone LF each become one line
// break; every other byte, zero included, becomes its character.
[[nodiscard]] std::u16string AnsiToUtf16(std::span<const std::uint8_t> bytes, LineBreak lineBreak = LineBreak::Lf);

} // namespace CodePage
