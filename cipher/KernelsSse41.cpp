// The byte loops on 128-bit vectors: four lanes of 32 bits. Compiled with
// -msse4.1 (for the 32-bit multiply); only reached when the processor
// reports SSE4.1.
#include "cipher/SimdKernels.h"

#include <smmintrin.h>

#include <cstring>

namespace Cipher::Kernels {
namespace {

struct VectorSse41 {
    using T = __m128i;
    // Keeping every state measures faster here: without three-operand
    // instructions, deriving the other positions costs register copies.
    static constexpr bool DerivePositions = false;
    static constexpr std::size_t Lanes = 4;

    static T Set1(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
    static T LoadLanes(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static T Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(std::uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

    // 12 bytes, three to a lane, the top byte of each lane 0. Reads exactly
    // the 12 bytes.
    static T LoadGroups(const std::uint8_t* p)
    {
        std::uint32_t last;
        std::memcpy(&last, p + 8, sizeof last);
        const T bytes = _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), static_cast<int>(last),
                                         2);
        return _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    }

    // The low three bytes of each lane, 12 bytes in all. Writes exactly those.
    static void StoreGroups(std::uint8_t* p, T v)
    {
        const T packed = _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
        const auto last = static_cast<std::uint32_t>(_mm_extract_epi32(packed, 2));
        std::memcpy(p + 8, &last, sizeof last);
    }

    static T Mul(T a, T b) { return _mm_mullo_epi32(a, b); }
    static T Add(T a, T b) { return _mm_add_epi32(a, b); }
    static T SubBytes(T a, T b) { return _mm_sub_epi8(a, b); }
    static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
    static T Xor3(T a, T b, T c) { return Xor(Xor(a, b), c); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T MinBytes(T a, T b) { return _mm_min_epu8(a, b); }
    static bool AnyByteAbove(T v, std::uint8_t limit)
    {
        const T least = MinBytes(v, _mm_set1_epi8(static_cast<char>(limit)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(least, v)) != 0xFFFF;
    }
    // pshufb: byte i of the result is byte pattern[i] & 15 of the same 16
    // bytes of v, or 0 where pattern[i] has its top bit set.
    static T ShuffleBytes(T v, T pattern) { return _mm_shuffle_epi8(v, pattern); }
    static T AddSaturateBytes(T a, T b) { return _mm_adds_epu8(a, b); }
    template <int Bits>
    static T ShiftLeft(T v)
    {
        return _mm_slli_epi32(v, Bits);
    }
    template <int Bits>
    static T ShiftRight(T v)
    {
        return _mm_srli_epi32(v, Bits);
    }
};

} // namespace

const Table Sse41 = TableFor<VectorSse41>();

} // namespace Cipher::Kernels
