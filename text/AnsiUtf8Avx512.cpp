// The UTF-8 loops on 512-bit vectors. Compiled with the AVX-512 subset the
// loops need (F, BW, VL, VBMI, VBMI2, with BMI2); only reached when the
// processor reports all of it. Everything here is internal and calls nothing
// inline from elsewhere (builtins only).
#include "text/AnsiUtf8Blocks.h"

#include "text/CodePage1252.h"

#include <array>

#include <immintrin.h>

namespace CodePage::AnsiUtf8Blocks {

namespace {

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
            table[b] = (0xE0 | (ch >> 12)) | ((0x80 | ((ch >> 6) & 0x3F)) << 8) | ((0x80 | (ch & 0x3F)) << 16)
                       | (3u << 24);
    }
    return table;
}

alignas(64) constexpr std::array<std::uint32_t, 256> Utf8Words = MakeUtf8Words();
static_assert(Utf8Words[0xE9] == (0xC3u | 0xA9u << 8 | 2u << 24));
static_assert(Utf8Words[0x80] == (0xE2u | 0x82u << 8 | 0xACu << 16 | 3u << 24));

alignas(64) constexpr std::array<std::uint8_t, 64> AfterC5 = MakeLastByteTable(0x140);
alignas(64) constexpr std::array<std::uint8_t, 64> AfterE280 = MakeLastByteTable(0x2000);
static_assert(AfterC5[0x13] == 0x9C && AfterC5[0x00] == 0);        // œ
static_assert(AfterE280[0x19] == 0x92 && AfterE280[0x26] == 0x85); // ’ …

// Byte i of a vector moved to place i + 1.
constexpr std::array<std::uint8_t, 64> MakeShiftByOne()
{
    std::array<std::uint8_t, 64> index{};
    for (int i = 1; i < 64; ++i)
        index[i] = static_cast<std::uint8_t>(i - 1);
    return index;
}

alignas(64) constexpr std::array<std::uint8_t, 64> ShiftByOne = MakeShiftByOne();

// Two places for each of bytes 32h .. 32h + 31 of a block: a CR (index 64,
// from a vector of CRs), then the byte itself.
constexpr std::array<std::array<std::uint8_t, 64>, 2> MakeCarriageReturnHalves()
{
    std::array<std::array<std::uint8_t, 64>, 2> table{};
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 32; ++i) {
            table[h][2 * i] = 64;
            table[h][2 * i + 1] = static_cast<std::uint8_t>(32 * h + i);
        }
    return table;
}

alignas(64) constexpr std::array<std::array<std::uint8_t, 64>, 2> CarriageReturnHalves = MakeCarriageReturnHalves();

// Each byte of a part of a block (64 / Parts bytes) in Places places in a
// row: byte (64 / Parts) * part + i / Places at place i.
template <int Parts, int Places>
constexpr std::array<std::array<std::uint8_t, 64>, Parts> MakeRepeated()
{
    std::array<std::array<std::uint8_t, 64>, Parts> table{};
    for (int part = 0; part < Parts; ++part)
        for (int i = 0; i < 64 / Parts * Places; ++i)
            table[part][i] = static_cast<std::uint8_t>(64 / Parts * part + i / Places);
    return table;
}

// For each of those places, the flag of its byte that takes it.
template <int Parts, int Places>
constexpr std::array<std::uint8_t, 64> MakeTaken(const std::array<std::uint8_t, Places>& flags)
{
    std::array<std::uint8_t, 64> table{};
    for (int i = 0; i < 64 / Parts * Places; ++i)
        table[i] = flags[i % Places];
    return table;
}

// A byte's flags: it grows a CR before it, it stays.
constexpr std::uint8_t GrowsFlag = 0x40;
constexpr std::uint8_t StaysFlag = 0x80;

// Byte 32h + i of a block in places 2i and 2i + 1, its CR's and its own: the
// first is taken when it grows, the second when it stays.
alignas(64) constexpr std::array<std::array<std::uint8_t, 64>, 2> DoubledHalves = MakeRepeated<2, 2>();
alignas(64) constexpr std::array<std::uint8_t, 64> TakenFlags = MakeTaken<2, 2>({GrowsFlag, StaysFlag});
static_assert(DoubledHalves[1][63] == 63 && TakenFlags[0] == GrowsFlag && TakenFlags[63] == StaysFlag);

