#include "text/AnsiUtf8.h"

#include "base/LoopChoice.h"
#include "base/Words.h"
#include "text/AnsiUtf8Blocks.h"
#include "text/CodePage1252.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace CodePage {

namespace {

using Base::Words::BytesEqual;
using Base::Words::FirstFlagged;
using Base::Words::Highs;
using Base::Words::LoadLittle;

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

// The byte of a character above U+007F, or nothing: what FromUnicode gives,
// without its search.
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
Decoded DecodeSequence(const std::uint8_t* p, std::size_t available, char32_t& ch, std::size_t& length)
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
static_assert(Utf8Table[0xE9].Size == 2 && Utf8Table[0xE9].Bytes[0] == 0xC3 && Utf8Table[0xE9].Bytes[1] == 0xA9);
static_assert(Utf8Table[0x80].Size == 3 && Utf8Table[0x80].Bytes[0] == 0xE2 && Utf8Table[0x80].Bytes[1] == 0x82
              && Utf8Table[0x80].Bytes[2] == 0xAC);

Utf8Failure UnencodableFailure(char32_t ch)
{
    Utf8Failure failure;
    failure.What = Utf8Failure::Kind::Unencodable;
    failure.Character = ch;
    return failure;
}

// `length` bytes read up to and including the wrong one (at most four count).
Utf8Failure InvalidFailure(const std::uint8_t* bytes, std::size_t length)
{
    Utf8Failure failure;
    failure.What = Utf8Failure::Kind::Invalid;
    failure.ByteCount = std::min<std::size_t>(length, 4);
    std::copy_n(bytes, failure.ByteCount, failure.Bytes);
    return failure;
}

} // namespace

const AnsiUtf8Blocks::Table& AnsiUtf8Blocks::Active()
{
    static constexpr Base::Versions<Table> Tables = KORVANOTE_VERSIONS(Portable, Sse41, Avx2, Avx512, Portable);
    return Base::ActiveVersion(Tables);
}

// One block's conversion under way. The steps share it by reference and are
// inlined, so it lives in registers: stores through `o` may alias the
// converter's members, which would otherwise be reloaded after every byte.
struct Utf8ToAnsi::Walk {
    const std::uint8_t* p;
    const std::uint8_t* const end;
    std::uint8_t* o;
    std::uint64_t lines = 0;                 // line breaks in this block
    const std::uint8_t* lineBegin = nullptr; // output just after the last one

    void LineBreak()
    {
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
        ++lines;
        lineBegin = o;
    }

    // What a vector loop did from here.
    void Took(const AnsiUtf8Blocks::Progress& done)
    {
        if (done.Lines != 0) {
            lines += done.Lines;
            lineBegin = o + done.OutAfterLastBreak;
        }
        p += done.In;
        o += done.Out;
    }
};

void Utf8ToAnsi::Place(Utf8Failure& failure, std::uint64_t outSoFar) const
{
    failure.Line = line_;
    // Every character before it on its line wrote exactly one byte.
    failure.Column = written_ + outSoFar - lineStart_ + 1;
}

Utf8ToAnsi Utf8ToAnsi::FromLineStart()
{
    Utf8ToAnsi converter;
    converter.atStart_ = false;
    return converter;
}

Converted Utf8ToAnsi::Convert(std::span<const std::uint8_t> in, std::uint8_t* const out)
{
    if (failure_)
        return {0, failure_};
    Walk walk{in.data(), in.data() + in.size(), out};
    if (walk.p != walk.end && skipLineFeed_) {
        if (*walk.p == '\n')
            ++walk.p;
        skipLineFeed_ = false;
    }
    std::optional<Utf8Failure> failure = CompletePending(walk);
    if (!failure) {
        // Only a block that starts with EF may start with a byte-order mark.
        if (atStart_ && walk.p != walk.end && *walk.p != 0xEF)
            atStart_ = false;
        failure = ConvertRest(walk);
    }
    return EndBlock(walk, out, failure);
}

// Completes the character that the previous block cut, or keeps it pending
// if this block ends too soon as well.
std::optional<Utf8Failure> Utf8ToAnsi::CompletePending(Walk& walk)
{
    if (pendingSize_ == 0 || walk.p == walk.end)
        return std::nullopt;
    std::uint8_t joined[4];
    std::copy_n(pending_, pendingSize_, joined);
    const std::size_t taken = std::min<std::size_t>(4 - pendingSize_, walk.end - walk.p);
    std::copy_n(walk.p, taken, joined + pendingSize_);
    char32_t ch = 0;
    std::size_t length = 0;
    switch (DecodeSequence(joined, pendingSize_ + taken, ch, length)) {
    case Decoded::NeedMore:
        std::copy_n(joined, pendingSize_ + taken, pending_);
        pendingSize_ += taken;
        walk.p = walk.end;
        return std::nullopt;
    case Decoded::Invalid: return InvalidFailure(joined, length);
    case Decoded::Ok: break;
    }
    walk.p += length - pendingSize_;
    pendingSize_ = 0;
    if (!PutCharacter(walk, ch))
        return UnencodableFailure(ch);
    return std::nullopt;
}

