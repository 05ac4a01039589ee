// The UTF-8 loops on 128-bit vectors. Compiled with -msse4.1; only reached
// when the processor reports SSE4.1.
#include "text/AnsiUtf8Vectors.h"

namespace CodePage::AnsiUtf8Blocks {
namespace {

struct VectorSse41 {
    using T = __m128i;
    static constexpr std::size_t Size = 16;
    static constexpr int Lanes = 1;

    static T Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(std::uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static T Splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static T Eq(T a, T b) { return _mm_cmpeq_epi8(a, b); }
    static T Less(T a, T b) { return _mm_cmpgt_epi8(b, a); } // as signed bytes
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T AndNot(T a, T b) { return _mm_andnot_si128(a, b); } // ~a & b
    static T Add(T a, T b) { return _mm_add_epi8(a, b); }
    static T Sub(T a, T b) { return _mm_sub_epi8(a, b); }
    static T Blend(T a, T b, T mask) { return _mm_blendv_epi8(a, b, mask); }
    static std::uint32_t Bits(T v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
    // Byte i - 1 at place i, 0 at place 0.
    static T Prev(T v) { return _mm_slli_si128(v, 1); }
    static T Table16(const std::uint8_t* table) { return Load(table); }
    static T Shuffle(T table, T index) { return _mm_shuffle_epi8(table, index); }
    template <int N>
    static T ShiftRight16(T v)
    {
        return _mm_srli_epi16(v, N);
    }
    // 0xFF where the bit is set.
    static T FromBits(std::uint32_t bits)
    {
        const T spread = _mm_shuffle_epi8(_mm_set1_epi32(static_cast<int>(bits)),
                                          _mm_set_epi64x(0x0101010101010101, 0));
        const T bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
        return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
    }
    static __m128i Lane(T v, int) { return v; }
    template <int N>
    static T ShiftLeft16(T v)
    {
        return _mm_slli_epi16(v, N);
    }
    // Byte i of a, then byte i of b, for the first half, and for the second.
    static T InterleaveLow(T a, T b) { return _mm_unpacklo_epi8(a, b); }
    static T InterleaveHigh(T a, T b) { return _mm_unpackhi_epi8(a, b); }
    // The first eight bytes of a, then those of b; the last eight.
    static T Low64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
    static T High64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
    // 16 bytes; one lane only.
    static T LoadLanes(const std::uint8_t* low, const std::uint8_t*) { return Load(low); }
    // Byte i is i.
    static T Iota() { return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
};

Progress ToAnsi(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    return ToAnsiBlocks<VectorSse41>(in, size, out);
}

Progress ToUtf8(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    return ToUtf8Blocks<VectorSse41>(in, size, out);
}

} // namespace

const Table Sse41 = {ToAnsi, ToUtf8};

} // namespace CodePage::AnsiUtf8Blocks
