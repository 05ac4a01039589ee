#pragma once

// The UTF-8 loops over blocks of one vector, written once for any vector type
// V (see AnsiUtf8Sse41.cpp and AnsiUtf8Avx2.cpp). Each of those files
// includes this header and is compiled with its instruction set's flags, so
// everything here has internal linkage and calls nothing inline from
// elsewhere (builtins only): no function compiled with those flags can be
// picked by the linker for code that runs on a processor without them.
//
// V holds Size bytes as Size / 16 lanes of 16 bytes. Each byte's output is
// built in whole vectors, then each lane is packed with byte shuffles from
// tables, eight or sixteen bytes at a time.

#include "text/AnsiUtf8Blocks.h"
#include "text/CodePage1252.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace CodePage::AnsiUtf8Blocks {
namespace {

// For each set of bits of an 8-byte group, the shuffle that moves the bytes
// whose bits are set to its front, in order; the rest become 0.
constexpr std::array<std::uint64_t, 256> MakeThin(int from = 0)
{
    std::array<std::uint64_t, 256> table{};
    for (int bits = 0; bits < 256; ++bits) {
        std::uint64_t shuffle = 0;
        int kept = 0;
        for (int i = 0; i < 8; ++i)
            if ((bits >> i) & 1)
                shuffle |= std::uint64_t(from + i) << (8 * kept++);
        for (; kept < 8; ++kept)
            shuffle |= std::uint64_t{0x80} << (8 * kept);
        table[bits] = shuffle;
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> Thin = MakeThin();
// The same for the second 8-byte group of 16 bytes.
constexpr std::array<std::uint64_t, 256> ThinHigh = MakeThin(8);
static_assert(Thin[0xFF] == 0x0706050403020100ull);
static_assert(Thin[0x05] == 0x8080808080800200ull);

constexpr std::array<std::uint8_t, 256> MakeCount()
{
    std::array<std::uint8_t, 256> table{};
    for (int bits = 0; bits < 256; ++bits)
        for (int i = 0; i < 8; ++i)
            table[bits] += static_cast<std::uint8_t>((bits >> i) & 1);
    return table;
}

constexpr std::array<std::uint8_t, 256> Count = MakeCount();

// The bits set in a block's mask, by table: SSE4.1 processors may lack POPCNT.
inline std::size_t CountBits(std::uint32_t bits)
{
    return std::size_t{Count[bits & 0xFF]} + Count[(bits >> 8) & 0xFF] + Count[(bits >> 16) & 0xFF] + Count[bits >> 24];
}

// Four bits moved to the even places 0, 2, 4 and 6: which of two interleaved
// bytes of four characters stay.
constexpr std::array<std::uint8_t, 16> MakeSpread()
{
    std::array<std::uint8_t, 16> table{};
    for (int bits = 0; bits < 16; ++bits)
        for (int i = 0; i < 4; ++i)
            table[bits] |= static_cast<std::uint8_t>(((bits >> i) & 1) << (2 * i));
    return table;
}

constexpr std::array<std::uint8_t, 16> Spread = MakeSpread();
static_assert(Spread[0xF] == 0x55 && Spread[0x6] == 0x14);

constexpr std::array<std::uint8_t, 64> AfterC5 = MakeLastByteTable(0x140);
constexpr std::array<std::uint8_t, 64> AfterE280 = MakeLastByteTable(0x2000);
static_assert(AfterC5[0x13] == 0x9C && AfterC5[0x00] == 0);                                // œ
static_assert(AfterE280[0x19] == 0x92 && AfterE280[0x26] == 0x85 && AfterE280[0x28] == 0); // ’ …

// Writes the bytes of `v` whose bits are set in `keep` (16 bits) at
// out + made, eight bytes at a time, and counts them. Writes up to 8 bytes
// past them.
inline void Compress16(__m128i v, std::uint32_t keep, std::uint8_t* out, std::size_t& made)
{
    const std::uint32_t low = keep & 0xFF;
    const std::uint32_t high = (keep >> 8) & 0xFF;
    const __m128i shuffle = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&Thin[low])),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&ThinHigh[high])));
    const __m128i packed = _mm_shuffle_epi8(v, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + made), packed);
    made += Count[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + made), _mm_unpackhi_epi64(packed, packed));
    made += Count[high];
}

