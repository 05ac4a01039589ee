#include "TextCodec.h"

#include "CodePage1252.h"

#include <QList>

namespace Platform {

namespace {

bool IsLineSeparator(char16_t ch) { return ch == u'\u2028' || ch == u'\u2029'; }

} // namespace

std::optional<UnencodableCharacter> TextToAnsi(QStringView text, Cipher::SecureBytes& out)
{
    const qsizetype n = text.size();
    // At most two bytes a code unit (a line break grows from one to two).
    Cipher::SecureBytes bytes;
    bytes.ResizeForOverwrite(static_cast<std::size_t>(n) * 2);
    std::uint8_t* o = bytes.Data();
    int line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ch = text[i].unicode();
        if (ch == u'\n' || ch == u'\r' || IsLineSeparator(ch)) {
            if (ch == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            *o++ = '\r';
            *o++ = '\n';
            ++line;
            lineStart = i + 1;
            continue;
        }
        if (ch < 0x80) {
            *o++ = static_cast<std::uint8_t>(ch);
            continue;
        }
        if (const auto byte = CodePage1252::FromUnicode(ch)) {
            *o++ = *byte;
            continue;
        }
        UnencodableCharacter failure;
        failure.Character = ch;
        if (QChar::isHighSurrogate(ch) && i + 1 < n && text[i + 1].isLowSurrogate())
            failure.Character = QChar::surrogateToUcs4(ch, text[i + 1].unicode());
        failure.Offset = i;
        failure.Line = line;
        failure.Column = static_cast<int>(text.mid(lineStart, i - lineStart).toUcs4().size()) + 1;
        out.Clear();
        return failure;
    }
    bytes.ResizeForOverwrite(static_cast<std::size_t>(o - bytes.Data()));
    out = std::move(bytes);
    return std::nullopt;
}

QString AnsiToText(std::span<const std::uint8_t> bytes)
{
    QString text;
    text.resize(static_cast<qsizetype>(bytes.size()));
    QChar* o = text.data();
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == '\r') {
            if (i + 1 < n && bytes[i + 1] == '\n')
                ++i;
            *o++ = u'\n';
        } else {
            *o++ = CodePage1252::ToUnicode(b);
        }
    }
    text.truncate(o - text.data());
    return text;
}

} // namespace Platform
