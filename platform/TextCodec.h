#pragma once

#include "base/SecureBytes.h"
#include "text/Utf16.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Qt's strings as the cipher sees them, Windows-1252 bytes with CR LF line
// breaks, and as the application layer sees them, UTF-16.
namespace Platform {

using CodePage::UnencodableCharacter;

// Converts `text` into `out`: every line break ("\n", "\r\n", a lone "\r",
// U+2028 and U+2029) becomes CR LF, every other character its byte. When a
// character has no byte, `out` is left empty and that character is returned.
[[nodiscard]] std::optional<UnencodableCharacter> TextToAnsi(QStringView text, Base::SecureBytes& out);

// Converts bytes into text: CR LF, a lone CR and a lone LF each become "\n".
[[nodiscard]] QString AnsiToText(std::span<const std::uint8_t> bytes);

// The same UTF-16 text as Qt and as the standard library hold it.
inline QStringView ToQStringView(std::u16string_view text)
{
    return QStringView(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString ToQString(std::u16string_view text) { return ToQStringView(text).toString(); }
inline std::u16string ToUtf16(QStringView text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

} // namespace Platform
