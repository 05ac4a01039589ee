#include "AnsiUtf8Blocks.h"

#include "CodePage1252.h"

#include <array>
#include <bit>

// Only reached when the processor runs AVX-512 with VBMI, VBMI2 and BMI2
// (Cipher::ProcessorRuns checks them once); the target attribute gives these
// functions, and only these, the instructions.
#if defined(KORVANOTE_TEXT_AVX512)

#include <immintrin.h>

namespace CodePage::AnsiUtf8Blocks {

namespace {

#define TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

// UTF-8 of every byte, with its length in the top byte; CR is a lone CR,
// which shows as LF.
constexpr std::array<std::uint32_t, 256> MakeUtf8Words()
{
    std::array<std::uint32_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const char32_t ch = b == '\r' ? U'\n' : ToUnicode(static_cast<std::uint8_t>(b));
        if (ch < 0x80)
            table[b] = ch | (1u << 24);
        else if (ch < 0x800)
            table[b] = (0xC0 | (ch >> 6)) | ((0x80 | (ch & 0x3F)) << 8) | (2u << 24);
        else
            table[b] = (0xE0 | (ch >> 12)) | ((0x80 | ((ch >> 6) & 0x3F)) << 8)
                       | ((0x80 | (ch & 0x3F)) << 16) | (3u << 24);
    }
    return table;
}

alignas(64) constexpr std::array<std::uint32_t, 256> Utf8Words = MakeUtf8Words();
static_assert(Utf8Words[0xE9] == (0xC3u | 0xA9u << 8 | 2u << 24));
static_assert(Utf8Words[0x80] == (0xE2u | 0x82u << 8 | 0xACu << 16 | 3u << 24));

alignas(64) constexpr std::array<std::uint8_t, 64> AfterC5 = MakeLastByteTable(0x140);
alignas(64) constexpr std::array<std::uint8_t, 64> AfterE280 = MakeLastByteTable(0x2000);
static_assert(AfterC5[0x13] == 0x9C && AfterC5[0x00] == 0);           // œ
static_assert(AfterE280[0x19] == 0x92 && AfterE280[0x26] == 0x85);    // ’ …

// Byte i of a vector moved to place i + 1.
constexpr std::array<std::uint8_t, 64> MakeShiftByOne()
{
    std::array<std::uint8_t, 64> index{};
    for (int i = 1; i < 64; ++i)
        index[i] = static_cast<std::uint8_t>(i - 1);
    return index;
}

alignas(64) constexpr std::array<std::uint8_t, 64> ShiftByOne = MakeShiftByOne();

// Writes `letters`, the bytes of a block where `keep` is set, as CR LF
// where `grow` is set; returns the number of bytes written (up to 128).
TARGET std::size_t PackWithCarriageReturns(__m512i letters, __mmask64 keep, __mmask64 grow,
                                           std::uint8_t* o)
{
    // A lone CR stays and gets an LF after it: as LF, it gets a CR before.
    letters = _mm512_mask_mov_epi8(letters, grow, _mm512_set1_epi8('\n'));
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, letters));
    std::size_t added = 0;
    // What follows each line break is written again one further on, with a
    // CR before the break's LF.
    for (__mmask64 rest = grow; rest != 0; rest &= rest - 1) {
        const __mmask64 from = keep & ~((rest & -rest) - 1);
        const std::size_t at = static_cast<std::size_t>(std::popcount(keep & ~from)) + added;
        _mm512_storeu_si512(o + at + 1, _mm512_maskz_compress_epi8(from, letters));
        o[at] = '\r';
        ++added;
    }
    return static_cast<std::size_t>(std::popcount(keep)) + added;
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
// anything else, and the portable loop goes on from there.
TARGET [[gnu::noinline]] bool OtherBlock(const std::uint8_t* p, std::uint8_t* o, Step& step)
{
    const __m512i x = _mm512_loadu_si512(p);
    const __mmask64 high = _mm512_movepi8_mask(x);
    const __mmask64 lf = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'));
    const __mmask64 cr = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r'));
    // Only characters whose bytes are all in the block: the letters of
    // C2 and C3, those of C5 in the code page, and E2 80 xx, E2 82 AC (€)
    // and E2 84 A2 (™).
    const __mmask64 c2 = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(char(0xC2)));
    const __mmask64 c3 = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(char(0xC3)));
    const __mmask64 c5 = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(char(0xC5)));
    const __mmask64 e2 = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(char(0xE2)));
    const __mmask64 lead = c2 | c3 | c5;
    const __mmask64 middle = e2 << 1;
    const __mmask64 third = e2 << 2;
    const __mmask64 trail = high & ~(lead | e2);
    const __mmask64 isTrail = _mm512_cmpeq_epi8_mask(
        _mm512_and_si512(x, _mm512_set1_epi8(char(0xC0))), _mm512_set1_epi8(char(0x80)));
    const __mmask64 atLeastA0 = _mm512_cmpge_epu8_mask(x, _mm512_set1_epi8(char(0xA0)));
    if (((lead | cr) >> 63) != 0 || (e2 >> 62) != 0 || trail != ((lead << 1) | middle | third)
        || (trail & ~isTrail) != 0 || ((c2 << 1) & ~atLeastA0) != 0)
        return false;

    const __m512i lowBits = _mm512_and_si512(x, _mm512_set1_epi8(0x3F));
    const __m512i previous = _mm512_permutexvar_epi8(_mm512_load_si512(ShiftByOne.data()), x);
    const __mmask64 after80 = third & _mm512_cmpeq_epi8_mask(previous, _mm512_set1_epi8(char(0x80)));
    const __mmask64 euro = third & _mm512_cmpeq_epi8_mask(previous, _mm512_set1_epi8(char(0x82)))
                           & _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(char(0xAC)));
    const __mmask64 tradeMark = third & _mm512_cmpeq_epi8_mask(previous, _mm512_set1_epi8(char(0x84)))
                                & _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(char(0xA2)));
    if ((after80 | euro | tradeMark) != third)
        return false;
    __m512i letters = _mm512_mask_add_epi8(x, c3 << 1, x, _mm512_set1_epi8(0x40));
    letters = _mm512_mask_permutexvar_epi8(letters, c5 << 1, lowBits, _mm512_load_si512(AfterC5.data()));
    letters = _mm512_mask_permutexvar_epi8(letters, after80, lowBits,
                                           _mm512_load_si512(AfterE280.data()));
    letters = _mm512_mask_mov_epi8(letters, euro, _mm512_set1_epi8(char(0x80)));
    letters = _mm512_mask_mov_epi8(letters, tradeMark, _mm512_set1_epi8(char(0x99)));
    // A character the code page lacks came out as 0.
    if ((_mm512_testn_epi8_mask(letters, letters) & ((c5 << 1) | after80)) != 0)
        return false;

    // LF, and a CR without LF, become CR LF; a CR LF pair stays.
    const __mmask64 pairedCr = cr & (lf >> 1);
    const __mmask64 loneCr = cr & ~pairedCr;
    const __mmask64 pairedLf = lf & (cr << 1);
    const __mmask64 grow = (lf & ~pairedLf) | loneCr;
    step.In = 64;
    step.Out = PackWithCarriageReturns(letters, ~(lead | e2 | middle), grow, o);
    step.Lines = static_cast<std::uint32_t>(std::popcount(lf | loneCr));
    return true;
}