// Eight characters as 16-bit lanes of up to two bytes: the first stays where
// `first` (8 bits) says so, the second where `second` does.
inline void CompressPairs(__m128i pairs, std::uint32_t first, std::uint32_t second, std::uint8_t* out,
                          std::size_t& made)
{
    const std::uint32_t keep = Spread[first & 0xF] | Spread[second & 0xF] << 1
                               | (Spread[(first >> 4) & 0xF] | Spread[(second >> 4) & 0xF] << 1) << 8;
    Compress16(pairs, keep, out, made);
}

// Byte i of the result is table[index byte i], the index below 16 * Parts.
template <class V, int Parts>
typename V::T Lookup(const std::uint8_t* table, typename V::T index)
{
    using T = typename V::T;
    T result = V::Shuffle(V::Table16(table), index);
    const T part = V::And(V::template ShiftRight16<4>(index), V::Splat(Parts - 1));
    for (int k = 1; k < Parts; ++k)
        result = V::Blend(result, V::Shuffle(V::Table16(table + 16 * k), index),
                          V::Eq(part, V::Splat(static_cast<std::uint8_t>(k))));
    return result;
}

// A block that holds more than ASCII, the letters of C2 and C3 and LF: CR,
// and the code page's characters of C5 (Œ, œ, Š...) and of E2 (E2 80 xx,
// E2 82 AC for €, E2 84 A2 for ™). Returns false when the block holds
// anything else, and the portable loop goes on from there. Kept out of the
// main loop so that its registers stay free for the common blocks.
template <class V>
[[gnu::noinline]] bool OtherBlock(const std::uint8_t* p, std::uint8_t* o, Step& step)
{
    using T = typename V::T;
    constexpr std::size_t Block = V::Size;
    constexpr std::uint32_t Last = std::uint32_t{1} << (Block - 1);
    const T lineFeed = V::Splat('\n');
    const T carriageReturn = V::Splat('\r');
    const T x = V::Load(p);
    std::uint32_t high = V::Bits(x);
    std::uint32_t lf = V::Bits(V::Eq(x, lineFeed));
    std::uint32_t cr = V::Bits(V::Eq(x, carriageReturn));
    std::uint32_t c2 = V::Bits(V::Eq(x, V::Splat(0xC2)));
    std::uint32_t c3 = V::Bits(V::Eq(x, V::Splat(0xC3)));
    std::uint32_t c5 = V::Bits(V::Eq(x, V::Splat(0xC5)));
    std::uint32_t e2 = V::Bits(V::Eq(x, V::Splat(0xE2)));

    // A character or a CR that the end of the block cuts is left for the
    // next block, which starts with it.
    std::size_t take = Block;
    if ((e2 & (Last >> 1)) != 0)
        take = Block - 2;
    else if (((c2 | c3 | c5 | e2 | cr) & Last) != 0)
        take = Block - 1;
    const std::uint32_t valid = take == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << take) - 1;
    high &= valid;
    lf &= valid;
    cr &= valid;
    c2 &= valid;
    c3 &= valid;
    c5 &= valid;
    e2 &= valid;

    // Only characters whose bytes are all taken: the letters of C2 and
    // C3, those of C5 in the code page, and E2 80 xx, E2 82 AC (€) and
    // E2 84 A2 (™).
    const std::uint32_t lead = c2 | c3 | c5;
    const std::uint32_t middle = e2 << 1;
    const std::uint32_t third = e2 << 2;
    const std::uint32_t trail = high & ~(lead | e2);
    const std::uint32_t isTrail = V::Bits(V::Less(x, V::Splat(0xC0))); // 80..BF
    const std::uint32_t belowA0 = V::Bits(V::Less(x, V::Splat(0xA0))); // 80..9F
    if (trail != ((lead << 1) | middle | third) || (trail & ~isTrail) != 0 || ((c2 << 1) & belowA0) != 0)
        return false;

    const T previous = V::Prev(x);
    T letters = V::Add(x, V::And(V::Eq(previous, V::Splat(0xC3)), V::Splat(0x40)));
    if ((c5 | e2) != 0) {
        const T beforePrevious = V::Prev(previous);
        const T lowBits = V::And(x, V::Splat(0x3F));
        const T afterC5 = V::Eq(previous, V::Splat(0xC5));
        const T afterE2 = V::Eq(beforePrevious, V::Splat(0xE2));
        const T after80 = V::And(afterE2, V::Eq(previous, V::Splat(0x80)));
        const T euro = V::And(V::And(afterE2, V::Eq(previous, V::Splat(0x82))), V::Eq(x, V::Splat(0xAC)));
        const T tradeMark = V::And(V::And(afterE2, V::Eq(previous, V::Splat(0x84))), V::Eq(x, V::Splat(0xA2)));
        if ((V::Bits(V::Or(after80, V::Or(euro, tradeMark))) & valid) != third)
            return false;
        letters = V::Blend(letters, Lookup<V, 4>(AfterC5.data(), lowBits), afterC5);
        letters = V::Blend(letters, Lookup<V, 4>(AfterE280.data(), lowBits), after80);
        letters = V::Blend(letters, V::Splat(0x80), euro);
        letters = V::Blend(letters, V::Splat(0x99), tradeMark);
        // A character the code page lacks came out as 0.
        if ((V::Bits(V::And(V::Eq(letters, V::Splat(0)), V::Or(afterC5, after80))) & valid) != 0)
            return false;
    }

    // LF, and a CR without LF, become CR LF; a CR LF pair stays.
    const std::uint32_t pairedCr = cr & (lf >> 1);
    const std::uint32_t loneCr = cr & ~pairedCr;
    const std::uint32_t pairedLf = lf & (cr << 1);
    const std::uint32_t grow = (lf & ~pairedLf) | loneCr;
    const std::uint32_t keep = valid & ~(lead | e2 | middle);
    std::size_t made = 0;
    if (grow == 0) {
        for (int lane = 0; lane < V::Lanes; ++lane)
            Compress16(V::Lane(letters, lane), keep >> (16 * lane), o, made);
    } else {
        // Each byte becomes a 16-bit lane of up to two bytes.
        const T growing = V::FromBits(grow);
        const T first = V::Blend(letters, carriageReturn, growing);
        const T second = V::And(growing, lineFeed);
        for (int lane = 0; lane < V::Lanes; ++lane) {
            const __m128i f = V::Lane(first, lane);
            const __m128i s = V::Lane(second, lane);
            CompressPairs(_mm_unpacklo_epi8(f, s), keep >> (16 * lane), grow >> (16 * lane), o, made);
            CompressPairs(_mm_unpackhi_epi8(f, s), keep >> (16 * lane + 8), grow >> (16 * lane + 8), o, made);
        }
    }
    step.In = take;
    step.Out = made;
    step.Lines = static_cast<std::uint32_t>(__builtin_popcount(lf | loneCr));
    return true;
}

