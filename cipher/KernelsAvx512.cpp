// The byte loops on 512-bit vectors: sixteen lanes of 32 bits. Compiled with
// the AVX-512 subset that the text loops use as well (F, BW, VL, VBMI, VBMI2;
// the byte permutations come from VBMI); only reached when the processor
// reports all of it.
#include "cipher/SimdKernels.h"

#include <immintrin.h>

#include <array>

namespace Cipher::Kernels {
namespace {

using Bytes64 = std::array<std::uint8_t, 64>;

template <class Place>
constexpr Bytes64 MakeBytes(Place place)
{
    Bytes64 bytes{};
    for (std::size_t i = 0; i < 64; ++i)
        bytes[i] = static_cast<std::uint8_t>(place(i / 4, i % 4));
    return bytes;
}

// Byte k < 3 of lane j from byte 3 * j + k of 48.
constexpr Bytes64 GroupsToLanes = MakeBytes([](std::size_t j, std::size_t k) { return k < 3 ? 3 * j + k : 0; });

// Back: byte 3 * j + k of the first 48 from byte k of lane j.
constexpr Bytes64 LanesToGroups = [] {
    Bytes64 bytes{};
    for (std::size_t i = 0; i < 48; ++i)
        bytes[i] = static_cast<std::uint8_t>(4 * (i / 3) + i % 3);
    return bytes;
}();

// For the multishift (each byte of the result is the 8 bits of its 64-bit
// word from the bit named, around): encoding takes bytes 0 to 2 whole and
// for the top byte bits 22-29 of the lane, the top two bits of b3 then six
// zero bits. Decoding puts bits 28-29, 26-27 and 24-25 of the lane at the
// top of bytes 0, 1, 2.
constexpr Bytes64 EncodeShifts = MakeBytes(
    [](std::size_t j, std::size_t k) { return 32 * (j % 2) + (k < 3 ? 8 * k : 22); });
constexpr Bytes64 DecodeShifts = MakeBytes([](std::size_t j, std::size_t k) { return 32 * (j % 2) + 22 - 2 * k; });

// The character of each six-bit value.
constexpr Bytes64 Alphabet = [] {
    Bytes64 bytes{};
    for (std::size_t i = 0; i < 64; ++i)
        bytes[i] = static_cast<std::uint8_t>(AlphabetStart + i);
    return bytes;
}();

// HighBitsOf for the characters below 64, which include every one below the
// alphabet; from 64 on it is the low six bits of c - AlphabetStart.
constexpr Bytes64 HighBitsBelow64 = [] {
    Bytes64 bytes{};
    for (std::uint32_t c = 0; c < 64; ++c)
        bytes[c] = static_cast<std::uint8_t>(HighBitsOf(c));
    return bytes;
}();

constexpr bool AboveIsLowSixBits()
{
    for (std::uint32_t c = 64; c < 256; ++c)
        if (HighBitsOf(c) != ((c - AlphabetStart) & 63))
            return false;
    return true;
}
static_assert(AboveIsLowSixBits());

constexpr __mmask64 First48 = 0x0000'FFFF'FFFF'FFFF;
constexpr __mmask64 LowThreeOfLanes = 0x7777'7777'7777'7777;
constexpr __mmask64 TopOfLanes = 0x8888'8888'8888'8888;

// Bitwise functions of three vectors for vpternlogd, from the truth tables
// of its operands a = 0xF0, b = 0xCC, c = 0xAA.
constexpr int XorOfThree = 0xF0 ^ 0xCC ^ 0xAA;
constexpr int SelectAByC = (0xF0 & 0xAA) | (0xCC & ~0xAA & 0xFF); // c ? a : b
constexpr int AOrBAndC = 0xF0 | (0xCC & 0xAA);

struct VectorAvx512 {
    using T = __m512i;
    // The 32 registers hold every state of a block.
    static constexpr bool DerivePositions = false;
    static constexpr std::size_t Lanes = 16;

