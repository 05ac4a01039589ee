// The stray-byte count 32 bytes at a time, for processors with AVX2. Built
// with -mavx2; called only where the processor has it.
#include "TextCheckLoops.h"

#include <immintrin.h>

#include <bit>

namespace App::TextCheckLoops {

Counts CountAvx2(const std::uint8_t* data, std::size_t size)
{
    Counts counts;
    const __m256i below = _mm256_set1_epi8(0x1F);
    const auto equal = [](__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); };
    __m256i zero = _mm256_setzero_si256();
    for (; counts.Done + 32 <= size; counts.Done += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + counts.Done));
        // Below 0x20 (unsigned): the minimum with 0x1F is the byte itself.
        const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, below), v);
        const __m256i allowed = _mm256_or_si256(_mm256_or_si256(equal(v, '\t'), equal(v, '\n')), equal(v, '\r'));
        __m256i stray = _mm256_andnot_si256(allowed, control);
        stray = _mm256_or_si256(stray, _mm256_or_si256(equal(v, 0x7F), equal(v, static_cast<char>(0x81))));
        stray = _mm256_or_si256(stray, _mm256_or_si256(equal(v, static_cast<char>(0x8D)),
                                                       equal(v, static_cast<char>(0x8F))));
        stray = _mm256_or_si256(stray, _mm256_or_si256(equal(v, static_cast<char>(0x90)),
                                                       equal(v, static_cast<char>(0x9D))));
        counts.Stray += static_cast<std::uint64_t>(
            std::popcount(static_cast<std::uint32_t>(_mm256_movemask_epi8(stray))));
        zero = _mm256_or_si256(zero, _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    }
    counts.Zero = _mm256_movemask_epi8(zero) != 0;
    return counts;
}

} // namespace App::TextCheckLoops