// A constant that stays in its register: the compiler would otherwise make
// it again from a general register at every use, on the port that compares
// and shuffles, the one the loop has least of.
TARGET __m512i Held(char byte)
{
    __m512i v = _mm512_set1_epi8(byte);
    asm("" : "+v"(v));
    return v;
}

TARGET Progress ToAnsi(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    constexpr std::size_t Block = 64;
    const __m512i lineFeed = Held('\n');
    const __m512i carriageReturn = Held('\r');
    const __m512i leadC2 = Held(char(0xC2));
    const __m512i leadC3 = Held(char(0xC3));
    const __m512i leadC5 = Held(char(0xC5));
    const __m512i leadE2 = Held(char(0xE2));
    const __m512i firstLead = Held(char(0xC0));
    const __m512i middle80 = Held(char(0x80));
    const __m512i lowSix = Held(0x3F);
    const __m512i latin1Shift = Held(0x40);
    const __m512i noControl = Held(char(0xA0));
    const __m512i afterC5Table = _mm512_load_si512(AfterC5.data());
    const __m512i afterE280Table = _mm512_load_si512(AfterE280.data());
    const std::uint8_t* p = in;
    const std::uint8_t* const end = in + size;
    std::uint8_t* o = out;
    std::uint64_t lines = 0;
    const std::uint8_t* lastBreakBlock = nullptr; // what the last block with a line break wrote
    while (static_cast<std::size_t>(end - p) >= Block) {
        const __m512i x = _mm512_loadu_si512(p);
        const __mmask64 high = _mm512_movepi8_mask(x);
        const __mmask64 lf = _mm512_cmpeq_epi8_mask(x, lineFeed);
        const __mmask64 cr = _mm512_cmpeq_epi8_mask(x, carriageReturn);
        // A block of 64 bytes is almost never plain in a text with lines and
        // letters, and always in a ciphertext: the branch is well predicted.
        if ((high | lf | cr) == 0) {
            _mm512_storeu_si512(o, x);
            p += Block;
            o += Block;
            continue;
        }
        // What a Western text holds beyond ASCII: the Latin-1 letters (C2
        // A0..BF, and C3 80..BF with 0x40 added), the code page's letters of
        // C5 and its punctuation of E2 80 (quotes, dashes, the ellipsis).
        const __mmask64 c2 = _mm512_cmpeq_epi8_mask(x, leadC2);
        const __mmask64 c3 = _mm512_cmpeq_epi8_mask(x, leadC3);
        const __mmask64 c5 = _mm512_cmpeq_epi8_mask(x, leadC5);
        const __mmask64 e2 = _mm512_cmpeq_epi8_mask(x, leadE2);
        const __mmask64 trailing = _mm512_cmplt_epi8_mask(x, firstLead);
        const __mmask64 lead = c2 | c3 | c5;
        // A character or a CR that the block's end cuts waits for the next block.
        const unsigned cut = ((e2 >> 62) & 1) ? 2u : static_cast<unsigned>((lead | e2 | cr) >> 63);
        const __mmask64 valid = ~std::uint64_t{0} >> cut;
        const __mmask64 middle = e2 << 1;
        const __mmask64 after80 =
            (middle & _mm512_cmpeq_epi8_mask(x, middle80)) << 1;
        // Every byte of a character is in the block: a lead just before the
        // cut must find its letter there too.
        const __mmask64 expected = ((lead | e2) & valid) << 1 | (e2 & valid) << 2;
        if ((((high & ~(lead | e2 | trailing)) | ((e2 << 2) & ~after80)) & valid)
                == 0
            && (trailing & valid) == expected) {
            const __m512i lowBits = _mm512_and_si512(x, lowSix);
            __m512i letters = _mm512_mask_add_epi8(x, c3 << 1, x, latin1Shift);
            letters = _mm512_mask_permutexvar_epi8(letters, c5 << 1, lowBits,
                                                   afterC5Table);
            letters = _mm512_mask_permutexvar_epi8(letters, after80, lowBits,
                                                   afterE280Table);
            // C2 80..9F are control characters, and a character the code page
            // lacks came out as 0: the portable loop decides.
            if ((_mm512_mask_cmplt_epu8_mask((c2 << 1) & valid, x, noControl)
                 | _mm512_mask_testn_epi8_mask(((c5 << 1) | after80) & valid, letters, letters))
                != 0)
                break;
            const __mmask64 keep = valid & ~(lead | e2 | middle);
            // LF, and a CR without LF, become CR LF; a CR LF pair stays.
            const __mmask64 loneCr = cr & ~(lf >> 1);
            const __mmask64 grow = ((lf & ~(cr << 1)) | loneCr) & valid;
            if (const __mmask64 breaks = (lf | loneCr) & valid; breaks != 0) {
                lines += static_cast<std::uint64_t>(std::popcount(breaks));
                lastBreakBlock = o;
            }
            if (grow == 0) {
                _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, letters));
                o += std::popcount(keep);
            } else {
                o += PackWithCarriageReturns(letters, keep, grow, o);
            }
            // A branch, not arithmetic: the next block's address must not wait
            // for this one's bytes to be classified.
            if (cut != 0) [[unlikely]]
                p += Block - cut;
            else
                p += Block;
            continue;
        }
        Step step;
        if (!OtherBlock(p, o, step))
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
    if (lastBreakBlock != nullptr) {
        // Just after the last LF written, searched back from the end.
        const std::uint8_t* after = o;
        while (after != lastBreakBlock && after[-1] != '\n')
            --after;
        progress.OutAfterLastBreak = static_cast<std::size_t>(after - out);
    }
    return progress;
}

