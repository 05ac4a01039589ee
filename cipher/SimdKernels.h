#pragma once

// The byte loops over whole blocks of vector lanes, written once for any
// vector type V (see KernelsSse41.cpp and KernelsAvx2.cpp). Each of those
// files includes this header and is compiled with its instruction set's
// flags, so everything here has internal linkage and calls nothing inline
// from elsewhere: no function compiled with those flags can be picked by the
// linker for code that runs on a processor without them.
//
// The loops are flattened: every helper, down to each vector operation, is
// inlined into them, since a call per vector would cost more than its work.

#include "Kernels.h"
#include "Lcg.h"

#include <cstddef>
#include <cstdint>

namespace Cipher::Kernels {
namespace {

// Constants for V's lanes, W stream positions per lane: lane j of the q-th
// vector of a stream holds the state for position W * j + q of the block.
template <std::size_t Lanes, std::size_t W>
struct Layout {
    static constexpr std::size_t Positions = Lanes * W;

    struct Start {
        std::uint32_t scale[W][Lanes];
        std::uint32_t offset[W][Lanes];
    };

    // The jump from the seed to each lane's state: position W * j + q is
    // the state after W * j + q + 1 draws.
    static constexpr Start MakeStart()
    {
        Start s{};
        for (std::size_t q = 0; q < W; ++q)
            for (std::size_t j = 0; j < Lanes; ++j) {
                const Lcg::Jump jump = Lcg::JumpOf(W * j + q + 1);
                s.scale[q][j] = jump.scale;
                s.offset[q][j] = jump.offset;
            }
        return s;
    }

    static constexpr Start start = MakeStart();
    // From one block to the next.
    static constexpr Lcg::Jump step = Lcg::JumpOf(Positions);
};

// N generators, W positions per lane. Next() gives the XOR of their draws for
// the next block: lane j holds the bytes for positions W * j .. W * j + W - 1,
// first in the lowest byte (for W = 3 the top byte is 0).
template <class V, std::size_t N, std::size_t W>
class Streams {
    using T = typename V::T;
    using L = Layout<V::Lanes, W>;

public:
    explicit Streams(const std::uint32_t* states)
    {
        for (std::size_t p = 0; p < N; ++p) {
            const T seed = V::Set1(states[p]);
#pragma GCC unroll 4
            for (std::size_t q = 0; q < W; ++q)
                state_[p][q] = V::Add(V::Mul(seed, V::LoadLanes(L::start.scale[q])),
                                      V::LoadLanes(L::start.offset[q]));
        }
    }

