// The UTF-8 loops on 256-bit vectors, two lanes of 16 bytes. Compiled with
// -mavx2; only reached when the processor reports AVX2.
#include "text/AnsiUtf8Vectors.h"

namespace CodePage::AnsiUtf8Blocks {
namespace {

struct VectorAvx2 {
    using T = __m256i;
    static constexpr std::size_t Size = 32;
    static constexpr int Lanes = 2;

    static T Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(std::uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static T Splat(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static T Eq(T a, T b) { return _mm256_cmpeq_epi8(a, b); }
    static T Less(T a, T b) { return _mm256_cmpgt_epi8(b, a); } // as signed bytes
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T AndNot(T a, T b) { return _mm256_andnot_si256(a, b); } // ~a & b
    static T Add(T a, T b) { return _mm256_add_epi8(a, b); }
    static T Sub(T a, T b) { return _mm256_sub_epi8(a, b); }
    static T Blend(T a, T b, T mask) { return _mm256_blendv_epi8(a, b, mask); }
    static std::uint32_t Bits(T v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
    // Byte i - 1 at place i, 0 at place 0, across the two lanes.
    static T Prev(T v) { return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15); }
    static T Table16(const std::uint8_t* table)
    {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
    }
    static T Shuffle(T table, T index) { return _mm256_shuffle_epi8(table, index); }
    template <int N>
    static T ShiftRight16(T v)
    {
        return _mm256_srli_epi16(v, N);
    }
    // 0xFF where the bit is set.
    static T FromBits(std::uint32_t bits)
    {
        const T spread = _mm256_shuffle_epi8(
            _mm256_set1_epi32(static_cast<int>(bits)),
            _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303));
        const T bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
        return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    }
    static __m128i Lane(T v, int lane)
    {
        return lane == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    }
    template <int N>
    static T ShiftLeft16(T v)
    {
        return _mm256_slli_epi16(v, N);
    }
    // Byte i of a, then byte i of b, for the first half of each lane, and
    // for the second.
    static T InterleaveLow(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T InterleaveHigh(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    // The first eight bytes of each lane of a, then those of b; the last eight.
    static T Low64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
    static T High64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
    // Lane 0 from `low`, lane 1 from `high`: 16 bytes each.
    static T LoadLanes(const std::uint8_t* low, const std::uint8_t* high)
    {
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high), reinterpret_cast<const __m128i*>(low));
    }
    // Byte i is i.
    static T Iota()
    {
        return _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                24, 25, 26, 27, 28, 29, 30, 31);
    }
};

Progress ToAnsi(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    return ToAnsiBlocks<VectorAvx2>(in, size, out);
}

Progress ToUtf8(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    return ToUtf8Blocks<VectorAvx2>(in, size, out);
}

} // namespace

const Table Avx2 = {ToAnsi, ToUtf8};

} // namespace CodePage::AnsiUtf8Blocks
