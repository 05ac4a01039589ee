#pragma once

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

struct Table {
    // data[i] ^= the streams' bytes at position i, for i in [0, size).
    void (*xorStreams)(const std::uint32_t* states, std::size_t count, std::uint8_t* data,
                       std::size_t size);
    // out[0 .. EncodedLength(size)) = the encoding of in[i] ^ the streams at
    // position i. `out` does not overlap `in`.
    void (*encode)(const std::uint32_t* states, std::size_t count, const std::uint8_t* in,
                   std::size_t size, std::uint8_t* out);
    // out[0 .. DecodedLength(length)) = the decoding of `in`, each byte ^ the
    // streams at its position. `out` is either `in` itself or does not
    // overlap it.
    void (*decode)(const std::uint32_t* states, std::size_t count, const std::uint8_t* in,
                   std::size_t length, std::uint8_t* out);
};

extern const Table Portable;
#if defined(KORVANOTE_CIPHER_X86)
extern const Table Sse41;
extern const Table Avx2;
#endif

// The table the cipher uses now.
const Table& Active();

// The portable loops, which the wider ones also use for the bytes after their
// last whole block.
void PortableXor(const std::uint32_t* states, std::size_t count, std::uint8_t* data,
                 std::size_t size);
void PortableEncode(const std::uint32_t* states, std::size_t count, const std::uint8_t* in,
                    std::size_t size, std::uint8_t* out);
void PortableDecode(const std::uint32_t* states, std::size_t count, const std::uint8_t* in,
                    std::size_t length, std::uint8_t* out);

// out[i] = states[i] after `draws` draws, for i in [0, count).
void Advance(const std::uint32_t* states, std::size_t count, std::uint64_t draws,
             std::uint32_t* out);

} // namespace Cipher::Kernels