// The block from where CompletePending left it: the vector loop while it
// goes, plain runs eight bytes at a time, and each other character alone.
std::optional<Utf8Failure> Utf8ToAnsi::ConvertRest(Walk& walk)
{
    const AnsiUtf8Blocks::ToAnsiLoop vectorLoop = AnsiUtf8Blocks::Active().toAnsi;
    for (;;) {
        if (vectorLoop != nullptr && walk.end - walk.p >= 32)
            walk.Took(vectorLoop(walk.p, static_cast<std::size_t>(walk.end - walk.p), walk.o));
        CopyPlainRun<true>(walk.p, walk.end, walk.o);
        if (walk.p == walk.end)
            return std::nullopt;

        const std::uint8_t b = *walk.p;
        // The letters of Latin-1 (C3 80..BF is U+00C0..U+00FF) are most of
        // what a Western text holds beyond ASCII.
        if (b == 0xC3 && walk.end - walk.p >= 2 && (walk.p[1] & 0xC0) == 0x80) {
            *walk.o++ = static_cast<std::uint8_t>(0xC0 | (walk.p[1] & 0x3F));
            walk.p += 2;
        } else if (b == '\n' || b == '\r') {
            ConvertLineBreak(walk);
        } else if (b < 0x80) {
            *walk.o++ = b;
            ++walk.p;
        } else if (const auto failure = ConvertSequence(walk)) {
            return failure;
        }
    }
}

// LF, CR LF or a lone CR at walk.p. A CR that ends the block leaves an LF
// that starts the next one to be skipped.
void Utf8ToAnsi::ConvertLineBreak(Walk& walk)
{
    if (*walk.p++ == '\r') {
        if (walk.p == walk.end)
            skipLineFeed_ = true;
        else if (*walk.p == '\n')
            ++walk.p;
    }
    walk.LineBreak();
}

// The multi-byte sequence at walk.p; one cut short by the end of the block
// waits for the next.
std::optional<Utf8Failure> Utf8ToAnsi::ConvertSequence(Walk& walk)
{
    char32_t ch = 0;
    std::size_t length = 0;
    const auto available = static_cast<std::size_t>(walk.end - walk.p);
    switch (DecodeSequence(walk.p, available, ch, length)) {
    case Decoded::NeedMore:
        pendingSize_ = available;
        std::copy(walk.p, walk.end, pending_);
        walk.p = walk.end;
        return std::nullopt;
    case Decoded::Invalid: return InvalidFailure(walk.p, length);
    case Decoded::Ok: break;
    }
    walk.p += length;
    if (!PutCharacter(walk, ch))
        return UnencodableFailure(ch);
    return std::nullopt;
}

// A decoded character other than a Latin-1 letter; false when the code page
// lacks it.
bool Utf8ToAnsi::PutCharacter(Walk& walk, char32_t ch)
{
    const bool first = atStart_;
    atStart_ = false;
    if (ch == LineSeparator || ch == ParagraphSeparator) {
        walk.LineBreak();
    } else if (ch == ByteOrderMark && first) {
        // A signature, not part of the text.
    } else if (const auto byte = HighByte(ch)) {
        *walk.o++ = *byte;
    } else {
        return false;
    }
    return true;
}

// Counts the block's lines and bytes, and places its failure, if any.
Converted Utf8ToAnsi::EndBlock(const Walk& walk, const std::uint8_t* out, std::optional<Utf8Failure> failure)
{
    line_ += walk.lines;
    if (walk.lineBegin != nullptr)
        lineStart_ = written_ + static_cast<std::uint64_t>(walk.lineBegin - out);
    Converted result;
    result.Size = static_cast<std::size_t>(walk.o - out);
    if (failure) {
        Place(*failure, result.Size);
        failure_ = failure;
        result.Failure = failure;
    }
    written_ += result.Size;
    return result;
}

std::optional<Utf8Failure> Utf8ToAnsi::Finish()
{
    if (!failure_ && pendingSize_ > 0) {
        Utf8Failure failure = InvalidFailure(pending_, pendingSize_);
        Place(failure, 0);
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
    if (const AnsiUtf8Blocks::ToUtf8Loop vectorLoop = AnsiUtf8Blocks::Active().toUtf8;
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
