/*
 * Turns a failure into the text a person is shown, without losing characters on the way through
 * the exception. An Error keeps its message in UTF-16 and hands std::runtime_error a UTF-8 copy,
 * so that what() serves handlers that know only std::exception. The report functions take the
 * UTF-16 text when the exception is an Error, and otherwise decode what() as UTF-8, replacing the
 * bytes that don't decode.
 */
#include "app/Error.h"

#include "text/Utf8.h"

#include <utility>

namespace App {

namespace {

bool IsHighSurrogate(char16_t ch) { return ch >= 0xD800 && ch < 0xDC00; }
bool IsLowSurrogate(char16_t ch) { return ch >= 0xDC00 && ch < 0xE000; }

// Half a surrogate pair becomes "?".
std::string Utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i];
        if (IsHighSurrogate(ch) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits on top of the 0x10000 base: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200, which is U+1F600.
            CodePage::AppendUtf8(out, 0x10000 + ((char32_t{ch} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(ch) || IsLowSurrogate(ch)) {
            out += '?';
        } else {
            CodePage::AppendUtf8(out, ch);
        }
    }
    return out;
}

// A byte that starts no valid sequence becomes U+FFFD.
std::u16string Utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        // Bytes 80 to C1 and F5 to FF get length 0: they are continuation bytes, or leads that
        // could only start overlong forms or values past U+10FFFF.
        const int length = lead < 0x80                   ? 1
                           : lead >= 0xC2 && lead < 0xE0 ? 2
                           : lead >= 0xE0 && lead < 0xF0 ? 3
                           : lead >= 0xF0 && lead < 0xF5 ? 4
                                                         : 0;
        char32_t ch = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            valid = (byte(i + static_cast<std::size_t>(k)) & 0xC0) == 0x80;
            ch = (ch << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        valid = valid && !(length == 3 && ch < 0x800) && !(length == 4 && (ch < 0x10000 || ch > 0x10FFFF))
                && !(ch >= 0xD800 && ch < 0xE000);
        if (!valid) {
            out += u'\uFFFD';
            // Only one byte is skipped, so that the next may start a character: E2 82 41 gives two
            // U+FFFD, then "A".
            ++i;
            continue;
        }
        if (ch < 0x10000) {
            out += static_cast<char16_t>(ch);
        } else {
            out += static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

} // namespace

// The base class is initialised before the members, so Utf8 reads `text` before it is moved from.
Error::Error(std::u16string text, std::u16string subject)
    : std::runtime_error(Utf8(text))
    , text_(std::move(text))
    , subject_(std::move(subject))
{}

Error CannotWriteError(std::u16string_view path)
{
    return Error(u"Impossible d'écrire dans " + std::u16string(path), std::u16string(path));
}

std::u16string ErrorReportText(std::u16string_view text)
{
    std::u16string shown(text);
    // The comparison is by character code: a letter, a digit or "?" gets a full stop, while ".",
    // "!" and ")" don't.
    if (!shown.empty() && shown.back() > u'.')
        shown += u'.';
    return shown;
}

std::u16string ErrorReportText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return ErrorReportText(own->Text());
    return ErrorReportText(Utf16(error.what()));
}

std::u16string UnknownErrorReportText() { return ErrorReportText(u"Erreur inconnue"); }

} // namespace App