// The UTF-8 of bytes 80..9F, by the byte's low five bits: first, second and
// third byte, and length.
constexpr std::array<std::uint8_t, 64> MakeC1Table(int part)
{
    std::array<std::uint8_t, 64> table{};
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t word = Utf8Words[0x80 + (i & 0x1F)];
        table[i] = static_cast<std::uint8_t>(word >> (8 * part));
    }
    return table;
}

alignas(64) constexpr std::array<std::uint8_t, 64> C1First = MakeC1Table(0);
alignas(64) constexpr std::array<std::uint8_t, 64> C1Second = MakeC1Table(1);
alignas(64) constexpr std::array<std::uint8_t, 64> C1Third = MakeC1Table(2);
alignas(64) constexpr std::array<std::uint8_t, 64> C1Length = MakeC1Table(3);
static_assert(C1First[0] == 0xE2 && C1Second[0] == 0x82 && C1Third[0] == 0xAC && C1Length[0] == 3);
static_assert(C1First[0x1C] == 0xC5 && C1Second[0x1C] == 0x93 && C1Length[0x1C] == 2); // œ

// Packs the characters of bytes 16 * Quarter .. 16 * Quarter + 15 of a
// block: each a 32-bit lane of its bytes, of which the first `length` stay.
template <int Quarter>
TARGET std::size_t PackQuarter(__m512i first, __m512i second, __m512i third, __m512i length,
                               std::uint8_t* out)
{
    const __m512i words = _mm512_or_si512(
        _mm512_or_si512(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(first, Quarter)),
                        _mm512_slli_epi32(
                            _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(second, Quarter)), 8)),
        _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(third, Quarter)), 16));
    const __m512i lengths =
        _mm512_mullo_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(length, Quarter)),
                           _mm512_set1_epi32(0x01010101));
    const std::uint64_t keep = _mm512_cmplt_epu8_mask(_mm512_set1_epi32(0x03020100), lengths);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, words));
    return static_cast<std::size_t>(std::popcount(keep));
}