template <class V>
Progress ToAnsiBlocks(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    using T = typename V::T;
    constexpr std::size_t Block = V::Size;
    const T lineFeed = V::Splat('\n');
    const T carriageReturn = V::Splat('\r');
    const std::uint8_t* p = in;
    const std::uint8_t* const end = in + size;
    std::uint8_t* o = out;
    std::uint64_t lines = 0;
    const std::uint8_t* lastBreakBlock = nullptr; // what the last block with a line break wrote
    // Two blocks at least remain: the output has room for four, and a block
    // with line breaks writes up to three blocks past where it begins.
    while (static_cast<std::size_t>(end - p) >= 2 * Block) {
        __builtin_prefetch(p + Base::PrefetchDistance, 0, 3);
        const T x = V::Load(p);
        const T isLf = V::Eq(x, lineFeed);
        const std::uint32_t high = V::Bits(x);
        const std::uint32_t lf = V::Bits(isLf);
        const std::uint32_t cr = V::Bits(V::Eq(x, carriageReturn));
        if ((high | lf | cr) == 0) {
            V::Store(o, x);
            p += Block;
            o += Block;
            continue;
        }
        if ((high | cr) == 0) {
            // ASCII with LF: a line of text ends. Each LF gets a CR before
            // it, the rest of the block moved up by one from the input.
            V::Store(o, x);
            std::size_t added = 0;
            for (std::uint32_t rest = lf; rest != 0; rest &= rest - 1) {
                const auto at = static_cast<std::size_t>(__builtin_ctz(rest));
                V::Store(o + at + added + 1, V::Load(p + at));
                o[at + added] = '\r';
                ++added;
            }
            lines += added;
            lastBreakBlock = o;
            p += Block;
            o += Block + added;
            continue;
        }
        if (cr == 0) {
            // What a Western text holds beyond ASCII: the Latin-1 letters
            // (C2 A0..BF, and C3 80..BF with 0x40 added), the code page's
            // letters of C5 and its punctuation of E2 80 (quotes, dashes,
            // the ellipsis), each the last byte of its character.
            const std::uint32_t latin1 = V::Bits(V::Eq(V::And(x, V::Splat(0xFE)), V::Splat(0xC2)));
            const std::uint32_t c5 = V::Bits(V::Eq(x, V::Splat(0xC5)));
            const std::uint32_t e2 = V::Bits(V::Eq(x, V::Splat(0xE2)));
            const std::uint32_t trailing = V::Bits(V::Less(x, V::Splat(0xC0))); // 80..BF
            const std::uint32_t lead = latin1 | c5;
            // A character that the block's end cuts waits for the next block.
            const std::uint32_t cut = ((e2 >> (Block - 2)) & 1) != 0 ? 2u : ((lead | e2) >> (Block - 1)) & 1;
            const std::uint32_t valid = ~std::uint32_t{0} >> (32 - Block + cut);
            // Every byte of a character is in the block: a lead just before
            // the cut must find its letter there too.
            const std::uint32_t expected = ((lead | e2) & valid) << 1 | (e2 & valid) << 2;
            bool plainEnough = ((high & ~(lead | e2 | trailing)) & valid) == 0 && (trailing & valid) == expected;
            T letters;
            if (plainEnough) {
                const T previous = V::Prev(x);
                letters = V::Add(x, V::And(V::Eq(previous, V::Splat(0xC3)), V::Splat(0x40)));
                // C2 80..9F are control characters: the portable loop decides.
                if ((V::Bits(V::Less(letters, V::Splat(0xA0))) & ((latin1 & valid) << 1)) != 0)
                    break;
                if (((c5 | e2) & valid) != 0) {
                    const T lowBits = V::And(x, V::Splat(0x3F));
                    const T afterC5 = V::Eq(previous, V::Splat(0xC5));
                    const T after80 = V::And(V::Eq(V::Prev(previous), V::Splat(0xE2)), V::Eq(previous, V::Splat(0x80)));
                    // € and ™ (E2 82 AC, E2 84 A2) are left to the block of their own.
                    plainEnough = (V::Bits(after80) & valid) == (e2 & valid) << 2;
                    letters = V::Blend(letters, Lookup<V, 4>(AfterC5.data(), lowBits), afterC5);
                    letters = V::Blend(letters, Lookup<V, 4>(AfterE280.data(), lowBits), after80);
                    // A character the code page lacks came out as 0.
                    if (plainEnough
                        && (V::Bits(V::And(V::Eq(letters, V::Splat(0)), V::Or(afterC5, after80))) & valid) != 0)
                        break;
                }
            }
            if (plainEnough) {
                const std::uint32_t keep = valid & ~(lead | e2 | e2 << 1);
                std::size_t made = 0;
                for (int lane = 0; lane < V::Lanes; ++lane)
                    Compress16(V::Lane(letters, lane), keep >> (16 * lane), o, made);
                if ((lf & valid) != 0) {
                    // Each LF gets a CR before it: what follows is written
                    // again one further on, once per LF.
                    std::size_t added = 0;
                    for (std::uint32_t rest = lf & valid; rest != 0; rest &= rest - 1) {
                        const std::uint32_t from = keep & ~((rest & -rest) - 1);
                        std::size_t at = CountBits(keep & ~from) + added;
                        o[at] = '\r';
                        ++at;
                        ++added;
                        for (int lane = 0; lane < V::Lanes; ++lane)
                            Compress16(V::Lane(letters, lane), from >> (16 * lane), o, at);
                    }
                    made += added;
                    lines += added;
                    lastBreakBlock = o;
                }
                // A branch, not arithmetic: the next block's address must not wait
                // for this one's bytes to be classified.
                if (cut != 0) [[unlikely]]
                    p += Block - cut;
                else
                    p += Block;
                o += made;
                continue;
            }
        }
        if (!TakeOtherBlock(OtherBlock<V>, p, o, lines, lastBreakBlock))
            break;
    }
    return Made(in, p, out, o, lines, lastBreakBlock);
}

