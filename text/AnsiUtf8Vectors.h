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

#include "AnsiUtf8Blocks.h"
#include "CodePage1252.h"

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
    return std::size_t{Count[bits & 0xFF]} + Count[(bits >> 8) & 0xFF] + Count[(bits >> 16) & 0xFF]
           + Count[bits >> 24];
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

// Four 32-bit lanes, of which the first 0 to 3 bytes stay, packed together:
// the shuffle and the bytes kept, by the lengths, two bits each.
constexpr std::array<std::array<std::uint8_t, 16>, 256> MakePack()
{
    std::array<std::array<std::uint8_t, 16>, 256> table{};
    for (int lengths = 0; lengths < 256; ++lengths) {
        int kept = 0;
        for (int lane = 0; lane < 4; ++lane)
            for (int i = 0; i < ((lengths >> (2 * lane)) & 3); ++i)
                table[lengths][kept++] = static_cast<std::uint8_t>(4 * lane + i);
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
static_assert(Pack[0b11'00'10'01][0] == 0 && Pack[0b11'00'10'01][1] == 4
              && Pack[0b11'00'10'01][2] == 5 && Pack[0b11'00'10'01][3] == 12
              && Pack[0b11'00'10'01][6] == 0x80 && PackSize[0b11'00'10'01] == 6);

constexpr std::array<std::uint8_t, 64> AfterC5 = MakeLastByteTable(0x140);
constexpr std::array<std::uint8_t, 64> AfterE280 = MakeLastByteTable(0x2000);
static_assert(AfterC5[0x13] == 0x9C && AfterC5[0x00] == 0); // œ
static_assert(AfterE280[0x19] == 0x92 && AfterE280[0x26] == 0x85 && AfterE280[0x28] == 0); // ’ …

// The UTF-8 of bytes 80..9F, by the byte's low five bits: its first, second
// and third byte, and its length.
constexpr std::array<std::uint8_t, 32> MakeRow80(int part)
{
    std::array<std::uint8_t, 32> table{};
    for (int i = 0; i < 32; ++i) {
        const char16_t ch = ToUnicode(static_cast<std::uint8_t>(0x80 + i));
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(ch < 0x800 ? 0xC0 | (ch >> 6) : 0xE0 | (ch >> 12)),
            static_cast<std::uint8_t>(ch < 0x800 ? 0x80 | (ch & 0x3F) : 0x80 | ((ch >> 6) & 0x3F)),
            static_cast<std::uint8_t>(ch < 0x800 ? 0 : 0x80 | (ch & 0x3F)),
            static_cast<std::uint8_t>(ch < 0x800 ? 2 : 3)};
        table[i] = bytes[part];
    }
    return table;
}

constexpr std::array<std::uint8_t, 32> Row80First = MakeRow80(0);
constexpr std::array<std::uint8_t, 32> Row80Second = MakeRow80(1);
constexpr std::array<std::uint8_t, 32> Row80Third = MakeRow80(2);
constexpr std::array<std::uint8_t, 32> Row80Length = MakeRow80(3);
static_assert(Row80First[0] == 0xE2 && Row80Second[0] == 0x82 && Row80Third[0] == 0xAC
              && Row80Length[0] == 3); // €
static_assert(Row80First[0x1C] == 0xC5 && Row80Second[0x1C] == 0x93 && Row80Length[0x1C] == 2); // œ
static_assert(Row80First[0x01] == 0xC2 && Row80Second[0x01] == 0x81 && Row80Length[0x01] == 2);

// Writes the bytes of `v` whose bits are set in `keep` (16 bits) at
// out + made, eight bytes at a time, and counts them. Writes up to 8 bytes
// past them.
inline void Compress16(__m128i v, std::uint32_t keep, std::uint8_t* out, std::size_t& made)
{
    const std::uint32_t low = keep & 0xFF;
    const std::uint32_t high = (keep >> 8) & 0xFF;
    const __m128i shuffle =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&Thin[low])),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&ThinHigh[high])));
    const __m128i packed = _mm_shuffle_epi8(v, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + made), packed);
    made += Count[low];
    _mm_storeh_pd(reinterpret_cast<double*>(out + made), _mm_castsi128_pd(packed));
    made += Count[high];
}

// Eight characters as 16-bit lanes of up to two bytes: the first stays where
// `first` (8 bits) says so, the second where `second` does.
inline void CompressPairs(__m128i pairs, std::uint32_t first, std::uint32_t second,
                          std::uint8_t* out, std::size_t& made)
{
    const std::uint32_t keep = Spread[first & 0xF] | Spread[second & 0xF] << 1
                               | (Spread[(first >> 4) & 0xF] | Spread[(second >> 4) & 0xF] << 1) << 8;
    Compress16(pairs, keep, out, made);
}