// What packing a block with its CRs needs, held by the caller: made afresh
// for each block, these would cost broadcasts and loads on the port that
// shuffles.
struct Packing {
    __m512i lineFeed;
    __m512i carriageReturn;
    __m512i grows;
    __m512i stays;
    __m512i takenFlags;
};

// Writes `letters`, the bytes of a block where `keep` is set, as CR LF
// where `grow` is set; returns the number of bytes written (up to 128).
// Without a branch on the line breaks, which most blocks of a text have and
// many don't: each byte gets a place for a CR before it, and half a block
// is packed at a time. Which places are taken is worked out as byte flags
// in vector registers: masks would go through the general registers and
// back, a long wait for each block.
[[gnu::always_inline]] inline std::size_t PackWithCarriageReturns(__m512i letters, __mmask64 keep, __mmask64 grow,
                                                                  const Packing& k, std::uint8_t* o)
{
    // A lone CR stays and gets an LF after it: as LF, it gets a CR before.
    letters = _mm512_mask_mov_epi8(letters, grow, k.lineFeed);
    const __m512i stay = _mm512_maskz_mov_epi8(keep, k.stays);
    const __m512i flags = _mm512_mask_add_epi8(stay, grow, stay, k.grows);
    std::size_t made = 0;
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const __mmask64 taken = _mm512_test_epi8_mask(
            _mm512_permutexvar_epi8(_mm512_load_si512(DoubledHalves[half].data()), flags), k.takenFlags);
        const __m512i places = _mm512_permutex2var_epi8(letters, _mm512_load_si512(CarriageReturnHalves[half].data()),
                                                        k.carriageReturn);
        _mm512_storeu_si512(o + made, _mm512_maskz_compress_epi8(taken, places));
        made += static_cast<std::size_t>(__builtin_popcountll(_cvtmask64_u64(taken)));
    }
    return made;
}

// A block that holds more than ASCII, the letters of C2 and C3 and LF: CR,
// and the code page's characters of C5 (Œ, œ, Š...) and of E2 (E2 80 xx,
// E2 82 AC for €, E2 84 A2 for ™). Returns false when the block holds
// anything else, and the portable loop goes on from there.
[[gnu::noinline]] bool OtherBlock(const std::uint8_t* p, std::uint8_t* o, Step& step)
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
    const __mmask64 isTrail = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, _mm512_set1_epi8(char(0xC0))),
                                                     _mm512_set1_epi8(char(0x80)));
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
    letters = _mm512_mask_permutexvar_epi8(letters, after80, lowBits, _mm512_load_si512(AfterE280.data()));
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
    const Packing packing{_mm512_set1_epi8('\n'), _mm512_set1_epi8('\r'), _mm512_set1_epi8(char(GrowsFlag)),
                          _mm512_set1_epi8(char(StaysFlag)), _mm512_load_si512(TakenFlags.data())};
    step.Out = PackWithCarriageReturns(letters, ~(lead | e2 | middle), grow, packing, o);
    step.Lines = static_cast<std::uint32_t>(__builtin_popcountll(lf | loneCr));
    return true;
}

// A constant that stays in its register: the compiler would otherwise make
// it again from a general register at every use, on the port that compares
// and shuffles, the one the loop has least of.
__m512i Held(char byte)
{
    __m512i v = _mm512_set1_epi8(byte);
    asm("" : "+v"(v));
    return v;
}

__m512i Held(const std::array<std::uint8_t, 64>& table)
{
    __m512i v = _mm512_load_si512(table.data());
    asm("" : "+v"(v));
    return v;
}

// The lead bytes the loop knows, by their low six bits: C2, C3, C5 and E2.
constexpr std::array<std::uint8_t, 64> MakeKnownLeads()
{
    std::array<std::uint8_t, 64> table{};
    for (const int lead : {0xC2, 0xC3, 0xC5, 0xE2})
        table[lead & 0x3F] = 1;
    return table;
}

alignas(64) constexpr std::array<std::uint8_t, 64> KnownLeads = MakeKnownLeads();

// A block's end may cut a character, or a CR before LF: the next block
// finishes it, reading the bytes before it. Where the next block is not
// taken by the fast way, the character or the CR is given back, to be read
// again from its start: its lead and middle bytes were written as nothing,
// and the CR as itself.
inline void BackToCharacterStart(const std::uint8_t* in, const std::uint8_t*& p, std::uint8_t*& o)
{
    if (p == in)
        return;
    if (p[-1] >= 0xC0) {
        p -= 1;
    } else if (p[-2] == 0xE2) {
        p -= 2;
    } else if (p[-1] == '\r' && p[0] == '\n') {
        p -= 1;
        o -= 1;
    }
}