// Windows-1252 to UTF-8. Each byte becomes a 16-bit lane of its character's
// one or two bytes, or of the last two of the three of E2 xx xx, whose E2 the
// packing adds; four lanes at a time are packed by their lengths.

// The two bytes of the lane of bytes 80..9F, by the byte's low five bits:
// the character's bytes when it has two, the last two when it has three.
constexpr std::array<std::uint8_t, 32> MakeRow80(int part)
{
    std::array<std::uint8_t, 32> table{};
    for (int i = 0; i < 32; ++i) {
        const char16_t ch = ToUnicode(static_cast<std::uint8_t>(0x80 + i));
        const int before = ch < 0x800 ? 0xC0 | (ch >> 6) : 0x80 | ((ch >> 6) & 0x3F);
        table[i] = static_cast<std::uint8_t>(part == 0 ? before : 0x80 | (ch & 0x3F));
    }
    return table;
}

constexpr std::array<std::uint8_t, 32> Row80Low = MakeRow80(0);
constexpr std::array<std::uint8_t, 32> Row80High = MakeRow80(1);
static_assert(Row80Low[0x00] == 0x82 && Row80High[0x00] == 0xAC); // € is E2 82 AC
static_assert(Row80Low[0x1C] == 0xC5 && Row80High[0x1C] == 0x93); // œ is C5 93
static_assert(Row80Low[0x01] == 0xC2 && Row80High[0x01] == 0x81);

