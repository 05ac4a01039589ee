#include "AnsiUtf8.h"

#include "AnsiUtf8Blocks.h"
#include "CodePage1252.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace CodePage {

namespace {

// Eight bytes at a time: most of a text is ASCII without line breaks, and such
// a run copies unchanged.
constexpr std::uint64_t Ones = 0x0101010101010101;
constexpr std::uint64_t Highs = 0x8080808080808080;

std::uint64_t LoadLittle(const std::uint8_t* p)
{
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 8);
    } else {
        for (int i = 7; i >= 0; --i)
            w = (w << 8) | p[i];
    }
    return w;
}

// Sets bit 7 of every byte of `w` equal to `c`. Only the lowest set flag is
// certain (a borrow may flag a 01 byte above a match), which is all we use.
std::uint64_t BytesEqual(std::uint64_t w, std::uint8_t c)
{
    const std::uint64_t v = w ^ (Ones * c);
    return (v - Ones) & ~v & Highs;
}

std::size_t FirstFlagged(std::uint64_t flags)
{
    return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

constexpr char32_t LineSeparator = 0x2028;
constexpr char32_t ParagraphSeparator = 0x2029;
constexpr char32_t ByteOrderMark = 0xFEFF;

// The 27 characters of bytes 80..9F above U+00FF, found by a hash of their
// code instead of a search: Windows-1252's byte, or 0 when it has none.
struct HighEntry {
    char16_t Character = 0;
    std::uint8_t Byte = 0;
};

constexpr std::size_t HighHash(char32_t ch) { return (ch ^ (ch >> 8)) & 0xFF; }

constexpr std::array<HighEntry, 256> MakeHighTable()
{
    std::array<HighEntry, 256> table{};
    for (int b = 0x80; b < 0xA0; ++b) {
        const char16_t ch = ToUnicode(static_cast<std::uint8_t>(b));
        if (ch > 0xFF)
            table[HighHash(ch)] = {ch, static_cast<std::uint8_t>(b)};
    }
    return table;
}

constexpr std::array<HighEntry, 256> HighTable = MakeHighTable();

constexpr bool HighTableHasEveryCharacter()
{
    for (int b = 0x80; b < 0xA0; ++b) {
        const char16_t ch = ToUnicode(static_cast<std::uint8_t>(b));
        if (ch > 0xFF && HighTable[HighHash(ch)].Byte != b)
            return false; // two characters share a slot
    }
    return true;
}
static_assert(HighTableHasEveryCharacter());

// The byte of a character above U+007F, or nothing: what
// FromUnicode gives, without its search.
// Copies 16 bytes at a time for as long as they are plain ASCII: no byte with
// its top bit set, no CR and, when asked, no LF. Stops at the first other byte
// or with fewer than 16 bytes left. The copy may write up to 16 bytes past
// the plain run; the caller's output has room for them.
template <bool LineFeedToo>
void CopyPlainRun(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t*& o)
{
    const auto flagged = [](std::uint64_t w) {
        std::uint64_t s = (w & Highs) | BytesEqual(w, '\r');
        if constexpr (LineFeedToo)
            s |= BytesEqual(w, '\n');
        return s;
    };
    while (end - p >= 16) {
        const std::uint64_t s0 = flagged(LoadLittle(p));
        const std::uint64_t s1 = flagged(LoadLittle(p + 8));
        std::memcpy(o, p, 16);
        if ((s0 | s1) == 0) {
            p += 16;
            o += 16;
            continue;
        }
        const std::size_t k = s0 != 0 ? FirstFlagged(s0) : 8 + FirstFlagged(s1);
        p += k;
        o += k;
        return;
    }
}

std::optional<std::uint8_t> HighByte(char32_t ch)
{
    if (ch >= 0xA0 && ch <= 0xFF)
        return static_cast<std::uint8_t>(ch);
    if (ch > 0xFF) {
        const HighEntry& e = HighTable[HighHash(ch)];
        if (e.Character == ch)
            return e.Byte;
        return std::nullopt;
    }
    return FromUnicode(ch); // C1 controls: five of them are bytes
}

enum class Decoded { Ok, NeedMore, Invalid };

// Decodes the multi-byte sequence at p (p[0] >= 0x80). On Invalid, `length`
// counts the bytes read up to and including the one that is wrong.
Decoded DecodeSequence(const std::uint8_t* p, std::size_t available, char32_t& ch,
                       std::size_t& length)
{
    const std::uint8_t lead = p[0];
    std::size_t need;
    std::uint8_t low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
        ch = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        ch = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        ch = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        length = 1;
        return Decoded::Invalid;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= available)
            return Decoded::NeedMore;
        const std::uint8_t b = p[i];
        const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) {
            length = i + 1;
            return Decoded::Invalid;
        }
        ch = (ch << 6) | (b & 0x3F);
    }
    length = need;
    return Decoded::Ok;
}

struct Utf8Bytes {
    std::uint8_t Size = 0;
    std::uint8_t Bytes[3] = {};
};

