// The stray-byte count 32 bytes at a time, for processors with AVX2. Built
// with -mavx2; called only where the processor has it. Everything here is
// internal and calls nothing inline from elsewhere: a copy compiled here
// could serve other callers.
#include "app/TextCheckLoops.h"

#include <immintrin.h>

namespace App::TextCheckLoops {
namespace {

Counts Count(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t Block = 32;
    // A byte counter overflows after 255 blocks.
    constexpr std::size_t Round = 255;
    const __m256i byHigh = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Kinds.ByHigh.data())));
    const __m256i byLow = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Kinds.ByLow.data())));
    const __m256i lowFour = _mm256_set1_epi8(0x0F);
    const __m256i one = _mm256_set1_epi8(1);
    Counts counts;
    __m256i seen = _mm256_setzero_si256();
    while (size - counts.Done >= Block) {
        const std::size_t left = (size - counts.Done) / Block;
        const std::size_t blocks = left < Round ? left : Round;
        __m256i stray = _mm256_setzero_si256();
        for (std::size_t i = 0; i < blocks; ++i, counts.Done += Block) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + counts.Done));
            const __m256i kind = _mm256_and_si256(
                _mm256_shuffle_epi8(byHigh, _mm256_and_si256(_mm256_srli_epi16(x, 4), lowFour)),
                _mm256_shuffle_epi8(byLow, _mm256_and_si256(x, lowFour)));
            stray = _mm256_add_epi8(stray, _mm256_min_epu8(kind, one));
            seen = _mm256_or_si256(seen, kind);
        }
        const __m256i sums = _mm256_sad_epu8(stray, _mm256_setzero_si256());
        counts.Stray += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1)
                                                   + _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    }
    counts.Zero = !_mm256_testz_si256(seen, _mm256_set1_epi8(static_cast<char>(ZeroKind)));
    return counts;
}

} // namespace

const Table Avx2 = {Count};

} // namespace App::TextCheckLoops