    static T Set1(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
    static T LoadLanes(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
    static T Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static void Store(std::uint8_t* p, T v) { _mm512_storeu_si512(p, v); }
    static T Table(const Bytes64& bytes) { return _mm512_loadu_si512(bytes.data()); }

    // 48 bytes, three to a lane, the top byte of each lane 0. Reads exactly
    // the 48 bytes.
    static T LoadGroups(const std::uint8_t* p)
    {
        return _mm512_maskz_permutexvar_epi8(LowThreeOfLanes, Table(GroupsToLanes),
                                             _mm512_maskz_loadu_epi8(First48, p));
    }

    // The low three bytes of each lane, 48 bytes in all. Writes exactly those.
    static void StoreGroups(std::uint8_t* p, T v)
    {
        _mm512_mask_storeu_epi8(p, First48, _mm512_permutexvar_epi8(Table(LanesToGroups), v));
    }

    static T Mul(T a, T b) { return _mm512_mullo_epi32(a, b); }
    static T Add(T a, T b) { return _mm512_add_epi32(a, b); }
    static T Xor(T a, T b) { return _mm512_xor_si512(a, b); }
    static T Xor3(T a, T b, T c) { return _mm512_ternarylogic_epi32(a, b, c, XorOfThree); }
    static T Or(T a, T b) { return _mm512_or_si512(a, b); }
    static T MinBytes(T a, T b) { return _mm512_min_epu8(a, b); }
    static bool AnyByteAbove(T v, std::uint8_t limit)
    {
        return _mm512_cmpgt_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(limit))) != 0;
    }
    static T SubBytes(T a, T b) { return _mm512_sub_epi8(a, b); }

    // Each double shift moves the lanes up a byte and brings in the top byte
    // of the next vector's lanes.
    static T TopBytes(const T (&x)[3])
    {
        const T bytes = _mm512_shldi_epi32(_mm512_srli_epi32(x[2], 24), x[1], 8);
        return _mm512_shldi_epi32(bytes, x[0], 8);
    }

    static T TopBytes(const T (&x)[4])
    {
        T bytes = _mm512_shldi_epi32(_mm512_srli_epi32(x[3], 24), x[2], 8);
        bytes = _mm512_shldi_epi32(bytes, x[1], 8);
        return _mm512_shldi_epi32(bytes, x[0], 8);
    }

    // The top byte of each lane is 0, so the multishift gives b1, b2, b3 and
    // the top two bits of b3 alone; those of b2 and b1 join them from the
    // shifted lanes. The alphabet's lookup takes the low six bits of each byte.
    static T EncodeLanes(T v)
    {
        T six = _mm512_multishift_epi64_epi8(Table(EncodeShifts), v);
        six = _mm512_ternarylogic_epi32(_mm512_slli_epi32(v, 12), six, Set1(0x0C000000), SelectAByC);
        six = _mm512_ternarylogic_epi32(_mm512_slli_epi32(v, 22), six, Set1(0x30000000), SelectAByC);
        return _mm512_permutexvar_epi8(six, Table(Alphabet));
    }

    // The high character's six bits: looked up below 64, the low six bits of
    // the character less the alphabet's start above. The multishift then
    // puts their three pairs at the top of bytes 0, 1, 2.
    static T DecodeLanes(T v)
    {
        const T low = _mm512_sub_epi8(v, Set1(AlphabetStarts));
        const __mmask64 below64 = _mm512_mask_cmplt_epu8_mask(TopOfLanes, v, _mm512_set1_epi8(64));
        const T bits = _mm512_mask_permutexvar_epi8(low, below64, v, Table(HighBitsBelow64));
        const T high = _mm512_multishift_epi64_epi8(Table(DecodeShifts), bits);
        return _mm512_ternarylogic_epi32(low, high, Set1(0x00C0C0C0), AOrBAndC);
    }
};

} // namespace

const Table Avx512 = TableFor<VectorAvx512>();

} // namespace Cipher::Kernels