TARGET Progress ToUtf8(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    constexpr std::size_t Block = 64;
    Progress progress;
    const __m512i carriageReturn = _mm512_set1_epi8('\r');
    const __m512i lineFeed = _mm512_set1_epi8('\n');
    // Reads a block and the byte after it; writes at most 208 bytes. Blocks
    // of ASCII alone take the same way: whether the next one is plain is a
    // coin toss in a Western text, and a mispredicted branch costs more than
    // the work it would save.
    while (size - progress.In >= 2 * Block) {
        const std::uint8_t* p = in + progress.In;
        std::uint8_t* o = out + progress.Out;
        const __m512i x = _mm512_loadu_si512(p);
        const __m512i next = _mm512_loadu_si512(p + 1);
        const __mmask64 high = _mm512_movepi8_mask(x);
        const __mmask64 cr = _mm512_cmpeq_epi8_mask(x, carriageReturn);
        // A CR before LF goes, the LF alone is the line break; a lone CR becomes LF.
        const __mmask64 pairedCr = cr & _mm512_cmpeq_epi8_mask(next, lineFeed);
        const __mmask64 c1 = high & ~_mm512_cmpge_epu8_mask(x, _mm512_set1_epi8(char(0xA0)));
        // ASCII as it is; A0..FF is C2 or C3, then 80 | its low six bits.
        __m512i first = _mm512_mask_blend_epi8(
            high, _mm512_mask_blend_epi8(cr, x, lineFeed),
            _mm512_or_si512(_mm512_set1_epi8(char(0xC0)),
                            _mm512_and_si512(_mm512_srli_epi16(x, 6), _mm512_set1_epi8(3))));
        __m512i second = _mm512_or_si512(_mm512_set1_epi8(char(0x80)),
                                         _mm512_and_si512(x, _mm512_set1_epi8(0x3F)));
        std::size_t made = 0;
        if (c1 == 0) {
            // Up to two bytes each: 16-bit lanes, 32 at a time.
            for (int half = 0; half < 2; ++half) {
                const __m256i f = half == 0 ? _mm512_castsi512_si256(first)
                                            : _mm512_extracti64x4_epi64(first, 1);
                const __m256i s = half == 0 ? _mm512_castsi512_si256(second)
                                            : _mm512_extracti64x4_epi64(second, 1);
                const __m512i words = _mm512_or_si512(
                    _mm512_cvtepu8_epi16(f), _mm512_slli_epi16(_mm512_cvtepu8_epi16(s), 8));
                const std::uint64_t keep =
                    _pdep_u64(~std::uint32_t(pairedCr >> (32 * half)), 0x5555555555555555ull)
                    | _pdep_u64(std::uint32_t(high >> (32 * half)), 0xAAAAAAAAAAAAAAAAull);
                _mm512_storeu_si512(o + made, _mm512_maskz_compress_epi8(keep, words));
                made += static_cast<std::size_t>(std::popcount(keep));
            }
        } else {
            // Bytes 80..9F have two- and three-byte characters: up to three
            // bytes each, in 32-bit lanes, 16 at a time.
            first = _mm512_mask_permutexvar_epi8(first, c1, x, _mm512_load_si512(C1First.data()));
            second =
                _mm512_mask_permutexvar_epi8(second, c1, x, _mm512_load_si512(C1Second.data()));
            const __m512i third =
                _mm512_maskz_permutexvar_epi8(c1, x, _mm512_load_si512(C1Third.data()));
            __m512i length =
                _mm512_mask_blend_epi8(high, _mm512_set1_epi8(1), _mm512_set1_epi8(2));
            length =
                _mm512_mask_permutexvar_epi8(length, c1, x, _mm512_load_si512(C1Length.data()));
            length = _mm512_mask_mov_epi8(length, pairedCr, _mm512_setzero_si512());
            made += PackQuarter<0>(first, second, third, length, o + made);
            made += PackQuarter<1>(first, second, third, length, o + made);
            made += PackQuarter<2>(first, second, third, length, o + made);
            made += PackQuarter<3>(first, second, third, length, o + made);
        }
        progress.In += Block;
        progress.Out += made;
    }
    return progress;
}

#undef TARGET

} // namespace

const Table Avx512 = {ToAnsi, ToUtf8};

} // namespace CodePage::AnsiUtf8Blocks

#endif