Progress ToAnsi(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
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
    const __m512i knownLeads = Held(KnownLeads);
    const __m512i afterC5Table = Held(AfterC5);
    const __m512i afterE280Table = Held(AfterE280);
    const Packing packing{lineFeed, carriageReturn, Held(char(GrowsFlag)), Held(char(StaysFlag)), Held(TakenFlags)};
    const std::uint8_t* p = in;
    const std::uint8_t* const end = in + size;
    std::uint8_t* o = out;
    std::uint64_t lines = 0;
    const std::uint8_t* lastBreakBlock = nullptr; // what the last block with a line break wrote
    std::uint64_t open = 0;                       // 1 when the last block ended inside a character
    // Two blocks at least remain: the block and the byte after it are read,
    // and a block writes up to 128 bytes.
    while (static_cast<std::size_t>(end - p) >= 2 * Block) {
        __builtin_prefetch(p + Base::PrefetchDistance, 0, 3);
        const __m512i x = _mm512_loadu_si512(p);
        const __mmask64 high = _mm512_movepi8_mask(x);
        const __mmask64 lf = _mm512_cmpeq_epi8_mask(x, lineFeed);
        const __mmask64 cr = _mm512_cmpeq_epi8_mask(x, carriageReturn);
        // A block of 64 bytes is almost never plain in a text with lines and
        // letters, and always in a ciphertext: the branch is well predicted.
        // A character that the last block left open is checked here.
        if ((high | lf | cr | open) == 0) {
            _mm512_storeu_si512(o, x);
            p += Block;
            o += Block;
            continue;
        }
        // Each byte with the one or two before it, and the one after: a
        // character cut by the block's start is finished here. Nothing is
        // read before `in`.
        __m512i previous;
        __m512i second;
        if (p != in) [[likely]] {
            previous = _mm512_loadu_si512(p - 1);
            second = _mm512_loadu_si512(p - 2);
        } else {
            previous = _mm512_maskz_loadu_epi8(~std::uint64_t{1}, p - 1);
            second = _mm512_maskz_loadu_epi8(~std::uint64_t{3}, p - 2);
        }
        const __m512i next = _mm512_loadu_si512(p + 1);

        // What a Western text holds beyond ASCII: the Latin-1 letters (C2
        // A0..BF, and C3 80..BF with 0x40 added), the code page's letters of
        // C5 and its punctuation of E2 80 (quotes, dashes, the ellipsis).
        const __mmask64 lead = _mm512_cmpge_epu8_mask(x, firstLead);
        const __mmask64 trailing = _mm512_cmplt_epi8_mask(x, firstLead);
        const __mmask64 afterLead = _mm512_cmpge_epu8_mask(previous, firstLead);
        const __mmask64 afterC2 = _mm512_cmpeq_epi8_mask(previous, leadC2);
        const __mmask64 afterC3 = _mm512_cmpeq_epi8_mask(previous, leadC3);
        const __mmask64 afterC5 = _mm512_cmpeq_epi8_mask(previous, leadC5);
        const __mmask64 afterE2 = _mm512_cmpeq_epi8_mask(previous, leadE2);
        const __mmask64 third = _mm512_cmpeq_epi8_mask(second, leadE2);
        const __m512i lowBits = _mm512_and_si512(x, lowSix);
        __m512i letters = _mm512_mask_add_epi8(x, afterC3, x, latin1Shift);
        letters = _mm512_mask_permutexvar_epi8(letters, afterC5, lowBits, afterC5Table);
        letters = _mm512_mask_permutexvar_epi8(letters, third, lowBits, afterE280Table);
        const __m512i known = _mm512_permutexvar_epi8(x, knownLeads);
        // The fast way takes a block whose trailing bytes are all those its
        // leads call for, whose leads are all known, and whose characters are
        // all in the code page: C2 80..9F are control characters, E2 82 AC
        // (€) and E2 84 A2 (™) take the other way, and a character the code
        // page lacks came out as 0.
        const __mmask64 wrong = (trailing ^ (afterLead | third)) | _mm512_mask_testn_epi8_mask(lead, known, known)
                                | _mm512_mask_cmplt_epu8_mask(afterC2, x, noControl)
                                | _mm512_mask_cmpneq_epi8_mask(afterE2, x, middle80)
                                | _mm512_mask_testn_epi8_mask(afterC5 | third, letters, letters);
        if (wrong != 0) [[unlikely]] {
            BackToCharacterStart(in, p, o);
            if (!TakeOtherBlock(OtherBlock, p, o, lines, lastBreakBlock))
                return Made(in, p, out, o, lines, lastBreakBlock);
            continue;
        }
        // LF, and a CR without LF, become CR LF; a CR LF pair stays. Each
        // byte gets a place for a CR before it, and half a block is packed
        // at a time, without a branch on the line breaks, which most blocks
        // of a text have and many don't.
        const __mmask64 loneCr = _kandn_mask64(_mm512_cmpeq_epi8_mask(next, lineFeed), cr);
        const __mmask64 grow = _kor_mask64(_kandn_mask64(_mm512_cmpeq_epi8_mask(previous, carriageReturn), lf), loneCr);
        const std::uint64_t breaks = static_cast<std::uint64_t>(
            __builtin_popcountll(_cvtmask64_u64(_kor_mask64(lf, loneCr))));
        lines += breaks;
        lastBreakBlock = breaks != 0 ? o : lastBreakBlock;
        // A lead last, or E2 just before it.
        open = _cvtmask64_u64(_kor_mask64(lead, afterE2)) >> 63;
        // Leads and the middle bytes of E2 80 xx stay out.
        o += PackWithCarriageReturns(letters, _knot_mask64(_kor_mask64(lead, afterE2)), grow, packing, o);
        p += Block;
    }
    BackToCharacterStart(in, p, o);
    return Made(in, p, out, o, lines, lastBreakBlock);
}

