#pragma once

#include <cstddef>

// How far ahead of its reads a byte loop asks for its input
// (__builtin_prefetch). The processor fetches ahead of a run of reads on its
// own, but only within a page of memory: across the pages of a large
// buffer, which lie anywhere, a loop would wait at the start of every page.
namespace Base {

inline constexpr std::size_t PrefetchDistance = 2048;
// What one request brings in.
inline constexpr std::size_t CacheLine = 64;

} // namespace Base
