#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Building blocks of the cipher for callers that work block by block (the
// command-line tool streams files of any size through them).
namespace Cipher {

// Advances each of `states` by data.size() generator draws and XORs every
// byte of `data` with the top byte of each state after its draw. One state
// gives one XOR pass; several give the passes one after the other, which is
// the same since each pass XORs a stream that does not depend on the data.
void XorStreams(std::span<std::uint32_t> states, std::span<std::uint8_t> data);

// The four generators of a key, seeded as SeedA..SeedD seed them.
class KeyStream {
public:
    explicit KeyStream(std::span<const std::uint8_t> key);
    KeyStream(const KeyStream&) = default;
    KeyStream& operator=(const KeyStream&) = default;
    // The states are as good as the key: wiped when the stream goes.
    ~KeyStream();
    // XORs the next data.size() positions of the four passes into data.
    void Apply(std::span<std::uint8_t> data) { XorStreams(state_, data); }
    // Apply on a copy of `in`, then EncodeSixBit of it into `out`, in one
    // walk; `in` is left unchanged and must not overlap `out`.
    void ApplyThenEncode(std::span<const std::uint8_t> in, std::uint8_t* out);
    // DecodeSixBit of `in` into `out`, then Apply on the decoded bytes, in
    // one walk. `out` may be in.data() itself, or before it in the same
    // buffer.
    void DecodeThenApply(std::span<const std::uint8_t> in, std::uint8_t* out);
    // DecodeThenApply over the characters at the start of `in` up to about
    // the first byte outside the alphabet (Kernels::Table::decodeInAlphabet),
    // checked on the way: returns how many it took, a multiple of 4.
    std::size_t DecodeInAlphabetThenApply(std::span<const std::uint8_t> in, std::uint8_t* out);
    // Moves the four passes `positions` positions on without applying
    // them: the stream of a block that another stream applies.
    void Skip(std::size_t positions);
    std::uint32_t State(int pass) const { return state_[pass]; }

private:
    std::uint32_t state_[4];
};

// The printable encoding of `in` into out[0 .. EncodedLength(in.size())).
// A stream encodes in blocks whose sizes are multiples of 3, except the last.
// `out` must not overlap `in`.
void EncodeSixBit(std::span<const std::uint8_t> in, std::uint8_t* out);

// The decoding of `in` into out[0 .. DecodedLength(in.size())), exactly as
// SixBitDecode does it for any text. A stream decodes in blocks whose sizes
// are multiples of 4, except the last. `out` may be in.data() itself
// (decoding in place); otherwise it must not overlap `in`.
void DecodeSixBit(std::span<const std::uint8_t> in, std::uint8_t* out);

} // namespace Cipher