// Windows-1252 to UTF-8. Each byte becomes a 16-bit lane of its character's
// one or two bytes, or of the last two of the three of E2 xx xx. Without
// three-byte characters, a block's lanes are packed half a block at a time;
// with them, each character gets three places, E2 first, and a quarter of a
// block is packed at a time.

// The two bytes of the lane of bytes 80..9F, by the byte's low six bits (its
// low five twice): the character's bytes when it has two, the last two when
// it has three, whose first byte is E2.
constexpr std::array<std::uint8_t, 64> MakeRow80(int part)
{
    std::array<std::uint8_t, 64> table{};
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t word = Utf8Words[0x80 + (i & 0x1F)];
        const int shift = (word >> 24) == 3 ? 8 * (part + 1) : 8 * part;
        table[i] = static_cast<std::uint8_t>(word >> shift);
    }
    return table;
}

alignas(64) constexpr std::array<std::uint8_t, 64> Row80Low = MakeRow80(0);
alignas(64) constexpr std::array<std::uint8_t, 64> Row80High = MakeRow80(1);
static_assert(Row80Low[0x00] == 0x82 && Row80High[0x00] == 0xAC);              // € is E2 82 AC
static_assert(Row80Low[0x3C] == 0xC5 && Row80High[0x3C] == 0x93);              // œ is C5 93
static_assert(Utf8Words[0x93] >> 24 == 3 && (Utf8Words[0x93] & 0xFF) == 0xE2); // “

// The loop tells a three-byte character by its lane's first byte, a trail
// byte (bit 6 clear) where a two-byte character has its lead.
constexpr bool Row80TellsLengths()
{
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t word = Utf8Words[0x80 + i];
        const bool three = (word >> 24) == 3;
        if ((three && (word & 0xFF) != 0xE2) || three == ((Row80Low[i] & 0x40) != 0))
            return false;
    }
    return true;
}
static_assert(Row80TellsLengths());

// Lanes of characters 32h .. 32h + 31 of a block: byte i of the low bytes,
// then byte i of the high ones (index 64 + i).
constexpr std::array<std::array<std::uint8_t, 64>, 2> MakeHalves()
{
    std::array<std::array<std::uint8_t, 64>, 2> table{};
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 32; ++i) {
            table[h][2 * i] = static_cast<std::uint8_t>(32 * h + i);
            table[h][2 * i + 1] = static_cast<std::uint8_t>(64 + 32 * h + i);
        }
    return table;
}

alignas(64) constexpr std::array<std::array<std::uint8_t, 64>, 2> Halves = MakeHalves();