// Four characters as 32-bit lanes of up to three bytes, their lengths two
// bits each. Writes up to 16 bytes.
inline void PackQuad(__m128i quad, std::uint32_t lengths, std::uint8_t* out, std::size_t& made)
{
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(Pack[lengths].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + made), _mm_shuffle_epi8(quad, shuffle));
    made += PackSize[lengths];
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

// What one block gave: bytes read and written, and line breaks written.
struct Step {
    std::size_t In = 0;
    std::size_t Out = 0;
    std::uint32_t Lines = 0;
};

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
    const std::uint32_t isTrail = V::Bits(V::Less(x, V::Splat(0xC0)));  // 80..BF
    const std::uint32_t belowA0 = V::Bits(V::Less(x, V::Splat(0xA0))); // 80..9F
    if (trail != ((lead << 1) | middle | third) || (trail & ~isTrail) != 0
        || ((c2 << 1) & belowA0) != 0)
        return false;

    const T previous = V::Prev(x);
    T letters = V::Add(x, V::And(V::Eq(previous, V::Splat(0xC3)), V::Splat(0x40)));
    if ((c5 | e2) != 0) {
        const T beforePrevious = V::Prev(previous);
        const T lowBits = V::And(x, V::Splat(0x3F));
        const T afterC5 = V::Eq(previous, V::Splat(0xC5));
        const T afterE2 = V::Eq(beforePrevious, V::Splat(0xE2));
        const T after80 = V::And(afterE2, V::Eq(previous, V::Splat(0x80)));
        const T euro = V::And(V::And(afterE2, V::Eq(previous, V::Splat(0x82))),
                              V::Eq(x, V::Splat(0xAC)));
        const T tradeMark = V::And(V::And(afterE2, V::Eq(previous, V::Splat(0x84))),
                                   V::Eq(x, V::Splat(0xA2)));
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
            CompressPairs(_mm_unpacklo_epi8(f, s), keep >> (16 * lane), grow >> (16 * lane), o,
                          made);
            CompressPairs(_mm_unpackhi_epi8(f, s), keep >> (16 * lane + 8),
                          grow >> (16 * lane + 8), o, made);
        }
    }
    step.In = take;
    step.Out = made;
    step.Lines = static_cast<std::uint32_t>(__builtin_popcount(lf | loneCr));
    return true;
}