// The loop tells the lengths apart by the lane's first byte: a lead byte
// (C2 and above) starts a two-byte character, a trail byte the last two of
// a three-byte one, and every three-byte character of the code page starts
// with E2.
constexpr bool Row80TellsLengths()
{
    for (int i = 0; i < 32; ++i) {
        const char16_t ch = ToUnicode(static_cast<std::uint8_t>(0x80 + i));
        if (ch < 0x80 || ch >= 0x3000 || (ch >= 0x800 && ch < 0x2000) || (Row80Low[i] < 0xC0) != (ch >= 0x800))
            return false;
    }
    return true;
}
static_assert(Row80TellsLengths());

// Four lanes at bytes 0..7 and E2 at byte 8, by their lengths (0 to 3, two
// bits each, the first lane's lowest): the shuffle that packs their bytes,
// and how many it keeps.
constexpr std::array<std::array<std::uint8_t, 16>, 256> MakePack()
{
    std::array<std::array<std::uint8_t, 16>, 256> table{};
    for (int lengths = 0; lengths < 256; ++lengths) {
        int kept = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const int length = (lengths >> (2 * lane)) & 3;
            if (length == 3)
                table[lengths][kept++] = 8;
            for (int i = 0; i < length && i < 2; ++i)
                table[lengths][kept++] = static_cast<std::uint8_t>(2 * lane + i);
        }
        for (; kept < 16; ++kept)
            table[lengths][kept] = 0x80;
    }
    return table;
}

alignas(16) constexpr std::array<std::array<std::uint8_t, 16>, 256> Pack = MakePack();

constexpr std::array<std::uint8_t, 256> MakePackSize()
{
    std::array<std::uint8_t, 256> table{};
    for (int lengths = 0; lengths < 256; ++lengths)
        for (int lane = 0; lane < 4; ++lane)
            table[lengths] += static_cast<std::uint8_t>((lengths >> (2 * lane)) & 3);
    return table;
}