// Three places for each of characters 16q .. 16q + 15: one for E2 (from
// anywhere), the low byte, the high byte.
constexpr std::array<std::array<std::uint8_t, 64>, 4> MakeQuarters()
{
    std::array<std::array<std::uint8_t, 64>, 4> table{};
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 16; ++i) {
            table[q][3 * i + 1] = static_cast<std::uint8_t>(16 * q + i);
            table[q][3 * i + 2] = static_cast<std::uint8_t>(64 + 16 * q + i);
        }
    return table;
}

alignas(64) constexpr std::array<std::array<std::uint8_t, 64>, 4> Quarters = MakeQuarters();

// Character 16q + i of a block in places 3i, 3i + 1 and 3i + 2.
alignas(64) constexpr std::array<std::array<std::uint8_t, 64>, 4> TripledQuarters = MakeRepeated<4, 3>();
static_assert(TripledQuarters[3][47] == 63 && TripledQuarters[0][48] == 0);

// A character's flags: it has three bytes (E2 first), its first byte in
// the lane stays (all but the CR of CR LF), it has a second one. The first
// two are the flags of the two places of UTF-8 to Windows-1252, so that
// TakenFlags serves both: there, the first place is the CR's.
constexpr std::uint8_t ThreeFlag = 0x20;
constexpr std::uint8_t FirstFlag = GrowsFlag;
constexpr std::uint8_t SecondFlag = StaysFlag;

// Of a character's three places, the first is taken when it has three
// bytes, the second when its first stays, the third when it has a second.
alignas(64) constexpr std::array<std::uint8_t, 64> TakenOfThree = MakeTaken<4, 3>({ThreeFlag, FirstFlag, SecondFlag});
static_assert(TakenOfThree[47] == SecondFlag && TakenOfThree[48] == 0);
constexpr std::uint64_t FirstOfThree = 0x249249249249; // of three places, for 16 characters

// How many blocks of a stretch took a shorter way, or could have.
struct Ways {
    std::size_t Ascii = 0;
    std::size_t TwoBytes = 0;
};