// Where the output after the last line break begins, searched back from
// `end` to `from`, the start of what the last block with a line break wrote.
inline std::size_t AfterLastLineFeed(const std::uint8_t* out, const std::uint8_t* from,
                                     const std::uint8_t* end)
{
    while (end != from && end[-1] != '\n')
        --end;
    return static_cast<std::size_t>(end - out);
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
    while (static_cast<std::size_t>(end - p) >= Block) {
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
        if ((high | cr) == 0 && static_cast<std::size_t>(end - p) >= 2 * Block) {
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
            const std::uint32_t latin1 =
                V::Bits(V::Eq(V::And(x, V::Splat(0xFE)), V::Splat(0xC2)));
            const std::uint32_t c5 = V::Bits(V::Eq(x, V::Splat(0xC5)));
            const std::uint32_t e2 = V::Bits(V::Eq(x, V::Splat(0xE2)));
            const std::uint32_t trailing = V::Bits(V::Less(x, V::Splat(0xC0))); // 80..BF
            const std::uint32_t lead = latin1 | c5;
            // A character that the block's end cuts waits for the next block.
            const std::uint32_t cut = ((e2 >> (Block - 2)) & 1) != 0
                                          ? 2u
                                          : ((lead | e2) >> (Block - 1)) & 1;
            const std::uint32_t valid = ~std::uint32_t{0} >> (32 - Block + cut);
            // Every byte of a character is in the block: a lead just before
            // the cut must find its letter there too.
            const std::uint32_t expected = ((lead | e2) & valid) << 1 | (e2 & valid) << 2;
            bool plainEnough = ((high & ~(lead | e2 | trailing)) & valid) == 0
                               && (trailing & valid) == expected;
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
                    const T after80 = V::And(V::Eq(V::Prev(previous), V::Splat(0xE2)),
                                             V::Eq(previous, V::Splat(0x80)));
                    // € and ™ (E2 82 AC, E2 84 A2) are left to the block of their own.
                    plainEnough = (V::Bits(after80) & valid) == (e2 & valid) << 2;
                    letters = V::Blend(letters, Lookup<V, 4>(AfterC5.data(), lowBits), afterC5);
                    letters = V::Blend(letters, Lookup<V, 4>(AfterE280.data(), lowBits), after80);
                    // A character the code page lacks came out as 0.
                    if (plainEnough
                        && (V::Bits(V::And(V::Eq(letters, V::Splat(0)), V::Or(afterC5, after80)))
                            & valid)
                               != 0)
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
        Step step;
        if (!OtherBlock<V>(p, o, step))
            break;
        if (step.Lines != 0) {
            lines += step.Lines;
            lastBreakBlock = o;
        }
        p += step.In;
        o += step.Out;
    }
    Progress progress;
    progress.In = static_cast<std::size_t>(p - in);
    progress.Out = static_cast<std::size_t>(o - out);
    progress.Lines = lines;
    if (lastBreakBlock != nullptr)
        progress.OutAfterLastBreak = AfterLastLineFeed(out, lastBreakBlock, o);
    return progress;
}

template <class V>
Progress ToUtf8Blocks(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    using T = typename V::T;
    constexpr std::size_t Block = V::Size;
    Progress progress;
    const T lineFeed = V::Splat('\n');
    const T carriageReturn = V::Splat('\r');
    // Reads a block and the byte after it; stops at least a block before the
    // end, so that the packing's wide stores stay within three bytes a byte.
    while (size - progress.In >= 2 * Block) {
        const std::uint8_t* p = in + progress.In;
        std::uint8_t* o = out + progress.Out;
        const T x = V::Load(p);
        const std::uint32_t high = V::Bits(x);
        const T isCr = V::Eq(x, carriageReturn);
        if ((high | V::Bits(isCr)) == 0) {
            V::Store(o, x);
            progress.In += Block;
            progress.Out += Block;
            continue;
        }
        // A CR before LF goes, the LF alone is the line break; a lone CR becomes LF.
        const T pairedCr = V::And(isCr, V::Eq(V::Load(p + 1), lineFeed));
        const T ascii = V::Blend(x, lineFeed, isCr);
        std::size_t made = 0;
        if (high == 0) {
            const std::uint32_t keep = ~V::Bits(pairedCr);
            for (int lane = 0; lane < V::Lanes; ++lane)
                Compress16(V::Lane(ascii, lane), keep >> (16 * lane), o, made);
        } else {
            // ASCII as it is; A0..FF is C2 or C3, then 80 | its low six bits;
            // 80..9F from the tables. Each byte becomes a 32-bit lane of up
            // to three bytes.
            const T isHigh = V::Less(x, V::Splat(0));
            const T row80 = V::Less(x, V::Splat(0xA0));
            T first = V::Blend(ascii,
                               V::Or(V::Splat(0xC0), V::And(V::template ShiftRight16<6>(x), V::Splat(3))),
                               isHigh);
            T second = V::Or(V::Splat(0x80), V::And(x, V::Splat(0x3F)));
            T third = V::Splat(0);
            T length = V::AndNot(pairedCr, V::Sub(V::Splat(1), isHigh));
            if (V::Bits(row80) != 0) {
                const T index = V::And(x, V::Splat(0x1F));
                first = V::Blend(first, Lookup<V, 2>(Row80First.data(), index), row80);
                second = V::Blend(second, Lookup<V, 2>(Row80Second.data(), index), row80);
                third = V::And(row80, Lookup<V, 2>(Row80Third.data(), index));
                length = V::Blend(length, Lookup<V, 2>(Row80Length.data(), index), row80);
            }
            // The four lengths of each 32-bit lane, two bits each.
            alignas(32) std::uint32_t lengths[Block / 4];
            V::Store(reinterpret_cast<std::uint8_t*>(lengths), V::LengthCodes(length));
            const __m128i zero = _mm_setzero_si128();
            for (int lane = 0; lane < V::Lanes; ++lane) {
                const __m128i f = V::Lane(first, lane);
                const __m128i s = V::Lane(second, lane);
                const __m128i t = V::Lane(third, lane);
                const __m128i pairsLow = _mm_unpacklo_epi8(f, s);
                const __m128i pairsHigh = _mm_unpackhi_epi8(f, s);
                const __m128i thirdLow = _mm_unpacklo_epi8(t, zero);
                const __m128i thirdHigh = _mm_unpackhi_epi8(t, zero);
                const std::uint32_t* l = lengths + 4 * lane;
                PackQuad(_mm_unpacklo_epi16(pairsLow, thirdLow), l[0], o, made);
                PackQuad(_mm_unpackhi_epi16(pairsLow, thirdLow), l[1], o, made);
                PackQuad(_mm_unpacklo_epi16(pairsHigh, thirdHigh), l[2], o, made);
                PackQuad(_mm_unpackhi_epi16(pairsHigh, thirdHigh), l[3], o, made);
            }
        }
        progress.In += Block;
        progress.Out += made;
    }
    return progress;
}

} // namespace
} // namespace CodePage::AnsiUtf8Blocks
