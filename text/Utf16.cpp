/*
 * Converts text between UTF-16 and Windows-1252 bytes, evening out line breaks both ways. Convert
 * carries its position, a pending line feed and a held failure from piece to piece, so pieces must
 * come in order and Finish must follow the last, or a high surrogate at the very end goes
 * unreported. Utf16ToAnsiText runs that sequence for a whole text; AnsiToUtf16 goes the other way
 * and keeps no state.
 */
#include "text/Utf16.h"

#include "text/CodePage1252.h"

#include <utility>

namespace CodePage {

namespace {

bool IsBreak(char16_t ch) { return ch == u'\n' || ch == u'\r' || ch == u'\u2028' || ch == u'\u2029'; }
bool IsHighSurrogate(char16_t ch) { return ch >= 0xD800 && ch < 0xDC00; }
bool IsLowSurrogate(char16_t ch) { return ch >= 0xDC00 && ch < 0xE000; }

} // namespace

UnencodableCharacter Utf16ToAnsi::FailureAt(std::u16string_view in, std::size_t i) const
{
    UnencodableCharacter failure;
    const char16_t ch = in[i];
    failure.Character = ch;
    // The pair D83D DE00 gives 1F600: 10000 + (3D << 10) + 200, all in hex.
    if (IsHighSurrogate(ch) && i + 1 < in.size() && IsLowSurrogate(in[i + 1]))
        failure.Character = 0x10000 + ((char32_t{ch} - 0xD800) << 10) + (in[i + 1] - 0xDC00);
    // offset_ still marks the start of this piece, as Convert moves it on only when a piece ends
    // without a failure.
    failure.Offset = offset_ + i;
    failure.Line = line_;
    // Characters, not code units: a surrogate pair before it counts once.
    std::uint64_t column = column_;
    // Stops at 0 if the line began in an earlier piece, whose characters column_ holds; a break in
    // this piece has reset column_ to 0. With "ab\nc" before the failing character, start is 3 and
    // the column 2.
    std::size_t start = i;
    while (start > 0 && !IsBreak(in[start - 1]))
        --start;
    for (std::size_t k = start; k < i; ++k)
        if (!IsLowSurrogate(in[k]) || (k == 0 ? !highSurrogate_ : !IsHighSurrogate(in[k - 1])))
            ++column;
    failure.Column = column + 1;
    return failure;
}

Utf16ToAnsi::Converted Utf16ToAnsi::Convert(std::u16string_view in, std::uint8_t* const out)
{
    if (failureAwaitsPair_) {
        // An empty piece can't settle the pair, so the wait goes on.
        if (in.empty())
            return {0, std::nullopt};
        failureAwaitsPair_ = false;
        if (IsLowSurrogate(in[0]))
            failure_->Character = 0x10000 + ((failure_->Character - 0xD800) << 10) + (in[0] - 0xDC00);
    }
    if (failure_)
        return {0, failure_};
    std::uint8_t* o = out;
    const std::size_t n = in.size();
    std::size_t i = 0;
    if (n == 0)
        return {0, std::nullopt}; // an empty piece between CR and LF changes nothing
    // The CR that ended the previous piece has already written CR LF; this LF would add a second
    // break.
    if (skipLineFeed_ && in[0] == u'\n')
        i = 1;
    skipLineFeed_ = false;
    std::size_t lineStart = i; // where the current line begins in this piece
    for (; i < n; ++i) {
        const char16_t ch = in[i];
        if (ch < 0x80 && ch != u'\n' && ch != u'\r') {
            *o++ = static_cast<std::uint8_t>(ch);
            continue;
        }
        // Must come before the code page lookup, where U+2028 and U+2029 have no byte and would
        // fail.
        if (IsBreak(ch)) {
            if (ch == u'\r') {
                if (i + 1 < n && in[i + 1] == u'\n')
                    ++i;
                else if (i + 1 == n)
                    skipLineFeed_ = true;
            }
            *o++ = '\r';
            *o++ = '\n';
            ++line_;
            column_ = 0;
            lineStart = i + 1;
            continue;
        }
        if (const auto byte = FromUnicode(ch)) {
            *o++ = *byte;
            continue;
        }
        // The line's characters before this piece count towards the column.
        failure_ = FailureAt(in, i);
        // Size counts the bytes written ahead of the surrogate, while the failure is held back
        // until its second half can be looked for.
        if (i + 1 == n && IsHighSurrogate(ch)) {
            failureAwaitsPair_ = true;
            return {static_cast<std::size_t>(o - out), std::nullopt};
        }
        return {0, failure_};
    }
    // What the current line holds so far, in characters.
    for (std::size_t k = lineStart; k < n; ++k)
        if (!IsLowSurrogate(in[k]) || (k == 0 ? !highSurrogate_ : !IsHighSurrogate(in[k - 1])))
            ++column_;
    highSurrogate_ = n > 0 && IsHighSurrogate(in[n - 1]);
    offset_ += n;
    return {static_cast<std::size_t>(o - out), std::nullopt};
}

std::optional<UnencodableCharacter> Utf16ToAnsi::Finish()
{
    failureAwaitsPair_ = false;
    return failure_;
}

std::optional<UnencodableCharacter> Utf16ToAnsiText(std::u16string_view text, Base::SecureBytes& out)
{
    Base::SecureBytes bytes;
    bytes.ResizeForOverwrite(Utf16ToAnsi::MaxOutput(text.size()));
    Utf16ToAnsi converter;
    const auto converted = converter.Convert(text, bytes.Data());
    if (const auto failure = converted.Failure ? converted.Failure : converter.Finish()) {
        out.Clear();
        return failure;
    }
    bytes.ResizeForOverwrite(converted.Size);
    out = std::move(bytes);
    return std::nullopt;
}

std::u16string AnsiToUtf16(std::span<const std::uint8_t> bytes, LineBreak lineBreak)
{
    std::u16string text;
    const std::size_t n = bytes.size();
    // Sized for the worst case, where every byte is a break and gives two units; the unused end is
    // cut off after the loop.
    text.resize(lineBreak == LineBreak::CrLf ? 2 * n : n);
    char16_t* o = text.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == '\r' || b == '\n') {
            if (b == '\r' && i + 1 < n && bytes[i + 1] == '\n')
                ++i;
            if (lineBreak == LineBreak::CrLf)
                *o++ = u'\r';
            *o++ = u'\n';
        } else {
            *o++ = ToUnicode(b);
        }
    }
    text.resize(static_cast<std::size_t>(o - text.data()));
    return text;
}

} // namespace CodePage