// Converts `blocks` blocks, reading the byte after each. A block of ASCII
// takes a shorter way when AsciiWay, one without three-byte characters
// when TwoBytesWay.
template <bool AsciiWay, bool TwoBytesWay>
Ways ToUtf8Run(const std::uint8_t* in, std::size_t blocks, std::uint8_t* out, Progress& progress)
{
    constexpr std::size_t Block = 64;
    const __m512i carriageReturn = Held('\r');
    const __m512i lineFeed = Held('\n');
    const __m512i e2 = Held(char(0xE2));
    const __m512i toRow80 = Held(0x60);
    const __m512i firstLead = Held(char(0xC0));
    const __m512i leadBits = Held(3);
    const __m512i trailing = Held(char(0x80));
    const __m512i lowSix = Held(0x3F);
    const __m512i row80Low = Held(Row80Low);
    const __m512i row80High = Held(Row80High);
    const __m512i firstFlag = Held(char(FirstFlag));
    const __m512i secondFlag = Held(char(SecondFlag));
    const __m512i threeFlag = Held(char(ThreeFlag));
    const __m512i takenFlags = Held(TakenFlags);
    const __m512i takenOfThree = Held(TakenOfThree);
    // Local: stores through `o` could change `progress`, for all the compiler knows.
    const std::uint8_t* p = in + progress.In;
    std::uint8_t* o = out + progress.Out;
    Ways ways;
    for (std::size_t block = 0; block < blocks; ++block, p += Block) {
        const __m512i x = _mm512_loadu_si512(p);
        const __m512i next = _mm512_loadu_si512(p + 1);
        const __mmask64 high = _mm512_movepi8_mask(x);
        const __mmask64 cr = _mm512_cmpeq_epi8_mask(x, carriageReturn);
        // A CR before LF goes, the LF alone is the line break; a lone CR becomes LF.
        const __mmask64 pairedCr = _mm512_mask_cmpeq_epi8_mask(cr, next, lineFeed);
        const __m512i ascii = _mm512_mask_mov_epi8(x, cr, lineFeed);
        ways.Ascii += high == 0 ? 1 : 0;
        if (AsciiWay && high == 0) {
            _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(~pairedCr, ascii));
            o += Block - static_cast<std::size_t>(__builtin_popcountll(pairedCr));
            continue;
        }
        // ASCII as it is; A0..FF is C2 or C3, then 80 | its low six bits;
        // 80..9F, which x + 60 takes to E0..FF, from the tables.
        const __mmask64 row80 = high & _mm512_movepi8_mask(_mm512_add_epi8(x, toRow80));
        const __m512i low80 = _mm512_permutexvar_epi8(x, row80Low);
        const __m512i lead = _mm512_or_si512(firstLead, _mm512_and_si512(_mm512_srli_epi16(x, 6), leadBits));
        const __m512i low = _mm512_mask_mov_epi8(_mm512_mask_blend_epi8(high, ascii, lead), row80, low80);
        const __m512i highBytes = _mm512_mask_permutexvar_epi8(_mm512_or_si512(trailing, _mm512_and_si512(x, lowSix)),
                                                               row80, x, row80High);
        const __mmask64 three = row80 & ~_mm512_movepi8_mask(_mm512_add_epi8(low80, low80));
        ways.TwoBytes += three == 0 ? 1 : 0;
        // Which of each character's bytes are written, as flags (the masks
        // would go through the general registers and back).
        const __m512i stays = _mm512_maskz_mov_epi8(_knot_mask64(pairedCr), firstFlag);
        const __m512i flags = _mm512_mask_add_epi8(stays, high, stays, secondFlag);
        std::size_t made = 0;
        if (TwoBytesWay && three == 0) {
#pragma GCC unroll 2
            for (int half = 0; half < 2; ++half) {
                const __m512i lanes = _mm512_permutex2var_epi8(low, _mm512_load_si512(Halves[half].data()), highBytes);
                const __mmask64 keep = _mm512_test_epi8_mask(
                    _mm512_permutexvar_epi8(_mm512_load_si512(DoubledHalves[half].data()), flags), takenFlags);
                _mm512_storeu_si512(o + made, _mm512_maskz_compress_epi8(keep, lanes));
                made += static_cast<std::size_t>(__builtin_popcountll(_cvtmask64_u64(keep)));
            }
        } else {
            const __m512i allFlags = _mm512_mask_add_epi8(flags, three, flags, threeFlag);
#pragma GCC unroll 4
            for (int quarter = 0; quarter < 4; ++quarter) {
                const __m512i places = _mm512_mask_mov_epi8(
                    _mm512_permutex2var_epi8(low, _mm512_load_si512(Quarters[quarter].data()), highBytes), FirstOfThree,
                    e2);
                const __mmask64 keep = _mm512_test_epi8_mask(
                    _mm512_permutexvar_epi8(_mm512_load_si512(TripledQuarters[quarter].data()), allFlags),
                    takenOfThree);
                _mm512_storeu_si512(o + made, _mm512_maskz_compress_epi8(keep, places));
                made += static_cast<std::size_t>(__builtin_popcountll(_cvtmask64_u64(keep)));
            }
        }
        o += made;
    }
    progress.In = static_cast<std::size_t>(p - in);
    progress.Out = static_cast<std::size_t>(o - out);
    return ways;
}

// Reads a block and the byte after it, and writes at most 208 bytes from
// where a block's output starts: stops at least a block before the end.
Progress ToUtf8(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    constexpr std::size_t Block = 64;
    // A shorter way is taken where the text's last stretch shows that most
    // blocks can take it (a mispredicted branch costs more than the work it
    // saves), or that few can (the branch is then well predicted).
    constexpr std::size_t Stretch = 64;
    const auto worth = [](std::size_t ways, std::size_t blocks) { return 3 * ways >= 2 * blocks; };
    bool asciiWay = true;
    bool twoBytesWay = true;
    Progress progress;
    while (size - progress.In >= 2 * Block) {
        const std::size_t left = (size - progress.In) / Block - 1;
        const std::size_t blocks = left < Stretch ? left : Stretch;
        Ways ways;
        if (asciiWay)
            ways = twoBytesWay ? ToUtf8Run<true, true>(in, blocks, out, progress)
                               : ToUtf8Run<true, false>(in, blocks, out, progress);
        else
            ways = twoBytesWay ? ToUtf8Run<false, true>(in, blocks, out, progress)
                               : ToUtf8Run<false, false>(in, blocks, out, progress);
        asciiWay = worth(ways.Ascii, blocks);
        twoBytesWay = worth(ways.TwoBytes, blocks) || 3 * ways.TwoBytes <= blocks;
    }
    return progress;
}

} // namespace

const Table Avx512 = {ToAnsi, ToUtf8};

} // namespace CodePage::AnsiUtf8Blocks