constexpr std::array<Utf8Bytes, 256> MakeUtf8Table()
{
    std::array<Utf8Bytes, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const char16_t ch = ToUnicode(static_cast<std::uint8_t>(b));
        Utf8Bytes& e = table[b];
        if (ch < 0x80) {
            e.Size = 1;
            e.Bytes[0] = static_cast<std::uint8_t>(ch);
        } else if (ch < 0x800) {
            e.Size = 2;
            e.Bytes[0] = static_cast<std::uint8_t>(0xC0 | (ch >> 6));
            e.Bytes[1] = static_cast<std::uint8_t>(0x80 | (ch & 0x3F));
        } else {
            e.Size = 3;
            e.Bytes[0] = static_cast<std::uint8_t>(0xE0 | (ch >> 12));
            e.Bytes[1] = static_cast<std::uint8_t>(0x80 | ((ch >> 6) & 0x3F));
            e.Bytes[2] = static_cast<std::uint8_t>(0x80 | (ch & 0x3F));
        }
    }
    return table;
}

constexpr std::array<Utf8Bytes, 256> Utf8Table = MakeUtf8Table();
static_assert(Utf8Table[0x41].Size == 1 && Utf8Table[0x41].Bytes[0] == 0x41);
static_assert(Utf8Table[0xE9].Size == 2 && Utf8Table[0xE9].Bytes[0] == 0xC3
              && Utf8Table[0xE9].Bytes[1] == 0xA9);
static_assert(Utf8Table[0x80].Size == 3 && Utf8Table[0x80].Bytes[0] == 0xE2
              && Utf8Table[0x80].Bytes[1] == 0x82 && Utf8Table[0x80].Bytes[2] == 0xAC);

bool useVectorLoops = true;

// Chosen once, on first use.
AnsiUtf8Blocks::ToAnsiLoop VectorToAnsi()
{
    static const AnsiUtf8Blocks::ToAnsiLoop loop = AnsiUtf8Blocks::ChooseToAnsi();
    return useVectorLoops ? loop : nullptr;
}

AnsiUtf8Blocks::ToUtf8Loop VectorToUtf8()
{
    static const AnsiUtf8Blocks::ToUtf8Loop loop = AnsiUtf8Blocks::ChooseToUtf8();
    return useVectorLoops ? loop : nullptr;
}

} // namespace

void UseTextVectorLoops(bool use) { useVectorLoops = use; }

bool TextVectorLoopsAvailable()
{
    return AnsiUtf8Blocks::ChooseToAnsi() != nullptr && AnsiUtf8Blocks::ChooseToUtf8() != nullptr;
}

Utf8Failure Utf8ToAnsi::FailureHere(std::uint64_t outSoFar) const
{
    Utf8Failure failure;
    failure.Line = line_;
    // Every character before it on its line wrote exactly one byte.
    failure.Column = written_ + outSoFar - lineStart_ + 1;
    return failure;
}

