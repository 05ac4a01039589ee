#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

// Integers and Booleans as the settings file holds them.
namespace Platform {

// Converts the whole of `text`, or gives nothing. Leading spaces are skipped
// and one "+" or "-" may follow. "$", "x", "X", "0x" or "0X" mark up to eight
// significant hexadecimal digits read as a 32-bit pattern ("$FFFFFFFF" is -1),
// which a minus negates; otherwise the digits are decimal and must lie in the
// signed 32-bit range. Trailing characters, an empty text or nothing after
// the hexadecimal mark give nothing.
std::optional<std::int32_t> TextToInteger(QStringView text);

// A settings value as an integer: a leading "0x" or "0X" of a text longer
// than two characters is read as "$", then the text is converted; `fallback`
// when it does not convert.
std::int32_t IntegerFromText(QStringView text, std::int32_t fallback);

// A settings value as a Boolean: any integer but zero is true; `fallback`
// when the text is not an integer.
bool BoolFromText(QStringView text, bool fallback);

} // namespace Platform
