/*
 * Adapts Qt strings to the CodePage functions, which do the converting.
 */
#include "platform/TextCodec.h"

namespace Platform {

std::optional<UnencodableCharacter> TextToAnsi(QStringView text, Base::SecureBytes& out)
{
    // The size goes along because a QStringView need not end in a zero.
    return CodePage::Utf16ToAnsiText(std::u16string_view(text.utf16(), static_cast<std::size_t>(text.size())), out);
}

QString AnsiToText(std::span<const std::uint8_t> bytes)
{
    const std::u16string text = CodePage::AnsiToUtf16(bytes);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace Platform