Converted Utf8ToAnsi::Convert(std::span<const std::uint8_t> in, std::uint8_t* const out)
{
    Converted result;
    if (failure_) {
        result.Failure = failure_;
        return result;
    }
    // The loop keeps everything in locals: stores through `o` may alias the
    // members, which would otherwise be reloaded after every byte.
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* o = out;
    std::uint64_t lines = 0;                 // line breaks in this block
    const std::uint8_t* lineBegin = nullptr; // output just after the last one
    enum class Stop { No, Unencodable, Invalid } stop = Stop::No;
    char32_t bad = 0;
    std::uint8_t badBytes[4] = {};
    std::size_t badCount = 0;

    auto lineBreak = [](std::uint8_t*& at) {
        at[0] = '\r';
        at[1] = '\n';
        at += 2;
    };
    // A decoded character other than a Latin-1 letter; false when the code
    // page lacks it.
    auto character = [&](char32_t ch) {
        const bool first = atStart_;
        atStart_ = false;
        if (ch == LineSeparator || ch == ParagraphSeparator) {
            lineBreak(o);
            ++lines;
            lineBegin = o;
        } else if (ch == ByteOrderMark && first) {
            // A signature, not part of the text.
        } else if (const auto byte = HighByte(ch)) {
            *o++ = *byte;
        } else {
            stop = Stop::Unencodable;
            bad = ch;
            return false;
        }
        return true;
    };

    if (p != end && skipLineFeed_) {
        if (*p == '\n')
            ++p;
        skipLineFeed_ = false;
    }

    if (pendingSize_ > 0 && p != end) {
        // Completes the character that the previous block cut.
        std::uint8_t joined[4];
        std::copy_n(pending_, pendingSize_, joined);
        const std::size_t taken = std::min<std::size_t>(4 - pendingSize_, end - p);
        std::copy_n(p, taken, joined + pendingSize_);
        char32_t ch = 0;
        std::size_t length = 0;
        switch (DecodeSequence(joined, pendingSize_ + taken, ch, length)) {
        case Decoded::NeedMore:
            std::copy_n(joined, pendingSize_ + taken, pending_);
            pendingSize_ += taken;
            p = end;
            break;
        case Decoded::Invalid:
            stop = Stop::Invalid;
            badCount = std::min<std::size_t>(length, 4);
            std::copy_n(joined, badCount, badBytes);
            break;
        case Decoded::Ok:
            p += length - pendingSize_;
            pendingSize_ = 0;
            character(ch);
        }
    }

    if (atStart_ && p != end && *p != 0xEF)
        atStart_ = false;

    const AnsiUtf8Blocks::ToAnsiLoop vectorLoop = VectorToAnsi();
    while (stop == Stop::No) {
        if (vectorLoop != nullptr && end - p >= 32) {
            const AnsiUtf8Blocks::Progress done =
                vectorLoop(p, static_cast<std::size_t>(end - p), o);
            if (done.Lines != 0) {
                lines += done.Lines;
                lineBegin = o + done.OutAfterLastBreak;
            }
            p += done.In;
            o += done.Out;
        }
        CopyPlainRun<true>(p, end, o);
        if (p == end)
            break;

        const std::uint8_t b = *p;
        // The letters of Latin-1 (C3 80..BF is U+00C0..U+00FF) are most of
        // what a Western text holds beyond ASCII.
        if (b == 0xC3 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *o++ = static_cast<std::uint8_t>(0xC0 | (p[1] & 0x3F));
            p += 2;
            continue;
        }
        if (b == '\n' || b == '\r') {
            ++p;
            if (b == '\r') {
                if (p == end)
                    skipLineFeed_ = true;
                else if (*p == '\n')
                    ++p;
            }
            lineBreak(o);
            ++lines;
            lineBegin = o;
            continue;
        }
        if (b < 0x80) {
            *o++ = b;
            ++p;
            continue;
        }

        char32_t ch = 0;
        std::size_t length = 0;
        const Decoded decoded = DecodeSequence(p, static_cast<std::size_t>(end - p), ch, length);
        if (decoded == Decoded::NeedMore) {
            pendingSize_ = static_cast<std::size_t>(end - p);
            std::copy(p, end, pending_);
            p = end;
            break;
        }
        if (decoded == Decoded::Invalid) {
            stop = Stop::Invalid;
            badCount = std::min<std::size_t>(length, 4);
            std::copy_n(p, badCount, badBytes);
            break;
        }
        p += length;
        character(ch);
    }

    line_ += lines;
    if (lineBegin != nullptr)
        lineStart_ = written_ + static_cast<std::uint64_t>(lineBegin - out);
    result.Size = static_cast<std::size_t>(o - out);
    if (stop != Stop::No) {
        Utf8Failure failure = FailureHere(result.Size);
        if (stop == Stop::Unencodable) {
            failure.What = Utf8Failure::Kind::Unencodable;
            failure.Character = bad;
        } else {
            failure.What = Utf8Failure::Kind::Invalid;
            failure.ByteCount = badCount;
            std::copy_n(badBytes, badCount, failure.Bytes);
        }
        failure_ = failure;
        result.Failure = failure;
    }
    written_ += result.Size;
    return result;
}

std::optional<Utf8Failure> Utf8ToAnsi::Finish()
{
    if (!failure_ && pendingSize_ > 0) {
        Utf8Failure failure = FailureHere(0);
        failure.What = Utf8Failure::Kind::Invalid;
        failure.ByteCount = pendingSize_;
        std::copy_n(pending_, pendingSize_, failure.Bytes);
        failure_ = failure;
    }
    return failure_;
}

std::size_t AnsiToUtf8::Convert(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* o = out;

    if (p != end && skipLineFeed_) {
        if (*p == '\n')
            ++p;
        skipLineFeed_ = false;
    }
    if (const AnsiUtf8Blocks::ToUtf8Loop vectorLoop = VectorToUtf8();
        vectorLoop != nullptr && end - p >= 32) {
        const AnsiUtf8Blocks::Progress done = vectorLoop(p, static_cast<std::size_t>(end - p), o);
        p += done.In;
        o += done.Out;
    }
    for (;;) {
        CopyPlainRun<false>(p, end, o);
        while (end - p >= 8) {
            const std::uint64_t w = LoadLittle(p);
            const std::uint64_t special = (w & Highs) | BytesEqual(w, '\r');
            std::memcpy(o, p, 8);
            if (special == 0) {
                p += 8;
                o += 8;
                continue;
            }
            const std::size_t k = FirstFlagged(special);
            p += k;
            o += k;
            break;
        }
        if (p == end)
            break;

        const std::uint8_t b = *p++;
        if (b == '\r') {
            *o++ = '\n';
            if (p == end)
                skipLineFeed_ = true;
            else if (*p == '\n')
                ++p;
        } else {
            const Utf8Bytes& e = Utf8Table[b];
            std::memcpy(o, e.Bytes, 3); // room for three bytes a byte
            o += e.Size;
        }
    }
    return static_cast<std::size_t>(o - out);
}

} // namespace CodePage