    T Next()
    {
        const T scale = V::Set1(L::step.scale);
        const T offset = V::Set1(L::step.offset);
        // The state arrays must live in registers: unroll fully.
        T x[W];
#pragma GCC unroll 4
        for (std::size_t q = 0; q < W; ++q) {
            x[q] = state_[0][q];
#pragma GCC unroll 4
            for (std::size_t p = 1; p < N; ++p)
                x[q] = V::Xor(x[q], state_[p][q]);
        }
#pragma GCC unroll 4
        for (std::size_t p = 0; p < N; ++p)
#pragma GCC unroll 4
            for (std::size_t q = 0; q < W; ++q)
                state_[p][q] = V::Add(V::Mul(state_[p][q], scale), offset);
        // The top byte of each state, moved to byte q of its lane.
        T bytes = V::template ShiftRight<24>(x[0]);
        bytes = V::Or(bytes, V::And(V::template ShiftRight<16>(x[1]), V::Set1(0x0000FF00)));
        bytes = V::Or(bytes, V::And(V::template ShiftRight<8>(x[2]), V::Set1(0x00FF0000)));
        if constexpr (W == 4)
            bytes = V::Or(bytes, V::And(x[3], V::Set1(0xFF000000)));
        return bytes;
    }

private:
    T state_[N > 0 ? N : 1][W];
};

constexpr std::uint32_t AlphabetStarts = AlphabetStart * 0x01010101;

// Lanes of three bytes b1 b2 b3 (top byte ignored) to four characters: their
// low six bits, then the high character with the top two bits of b1, b2, b3.
template <class V>
typename V::T EncodeLanes(typename V::T v)
{
    const auto low = V::And(v, V::Set1(0x003F3F3F));
    auto high = V::And(V::template ShiftLeft<22>(v), V::Set1(0x30000000));
    high = V::Or(high, V::And(V::template ShiftLeft<12>(v), V::Set1(0x0C000000)));
    high = V::Or(high, V::And(V::template ShiftLeft<2>(v), V::Set1(0x03000000)));
    // No byte exceeds 63 before the addition, so no carry crosses a byte.
    return V::Add(V::Or(low, high), V::Set1(AlphabetStarts));
}

// Lanes of four characters to three bytes (top byte 0). The high character's
// value is signed and divided with truncation toward zero: adding divisor - 1
// to a negative value before the arithmetic shift does that.
template <class V>
typename V::T DecodeLanes(typename V::T v)
{
    const auto low = V::And(V::SubBytes(v, V::Set1(AlphabetStarts)), V::Set1(0x00FFFFFF));
    const auto a = V::Sub(V::template ShiftRight<24>(v), V::Set1(AlphabetStart));
    const auto negative = V::template ShiftRightSigned<31>(a);
    const auto three = V::Set1(3);
    const auto first =
        V::And(V::template ShiftRightSigned<4>(V::Add(a, V::And(negative, V::Set1(15)))), three);
    const auto second =
        V::And(V::template ShiftRightSigned<2>(V::Add(a, V::And(negative, three))), three);
    const auto third = V::And(a, three);
    auto bytes = V::Or(low, V::template ShiftLeft<6>(first));
    bytes = V::Or(bytes, V::template ShiftLeft<14>(second));
    return V::Or(bytes, V::template ShiftLeft<22>(third));
}

template <class V, std::size_t N>
[[gnu::flatten]] void XorBlocks(const std::uint32_t* states, std::uint8_t* data, std::size_t size)
{
    if constexpr (N == 0)
        return;
    constexpr std::size_t Block = V::Lanes * 4;
    std::size_t i = 0;
    if (size >= Block) {
        Streams<V, N, 4> streams(states);
        for (; size - i >= Block; i += Block)
            V::Store(data + i, V::Xor(V::Load(data + i), streams.Next()));
    }
    if (i == size)
        return;
    std::uint32_t rest[MaxStates];
    Advance(states, N, i, rest);
    PortableXor(rest, N, data + i, size - i);
}

template <class V, std::size_t N>
[[gnu::flatten]] void EncodeBlocks(const std::uint32_t* states, const std::uint8_t* in, std::size_t size,
                  std::uint8_t* out)
{
    constexpr std::size_t Block = V::Lanes * 3;
    std::size_t i = 0;
    std::size_t o = 0;
    if (size >= Block) {
        Streams<V, N, 3> streams(states);
        for (; size - i >= Block; i += Block, o += V::Lanes * 4) {
            auto bytes = V::LoadGroups(in + i);
            if constexpr (N > 0)
                bytes = V::Xor(bytes, streams.Next());
            V::Store(out + o, EncodeLanes<V>(bytes));
        }
    }
    if (i == size)
        return;
    std::uint32_t rest[MaxStates];
    Advance(states, N, i, rest);
    PortableEncode(rest, N, in + i, size - i, out + o);
}

template <class V, std::size_t N>
[[gnu::flatten]] void DecodeBlocks(const std::uint32_t* states, const std::uint8_t* in, std::size_t length,
                  std::uint8_t* out)
{
    constexpr std::size_t Block = V::Lanes * 4;
    std::size_t i = 0;
    std::size_t o = 0;
    if (length >= Block) {
        Streams<V, N, 3> streams(states);
        // A block is read whole before its bytes are written, and they land
        // no later than where it was read: decoding in place is safe.
        for (; length - i >= Block; i += Block, o += V::Lanes * 3) {
            auto bytes = DecodeLanes<V>(V::Load(in + i));
            if constexpr (N > 0)
                bytes = V::Xor(bytes, streams.Next());
            V::StoreGroups(out + o, bytes);
        }
    }
    if (i == length)
        return;
    std::uint32_t rest[MaxStates];
    Advance(states, N, o, rest);
    PortableDecode(rest, N, in + i, length - i, out + o);
}

template <class V>
struct XorLoop {
    template <std::size_t N>
    static void Run(const std::uint32_t* states, std::uint8_t* data, std::size_t size)
    {
        XorBlocks<V, N>(states, data, size);
    }
};

template <class V>
struct EncodeLoop {
    template <std::size_t N>
    static void Run(const std::uint32_t* states, const std::uint8_t* in, std::size_t size,
                    std::uint8_t* out)
    {
        EncodeBlocks<V, N>(states, in, size, out);
    }
};

template <class V>
struct DecodeLoop {
    template <std::size_t N>
    static void Run(const std::uint32_t* states, const std::uint8_t* in, std::size_t length,
                    std::uint8_t* out)
    {
        DecodeBlocks<V, N>(states, in, length, out);
    }
};

// Four vectors at a time: one test and branch for all of them.
template <class V>
[[gnu::flatten]] std::size_t BlocksAboveSpace(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t Block = 4 * sizeof(typename V::T);
    const auto space = V::Set1(0x20202020);
    const auto spaceOrBelow = [&](const std::uint8_t* p) {
        const auto x = V::Load(p);
        return V::EqualBytes(V::MinBytes(x, space), x);
    };
    std::size_t i = 0;
    for (; size - i >= Block; i += Block) {
        const std::uint8_t* p = data + i;
        constexpr std::size_t Q = Block / 4;
        const auto any = V::Or(V::Or(spaceOrBelow(p), spaceOrBelow(p + Q)),
                               V::Or(spaceOrBelow(p + 2 * Q), spaceOrBelow(p + 3 * Q)));
        if (V::AnyByteSet(any))
            break;
    }
    return i;
}

template <class V>
constexpr Table TableFor()
{
    return TableOf<XorLoop<V>, EncodeLoop<V>, DecodeLoop<V>>(BlocksAboveSpace<V>);
}

} // namespace
} // namespace Cipher::Kernels
