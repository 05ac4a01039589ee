#pragma once

#include "SecureBytes.h"
#include "Utf16.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

// Qt's strings as the cipher sees them: Windows-1252 bytes with CR LF line
// breaks.
namespace Platform {

using CodePage::UnencodableCharacter;

// Converts `text` into `out`: every line break ("\n", "\r\n", a lone "\r",
// U+2028 and U+2029) becomes CR LF, every other character its byte. When a
// character has no byte, `out` is left empty and that character is returned.
[[nodiscard]] std::optional<UnencodableCharacter> TextToAnsi(QStringView text, Cipher::SecureBytes& out);

// Converts bytes into text: CR LF, a lone CR and a lone LF each become "\n".
[[nodiscard]] QString AnsiToText(std::span<const std::uint8_t> bytes);

} // namespace Platform