constexpr std::array<std::uint8_t, 256> PackSize = MakePackSize();
static_assert(Pack[0b11'00'10'01][0] == 0 && Pack[0b11'00'10'01][1] == 2 && Pack[0b11'00'10'01][2] == 3
              && Pack[0b11'00'10'01][3] == 8 && Pack[0b11'00'10'01][4] == 6 && Pack[0b11'00'10'01][5] == 7
              && Pack[0b11'00'10'01][6] == 0x80 && PackSize[0b11'00'10'01] == 6);

// A constant in a register from before the loop. GCC otherwise builds some
// of a long loop's constants anew in every round when registers run short.
template <class T>
T Hoisted(T v)
{
    __asm__("" : "+x"(v));
    return v;
}

// Converts `blocks` blocks, reading the byte after each, and returns how
// many were plain: ASCII with, when LinesToo, at most one CR, before LF.
template <class V, bool LinesToo>
std::size_t ToUtf8Run(const std::uint8_t* in, std::size_t blocks, std::uint8_t* out, Progress& progress)
{
    using T = typename V::T;
    constexpr std::size_t Block = V::Size;
    const T lineFeed = Hoisted(V::Splat('\n'));
    const T carriageReturn = Hoisted(V::Splat('\r'));
    const T crToLf = Hoisted(V::Splat('\r' - '\n'));
    const T one = Hoisted(V::Splat(1));
    const T three = Hoisted(V::Splat(3));
    const T c0 = Hoisted(V::Splat(0xC0));
    const T a0 = Hoisted(V::Splat(0xA0));
    const T e2 = Hoisted(V::Splat(0xE2));
    const T lowSix = Hoisted(V::Splat(0x3F));
    const T trail = Hoisted(V::Splat(0x80));
    const T below90 = Hoisted(V::Splat(0x10));
    const T from90 = Hoisted(V::Splat(0x70));
    const T row80Low0 = Hoisted(V::Table16(Row80Low.data()));
    const T row80Low1 = Hoisted(V::Table16(Row80Low.data() + 16));
    const T row80High0 = Hoisted(V::Table16(Row80High.data()));
    const T row80High1 = Hoisted(V::Table16(Row80High.data() + 16));
    // Local: stores through `o` could change `progress`, for all the compiler knows.
    const std::uint8_t* p = in + progress.In;
    std::uint8_t* o = out + progress.Out;
    std::size_t plain = 0;
    for (std::size_t block = 0; block < blocks; ++block, p += Block) {
        const T x = V::Load(p);
        const T next = V::Load(p + 1);
        const T isCr = V::Eq(x, carriageReturn);
        // A CR before LF goes, the LF alone is the line break; a lone CR becomes LF.
        const T pairedCr = V::And(isCr, V::Eq(next, lineFeed));
        const std::uint32_t high = V::Bits(x);
        const std::uint32_t cr = V::Bits(isCr);
        const std::uint32_t other = LinesToo ? high | (cr & (cr - 1)) | (cr ^ V::Bits(pairedCr)) : high | cr;
        if (other == 0) {
            // The bytes after a CR move down by one.
            const int at = cr != 0 ? __builtin_ctz(cr) : static_cast<int>(Block);
            V::Store(o, V::Blend(x, next, V::Less(V::Splat(static_cast<std::uint8_t>(at - 1)), V::Iota())));
            o += cr != 0 ? Block - 1 : Block;
            ++plain;
            continue;
        }
        // ASCII as it is; A0..FF is C2 or C3, then 80 | its low six bits;
        // 80..9F from the tables. Bit 7 of a shuffle's index gives 0: x - 10
        // finds 80..8F, x + 70 finds 90..9F.
        const T row80 = V::Less(x, a0);
        const T below = V::Sub(x, below90);
        const T above = V::Add(x, from90);
        const T low80 = V::Or(V::Shuffle(row80Low0, below), V::Shuffle(row80Low1, above));
        const T high80 = V::Or(V::Shuffle(row80High0, below), V::Shuffle(row80High1, above));
        const T ascii = V::Sub(x, V::And(isCr, crToLf));
        const T lead = V::Or(c0, V::And(V::template ShiftRight16<6>(x), three));
        const T low = V::Blend(V::Blend(ascii, lead, x), low80, row80);
        const T highByte = V::Blend(V::Or(trail, V::And(x, lowSix)), high80, row80);
        // Lengths: 0 for a CR before LF, 1 for ASCII, 2 for A0..FF and the
        // two-byte characters of 80..9F, 3 for the others, whose lane starts
        // below C0. Two bits each, side by side as the lanes interleave: the
        // lengths of four lanes a byte.
        const T isHigh = V::Less(x, V::Splat(0));
        const T isThree = V::And(row80, V::Less(low80, c0));
        const T length = V::Sub(V::Sub(V::AndNot(pairedCr, one), isHigh), isThree);
        const T bit0 = V::template ShiftLeft16<7>(length);
        const T bit1 = V::template ShiftLeft16<6>(length);
        const std::uint32_t lengthsLow = V::Bits(V::InterleaveLow(bit0, bit1));
        const std::uint32_t lengthsHigh = V::Bits(V::InterleaveHigh(bit0, bit1));
        const T lanesLow = V::InterleaveLow(low, highByte);
        const T lanesHigh = V::InterleaveHigh(low, highByte);
        // Groups of four lanes in the order of the text within each vector
        // lane, E2 after them.
        const T groups[4] = {V::Low64(lanesLow, e2), V::High64(lanesLow, e2), V::Low64(lanesHigh, e2),
                             V::High64(lanesHigh, e2)};
        std::uint32_t lengths[V::Lanes][4];
#pragma GCC unroll 2
        for (int lane = 0; lane < V::Lanes; ++lane) {
            lengths[lane][0] = (lengthsLow >> (16 * lane)) & 0xFF;
            lengths[lane][1] = (lengthsLow >> (16 * lane + 8)) & 0xFF;
            lengths[lane][2] = (lengthsHigh >> (16 * lane)) & 0xFF;
            lengths[lane][3] = (lengthsHigh >> (16 * lane + 8)) & 0xFF;
        }
        T packed[4];
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g)
            packed[g] = V::Shuffle(groups[g],
                                   V::LoadLanes(Pack[lengths[0][g]].data(), Pack[lengths[V::Lanes - 1][g]].data()));
        // In the order of the text, each store's excess overwritten by the next.
        std::size_t made = 0;
#pragma GCC unroll 2
        for (int lane = 0; lane < V::Lanes; ++lane)
#pragma GCC unroll 4
            for (int g = 0; g < 4; ++g) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + made), V::Lane(packed[g], lane));
                made += PackSize[lengths[lane][g]];
            }
        o += made;
    }
    progress.In = static_cast<std::size_t>(p - in);
    progress.Out = static_cast<std::size_t>(o - out);
    return plain;
}

// Stops at least a block before the end, so that the packing's wide stores
// stay within three bytes a byte.
template <class V>
Progress ToUtf8Blocks(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    constexpr std::size_t Block = V::Size;
    // Every block can take the one way that fits any, but an ASCII block
    // has a shorter one. Whether the next block is ASCII is a coin toss in a
    // French text: there a mispredicted branch would cost more than the
    // shorter way saves, and only a block without CR takes it. An English
    // text, whose lines end in one block of two, takes it with its CR LF.
    // The text's last stretch tells which it is.
    constexpr std::size_t Stretch = 64;
    bool lines = true;
    Progress progress;
    while (size - progress.In >= 2 * Block) {
        const std::size_t left = (size - progress.In) / Block - 1;
        const std::size_t blocks = left < Stretch ? left : Stretch;
        if (lines)
            lines = ToUtf8Run<V, true>(in, blocks, out, progress) >= blocks * 3 / 4;
        else
            lines = ToUtf8Run<V, false>(in, blocks, out, progress) >= blocks * 3 / 8;
    }
    return progress;
}

} // namespace
} // namespace CodePage::AnsiUtf8Blocks
