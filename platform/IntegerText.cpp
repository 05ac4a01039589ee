/*
 * Parses settings text into 32-bit integers and Booleans: one strict left-to-right pass over
 * spaces, sign, base mark and digits either consumes the whole text or gives nothing, and the two
 * functions built on it put the caller's fallback in place of nothing.
 */
#include "IntegerText.h"

#include <QString>

namespace Platform {

namespace {

int HexDigit(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

bool IsHexMark(char16_t ch) { return ch == u'x' || ch == u'X'; }

} // namespace

std::optional<std::int32_t> TextToInteger(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == u'$' || IsHexMark(text[i].unicode()))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && IsHexMark(text[i + 1].unicode())) {
        hex = true;
        i += 2;
    }
    // Empty text, spaces alone or a bare sign or mark stop here; the digit loops would otherwise
    // run no times and give 0.
    if (i == n)
        return std::nullopt;

    if (hex) {
        std::uint32_t value = 0;
        for (; i < n; ++i) {
            const int digit = HexDigit(text[i].unicode());
            // Leading zeros are free; a ninth significant digit overflows.
            if (digit < 0 || value > 0x0FFFFFFFu)
                return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        // Unsigned subtraction wraps, so a minus works on every pattern: "-$FFFFFFFF" gives 1.
        return static_cast<std::int32_t>(negative ? 0u - value : value);
    }

    // The magnitude of the most negative value is one more than the largest.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    // Checked after each digit, the value never exceeds ten times the limit plus 9, which 64 bits
    // hold; "2147483648" passes only with a minus.
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        value = value * 10 + (ch - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t IntegerFromText(QStringView text, std::int32_t fallback)
{
    if (text.size() > 2 && text[0] == u'0' && IsHexMark(text[1].unicode()))
        return TextToInteger(QString(QStringLiteral("$") + text.mid(2).toString())).value_or(fallback);
    return TextToInteger(text).value_or(fallback);
}

bool BoolFromText(QStringView text, bool fallback)
{
    // The fallback goes in as 1 or 0 and so comes back unchanged when the text does not convert.
    return IntegerFromText(text, fallback ? 1 : 0) != 0;
}

} // namespace Platform
