// The byte loops on 256-bit vectors: eight lanes of 32 bits. Compiled with
// -mavx2; only reached when the processor reports AVX2.
#include "cipher/SimdKernels.h"

#include <immintrin.h>

namespace Cipher::Kernels {
namespace {

struct VectorAvx2 {
    using T = __m256i;
    // The N * W states of a block would not fit in the 16 registers beside
    // the work: keep one per generator and derive the other positions.
    static constexpr bool DerivePositions = true;
    static constexpr std::size_t Lanes = 8;

    static T Set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    static T LoadLanes(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static T Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(std::uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

    // 24 bytes, three to a lane, the top byte of each lane 0. Reads exactly
    // the 24 bytes.
    static T LoadGroups(const std::uint8_t* p)
    {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
        // Bytes 0..15 to the lower half, bytes 12..23 to the upper half.
        const T halves = _mm256_permutevar8x32_epi32(_mm256_set_m128i(high, low),
                                                     _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
        return _mm256_shuffle_epi8(halves, _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1,
                                                            2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    }

    // The low three bytes of each lane, 24 bytes in all. Writes exactly those.
    static void StoreGroups(std::uint8_t* p, T v)
    {
        const T packed = _mm256_shuffle_epi8(v,
                                             _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                                              1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
        const T joined = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(joined));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(joined, 1));
    }

    static T Mul(T a, T b) { return _mm256_mullo_epi32(a, b); }
    static T Add(T a, T b) { return _mm256_add_epi32(a, b); }
    static T SubBytes(T a, T b) { return _mm256_sub_epi8(a, b); }
    static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
    static T Xor3(T a, T b, T c) { return Xor(Xor(a, b), c); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T MinBytes(T a, T b) { return _mm256_min_epu8(a, b); }
    static bool AnyByteAbove(T v, std::uint8_t limit)
    {
        const T least = MinBytes(v, _mm256_set1_epi8(static_cast<char>(limit)));
        return _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, v)) != -1;
    }
    // pshufb: byte i of the result is byte pattern[i] & 15 of the same 16
    // bytes of v, or 0 where pattern[i] has its top bit set.
    static T ShuffleBytes(T v, T pattern) { return _mm256_shuffle_epi8(v, pattern); }
    static T AddSaturateBytes(T a, T b) { return _mm256_adds_epu8(a, b); }
    template <int Bits>
    static T ShiftLeft(T v)
    {
        return _mm256_slli_epi32(v, Bits);
    }
    template <int Bits>
    static T ShiftRight(T v)
    {
        return _mm256_srli_epi32(v, Bits);
    }
};

} // namespace

const Table Avx2 = TableFor<VectorAvx2>();

} // namespace Cipher::Kernels
