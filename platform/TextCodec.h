#pragma once

#include "SecureBytes.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

// Texts as the cipher sees them: Windows-1252 bytes with CR LF line breaks.
namespace Platform {

// The first character of a text that the code page cannot hold.
struct UnencodableCharacter {
    char32_t Character = 0;
    qsizetype Offset = 0; // in UTF-16 code units from the start of the text
    int Line = 1;         // 1-based
    int Column = 1;       // 1-based, in characters
};

// Converts `text` into `out`: every line break ("\n", "\r\n", a lone "\r",
// U+2028 and U+2029) becomes CR LF, every other character its byte. When a
// character has no byte, `out` is left empty and that character is returned.
std::optional<UnencodableCharacter> TextToAnsi(QStringView text, Cipher::SecureBytes& out);

// Converts bytes into text: CR LF, a lone CR and a lone LF each become "\n".
QString AnsiToText(std::span<const std::uint8_t> bytes);

} // namespace Platform
