#pragma once

#include "base/LoopChoice.h"

#include <cstddef>
#include <cstdint>

// The cipher's byte loops, one set per instruction set. Each walks the memory
// once: the XOR streams of up to MaxStates generators are combined into one
// and applied on the way through the encoding or decoding.
//
// `states` holds the generators' states before their first draw for the
// first byte; the loops don't advance them (callers jump them ahead with
// Lcg::JumpOf). Position i of a stream is the top byte of the state after
// i + 1 draws. `count` may be 0: then nothing is XORed.
namespace Cipher::Kernels {

inline constexpr std::size_t MaxStates = 4;

// The first character of the printable encoding's alphabet, ';', and its
// number of characters: ';' to 'z'.
inline constexpr std::uint32_t AlphabetStart = 59;
inline constexpr std::uint8_t AlphabetSize = 64;

struct Table {
    // data[i] ^= the streams' bytes at position i, for i in [0, size).
    void (*xorStreams)(const std::uint32_t* states, std::size_t count, std::uint8_t* data, std::size_t size);
    // out[0 .. EncodedLength(size)) = the encoding of in[i] ^ the streams at
    // position i. `out` does not overlap `in`.
    void (*encode)(const std::uint32_t* states, std::size_t count, const std::uint8_t* in, std::size_t size,
                   std::uint8_t* out);
    // out[0 .. DecodedLength(length)) = the decoding of `in`, each byte ^ the
    // streams at its position. `out` is `in` itself, or before it (each
    // block is read before its bytes are written, no further on), or does
    // not overlap it.
    void (*decode)(const std::uint32_t* states, std::size_t count, const std::uint8_t* in, std::size_t length,
                   std::uint8_t* out);
    // The length of the run of whole blocks at the start of data[0 .. size)
    // that hold only characters of the alphabet: a ciphertext holds nothing
    // else, so cleaning it mostly skips. The caller looks at what follows
    // byte by byte.
    std::size_t (*blocksInAlphabet)(const std::uint8_t* data, std::size_t size);
    // decode over a run of whole blocks at the start of in[0 .. length)
    // that hold only characters of the alphabet, checked as they are
    // decoded, in one walk; returns the run's length, a multiple of 4. The
    // run ends before the first other byte or the end, at most 63 bytes
    // before.
    std::size_t (*decodeInAlphabet)(const std::uint32_t* states, std::size_t count, const std::uint8_t* in,
                                    std::size_t length, std::uint8_t* out);
};

extern const Table Portable;
KORVANOTE_DECLARE_WIDER_VERSIONS(Table);

// The table the cipher uses now.
const Table& Active();

// The portable loops, which the wider ones also use for the bytes after their
// last whole block.
void PortableXor(const std::uint32_t* states, std::size_t count, std::uint8_t* data, std::size_t size);
void PortableEncode(const std::uint32_t* states, std::size_t count, const std::uint8_t* in, std::size_t size,
                    std::uint8_t* out);
void PortableDecode(const std::uint32_t* states, std::size_t count, const std::uint8_t* in, std::size_t length,
                    std::uint8_t* out);

// out[i] = states[i] after `draws` draws, for i in [0, count). `out` may be
// `states` itself.
void Advance(const std::uint32_t* states, std::size_t count, std::uint64_t draws, std::uint32_t* out);

// A table's entry from a loop written for a fixed number of generators, a
// lambda `[]<std::size_t N>(states, args...)`: calls it with N = count,
// counts above MaxStates taking MaxStates. The lambdas are written in
// anonymous namespaces, so each file's instantiations stay its own, compiled
// with that file's instruction set.
template <class Loop, class... Args>
decltype(auto) WithCount(const std::uint32_t* states, std::size_t count, Args... args)
{
    constexpr Loop loop{};
    switch (count) {
    case 0: return loop.template operator()<0>(states, args...);
    case 1: return loop.template operator()<1>(states, args...);
    case 2: return loop.template operator()<2>(states, args...);
    case 3: return loop.template operator()<3>(states, args...);
    default: return loop.template operator()<MaxStates>(states, args...);
    }
}

// A table of the loops xor, encode, decode and decodeInAlphabet, each
// compiled for every count.
template <class Xor, class Encode, class Decode, class DecodeInAlphabet>
constexpr Table TableOf(Xor, Encode, Decode, DecodeInAlphabet,
                        std::size_t (*blocksInAlphabet)(const std::uint8_t*, std::size_t))
{
    return {WithCount<Xor, std::uint8_t*, std::size_t>,
            WithCount<Encode, const std::uint8_t*, std::size_t, std::uint8_t*>,
            WithCount<Decode, const std::uint8_t*, std::size_t, std::uint8_t*>, blocksInAlphabet,
            WithCount<DecodeInAlphabet, const std::uint8_t*, std::size_t, std::uint8_t*>};
}

} // namespace Cipher::Kernels
