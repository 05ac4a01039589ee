// The stray-byte count 64 bytes at a time. Built with the AVX-512 flags;
// only reached when the processor runs AVX-512. Everything here is internal
// and calls nothing inline from elsewhere (builtins only).
#include "app/TextCheckLoops.h"

#include <immintrin.h>

#include <array>

namespace App::TextCheckLoops {

namespace {

// A look of 16 entries in each 16 bytes of a vector.
constexpr std::array<std::uint8_t, 64> FourTimes(const std::array<std::uint8_t, 16>& table)
{
    std::array<std::uint8_t, 64> wide{};
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = table[i % 16];
    return wide;
}

alignas(64) constexpr std::array<std::uint8_t, 64> ByHigh = FourTimes(Kinds.ByHigh);
alignas(64) constexpr std::array<std::uint8_t, 64> ByLow = FourTimes(Kinds.ByLow);

Counts Count(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t Block = 64;
    const __m512i byHigh = _mm512_load_si512(ByHigh.data());
    const __m512i byLow = _mm512_load_si512(ByLow.data());
    const __m512i lowFour = _mm512_set1_epi8(0x0F);
    Counts counts;
    __m512i seen = _mm512_setzero_si512();
    for (; size - counts.Done >= Block; counts.Done += Block) {
        const __m512i x = _mm512_loadu_si512(data + counts.Done);
        const __m512i high = _mm512_shuffle_epi8(byHigh, _mm512_and_si512(_mm512_srli_epi16(x, 4), lowFour));
        const __m512i low = _mm512_shuffle_epi8(byLow, _mm512_and_si512(x, lowFour));
        counts.Stray += static_cast<std::uint64_t>(__builtin_popcountll(_mm512_test_epi8_mask(high, low)));
        seen = _mm512_or_si512(seen, _mm512_and_si512(high, low));
    }
    counts.Zero = _mm512_test_epi8_mask(seen, _mm512_set1_epi8(static_cast<char>(ZeroKind))) != 0;
    return counts;
}

} // namespace

const Table Avx512 = {Count};

} // namespace App::TextCheckLoops
