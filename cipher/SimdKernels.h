#pragma once

// The byte loops over whole blocks of vector lanes, written once for any
// vector type V (see KernelsSse41.cpp, KernelsAvx2.cpp and
// KernelsAvx512.cpp). Each of those files includes this header and is
// compiled with its instruction set's flags, so everything here has internal
// linkage and calls nothing inline from elsewhere: no function compiled with
// those flags can be picked by the linker for code that runs on a processor
// without them.
//
// The loops are flattened: every helper, down to each vector operation, is
// inlined into them, since a call per vector would cost more than its work.
//
// V gives the lanes' operations. Where its instruction set has a shorter
// sequence for a step, V may bring its own TopBytes, EncodeLanes or
// DecodeLanes, which the loops then use instead of the ones below.

#include "base/Prefetch.h"
#include "cipher/Kernels.h"
#include "cipher/Lcg.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Cipher::Kernels {
namespace {

using Base::CacheLine;
using Base::PrefetchDistance;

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
};

// For V::ShuffleBytes, which moves bytes within each 16 bytes: byte 3 of
// every lane to byte q of the same lane, the other bytes cleared (an index
// with its top bit set gives 0).
template <std::size_t Lanes, std::size_t Q>
constexpr std::array<std::uint32_t, Lanes> TopByteTo = [] {
    std::array<std::uint32_t, Lanes> pattern{};
    for (std::size_t j = 0; j < Lanes; ++j) {
        const auto from = static_cast<std::uint32_t>(4 * (j % 4) + 3);
        pattern[j] = (0x80808080u & ~(0xFFu << 8 * Q)) | from << 8 * Q;
    }
    return pattern;
}();

// The top byte of lane j of x[q] at byte q of lane j; for W = 3 the top byte
// is 0.
template <class V, std::size_t W>
typename V::T TopBytes(const typename V::T (&x)[W])
{
    if constexpr (requires { V::TopBytes(x); }) {
        return V::TopBytes(x);
    } else {
        auto bytes = V::template ShiftRight<24>(x[0]);
        bytes = V::Or(bytes, V::ShuffleBytes(x[1], V::LoadLanes(TopByteTo<V::Lanes, 1>.data())));
        bytes = V::Or(bytes, V::ShuffleBytes(x[2], V::LoadLanes(TopByteTo<V::Lanes, 2>.data())));
        if constexpr (W == 4)
            bytes = V::Or(bytes, V::And(x[3], V::Set1(0xFF000000)));
        return bytes;
    }
}

// N generators, W positions per lane. Next() gives the XOR of their draws for
// the next block: lane j holds the bytes for positions W * j .. W * j + W - 1,
// first in the lowest byte (for W = 3 the top byte is 0). With Stride 2 the
// next block is the one after next (two Streams take turns).
//
// Every position's state is kept from block to block, or, where V says
// so, only the first position's: the others are then a jump away from it,
// which costs the same multiply and add but fewer registers.
template <class V, std::size_t N, std::size_t W, std::size_t Stride = 1>
class Streams {
    using T = typename V::T;
    using L = Layout<V::Lanes, W>;
    static_assert(N > 0 && N <= MaxStates);
    static constexpr std::size_t Kept = V::DerivePositions ? 1 : W;

public:
    explicit Streams(const std::uint32_t* states)
    {
        for (std::size_t p = 0; p < N; ++p) {
            const T seed = V::Set1(states[p]);
#pragma GCC unroll 4
            for (std::size_t q = 0; q < Kept; ++q)
                state_[p][q] = V::Add(V::Mul(seed, V::LoadLanes(L::start.scale[q])), V::LoadLanes(L::start.offset[q]));
        }
    }

    T Next()
    {
        constexpr Lcg::Jump step = Lcg::JumpOf(L::Positions * Stride);
        const T scale = V::Set1(step.scale);
        const T offset = V::Set1(step.offset);
        // The state arrays must live in registers: unroll fully.
        T x[W];
        if constexpr (Kept == W) {
#pragma GCC unroll 4
            for (std::size_t q = 0; q < W; ++q)
                x[q] = XorOf(q);
        } else {
#pragma GCC unroll 4
            for (std::size_t p = 0; p < N; ++p)
#pragma GCC unroll 4
                for (std::size_t q = 0; q < W; ++q) {
                    const T s = q == 0 ? state_[p][0] : Jump(state_[p][0], q);
                    x[q] = p == 0 ? s : V::Xor(x[q], s);
                }
        }
#pragma GCC unroll 4
        for (std::size_t p = 0; p < N; ++p)
#pragma GCC unroll 4
            for (std::size_t q = 0; q < Kept; ++q)
                state_[p][q] = V::Add(V::Mul(state_[p][q], scale), offset);
        return TopBytes<V, W>(x);
    }

private:
    static T Jump(T s, std::size_t draws)
    {
        constexpr Lcg::Jump jumps[] = {Lcg::JumpOf(0), Lcg::JumpOf(1), Lcg::JumpOf(2), Lcg::JumpOf(3)};
        return V::Add(V::Mul(s, V::Set1(jumps[draws].scale)), V::Set1(jumps[draws].offset));
    }

    T XorOf(std::size_t q) const
    {
        if constexpr (N == 1)
            return state_[0][q];
        else if constexpr (N == 2)
            return V::Xor(state_[0][q], state_[1][q]);
        else if constexpr (N == 3)
            return V::Xor3(state_[0][q], state_[1][q], state_[2][q]);
        else
            return V::Xor(V::Xor3(state_[0][q], state_[1][q], state_[2][q]), state_[3][q]);
    }

    T state_[N][Kept];
};

constexpr std::uint32_t AlphabetStarts = AlphabetStart * 0x01010101;

// Lanes of three bytes b1 b2 b3 (top byte 0) to four characters: their low
// six bits, then the high character with the top two bits of b1, b2, b3.
template <class V>
typename V::T EncodeLanes(typename V::T v)
{
    if constexpr (requires { V::EncodeLanes(v); }) {
        return V::EncodeLanes(v);
    } else {
        // Shifted by 22, 12 and 2 bits, the top two bits of b1, b2 and b3
        // reach bits 4-5, 2-3 and 0-1 of the top byte; the stray copies
        // below it are cleared.
        const auto top = V::And(v, V::Set1(0x00C0C0C0));
        auto high = V::Or(V::template ShiftLeft<22>(top), V::template ShiftLeft<12>(top));
        high = V::And(V::Or(high, V::template ShiftLeft<2>(top)), V::Set1(0x3F000000));
        const auto low = V::And(v, V::Set1(0x003F3F3F));
        // No byte exceeds 63 before the addition, so no carry crosses a byte.
        return V::Add(V::Or(low, high), V::Set1(AlphabetStarts));
    }
}

// The top two bits of the three bytes that a high character gives, as six
// bits: first << 4 | second << 2 | third. Its value less the alphabet's start
// is signed and divided with truncation toward zero.
constexpr std::uint32_t HighBitsOf(std::uint32_t highChar)
{
    const int a = static_cast<int>(highChar) - static_cast<int>(AlphabetStart);
    const auto first = static_cast<std::uint32_t>(a / 16) & 3;
    const auto second = static_cast<std::uint32_t>(a / 4) & 3;
    const auto third = static_cast<std::uint32_t>(a) & 3;
    return first << 4 | second << 2 | third;
}

// At or above the alphabet's start, HighBitsOf(c) is the low six bits of
// c - AlphabetStart; below it, truncating instead of flooring adds what this
// table gives, by the low four bits of c - AlphabetStart.
constexpr std::array<std::uint8_t, 16> BelowAlphabetCarry = [] {
    std::array<std::uint8_t, 16> table{};
    for (std::uint32_t c = AlphabetStart - 16; c < AlphabetStart; ++c)
        table[(c - AlphabetStart) & 15] = static_cast<std::uint8_t>((HighBitsOf(c) - (c - AlphabetStart)) & 63);
    return table;
}();

// The carry as DecodeLanes finds it: the top byte plus 0x80 - AlphabetStart,
// saturated, has its top bit set from the alphabet's start on, and its low
// four bits are those of the character less the alphabet's start below it.
constexpr std::uint32_t CarryIndex(std::uint32_t c)
{
    const std::uint32_t sum = c + 0x80 - AlphabetStart;
    return sum > 255 ? 255 : sum;
}

constexpr bool CarryTableHolds()
{
    for (std::uint32_t c = 0; c < 256; ++c) {
        const std::uint32_t index = CarryIndex(c);
        const std::uint32_t carry = (index & 0x80) != 0 ? 0 : BelowAlphabetCarry[index & 15];
        if (((c - AlphabetStart + carry) & 63) != HighBitsOf(c))
            return false;
    }
    return true;
}
static_assert(CarryTableHolds());
static_assert(HighBitsOf(AlphabetStart - 17) == (3 << 4 | 0 << 2 | 3));

// The table BelowAlphabetCarry repeated in every 16 bytes, for
// V::ShuffleBytes.
template <std::size_t Lanes>
constexpr std::array<std::uint32_t, Lanes> CarryLanes = [] {
    std::array<std::uint32_t, Lanes> lanes{};
    for (std::size_t j = 0; j < Lanes; ++j)
        for (std::size_t k = 0; k < 4; ++k)
            lanes[j] |= std::uint32_t{BelowAlphabetCarry[4 * (j % 4) + k]} << 8 * k;
    return lanes;
}();

// Lanes of four characters to three bytes (the top byte left over): each
// low character less the alphabet's start, its top two bits or-ed with those
// the high character gives.
template <class V>
typename V::T DecodeLanes(typename V::T v)
{
    if constexpr (requires { V::DecodeLanes(v); }) {
        return V::DecodeLanes(v);
    } else {
        const auto low = V::SubBytes(v, V::Set1(AlphabetStarts));
        // The carry's index: the low four bits of the top byte less the
        // alphabet's start, with the top bit set (no carry) from the
        // alphabet's start on, and in the lower bytes.
        const auto index = V::AddSaturateBytes(v, V::Set1(0x80808080 - (AlphabetStart << 24)));
        const auto carry = V::ShuffleBytes(V::LoadLanes(CarryLanes<V::Lanes>.data()), index);
        const auto bits = V::And(V::Add(low, carry), V::Set1(0xFF000000));
        // Bits 4-5, 2-3 and 0-1 of the top byte to the top of bytes 0, 1, 2.
        auto high = V::Or(V::template ShiftRight<22>(bits), V::template ShiftRight<12>(bits));
        high = V::And(V::Or(high, V::template ShiftRight<2>(bits)), V::Set1(0x00C0C0C0));
        return V::Or(low, high);
    }
}

template <class V, std::size_t N>
[[gnu::flatten]] void XorBlocks(const std::uint32_t* states, std::uint8_t* data, std::size_t size)
{
    if constexpr (N == 0)
        return;
    else {
        constexpr std::size_t Block = V::Lanes * 4;
        std::size_t i = 0;
        if constexpr (N <= 2) {
            // Each block's states are a multiply and an add away from the
            // last block's: two blocks at a time make two independent chains
            // where one or two generators alone would wait on that latency.
            if (size >= 2 * Block) {
                constexpr Lcg::Jump oneBlock = Lcg::JumpOf(Block);
                std::uint32_t next[N];
                for (std::size_t p = 0; p < N; ++p)
                    next[p] = states[p] * oneBlock.scale + oneBlock.offset;
                Streams<V, N, 4, 2> even(states);
                Streams<V, N, 4, 2> odd(next);
                for (; size - i >= 2 * Block; i += 2 * Block) {
                    V::Store(data + i, V::Xor(V::Load(data + i), even.Next()));
                    V::Store(data + i + Block, V::Xor(V::Load(data + i + Block), odd.Next()));
                }
                if (size - i >= Block) {
                    V::Store(data + i, V::Xor(V::Load(data + i), even.Next()));
                    i += Block;
                }
            }
        }
        if (i == 0 && size >= Block) {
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
}

// The XOR of N generators' draws for each next block, or nothing when N is 0.
template <class V, std::size_t N>
class KeyBytes {
public:
    using T = typename V::T;
    explicit KeyBytes(const std::uint32_t* states)
        : streams_(states)
    {}
    T Next() { return streams_.Next(); }
    static T Apply(T v, T key) { return V::Xor(v, key); }

private:
    Streams<V, N, 3> streams_;
};

template <class V>
class KeyBytes<V, 0> {
public:
    using T = typename V::T;
    explicit KeyBytes(const std::uint32_t*) {}
    T Next() { return T{}; }
    static T Apply(T v, T) { return v; }
};

template <class V, std::size_t N>
[[gnu::flatten]] void EncodeBlocks(const std::uint32_t* states, const std::uint8_t* in, std::size_t size,
                                   std::uint8_t* out)
{
    constexpr std::size_t Block = V::Lanes * 3;
    std::size_t i = 0;
    std::size_t o = 0;
    if (size >= Block) {
        KeyBytes<V, N> key(states);
        for (; size - i >= Block; i += Block, o += V::Lanes * 4) {
            // The key first: GCC then schedules the load later, which
            // measures faster with AVX-512.
            const auto bytes = key.Next();
            __builtin_prefetch(in + i + PrefetchDistance, 0, 3);
            V::Store(out + o, EncodeLanes<V>(key.Apply(V::LoadGroups(in + i), bytes)));
        }
    }
    if (i == size)
        return;
    std::uint32_t rest[MaxStates];
    Advance(states, N, i, rest);
    PortableEncode(rest, N, in + i, size - i, out + o);
}

// Whether any byte of `v` lies outside the alphabet: less its start, every
// character of the alphabet is at most 63.
template <class V>
bool AnyOutsideAlphabet(typename V::T v)
{
    return V::AnyByteAbove(v, AlphabetSize - 1);
}

template <class V>
typename V::T LessAlphabetStart(typename V::T v)
{
    return V::SubBytes(v, V::Set1(AlphabetStarts));
}

// Decodes whole blocks from the start, and returns the characters taken.
// With StopOutside, stops before a block that holds a byte outside the
// alphabet.
template <class V, std::size_t N, bool StopOutside>
[[gnu::flatten]] std::size_t DecodeWholeBlocks(const std::uint32_t* states, const std::uint8_t* in, std::size_t length,
                                               std::uint8_t* out)
{
    constexpr std::size_t Block = V::Lanes * 4;
    std::size_t i = 0;
    std::size_t o = 0;
    // A block is read whole before its bytes are written, and they land no
    // later than where it was read: decoding in place is safe.
    if (length >= Block) {
        KeyBytes<V, N> key(states);
        for (; length - i >= Block; i += Block, o += V::Lanes * 3) {
            __builtin_prefetch(in + i + PrefetchDistance, 0, 3);
            const auto text = V::Load(in + i);
            if constexpr (StopOutside) {
                if (AnyOutsideAlphabet<V>(LessAlphabetStart<V>(text)))
                    break;
            }
            V::StoreGroups(out + o, key.Apply(DecodeLanes<V>(text), key.Next()));
        }
    }
    return i;
}

template <class V, std::size_t N>
void DecodeBlocks(const std::uint32_t* states, const std::uint8_t* in, std::size_t length, std::uint8_t* out)
{
    const std::size_t i = DecodeWholeBlocks<V, N, false>(states, in, length, out);
    if (i == length)
        return;
    const std::size_t o = i / 4 * 3;
    std::uint32_t rest[MaxStates];
    Advance(states, N, o, rest);
    PortableDecode(rest, N, in + i, length - i, out + o);
}

// Four vectors at a time: one test and branch for all of them (a byte of
// the alphabet less its start has its top two bits clear).
template <class V>
[[gnu::flatten]] std::size_t BlocksInAlphabet(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t Q = sizeof(typename V::T);
    constexpr std::size_t Block = 4 * Q;
    std::size_t i = 0;
    for (; size - i >= Block; i += Block) {
        const std::uint8_t* p = data + i;
        for (std::size_t line = 0; line < Block; line += CacheLine)
            __builtin_prefetch(p + PrefetchDistance + line, 0, 3);
        const auto any = V::Or(
            V::Or(LessAlphabetStart<V>(V::Load(p)), LessAlphabetStart<V>(V::Load(p + Q))),
            V::Or(LessAlphabetStart<V>(V::Load(p + 2 * Q)), LessAlphabetStart<V>(V::Load(p + 3 * Q))));
        if (AnyOutsideAlphabet<V>(any))
            break;
    }
    return i;
}

template <class V>
constexpr Table TableFor()
{
    using Bytes = std::uint8_t*;
    using Input = const std::uint8_t*;
    return TableOf(
        []<std::size_t N>(const std::uint32_t* s, Bytes data, std::size_t size) { XorBlocks<V, N>(s, data, size); },
        []<std::size_t N>(const std::uint32_t* s, Input in, std::size_t size, Bytes out) {
            EncodeBlocks<V, N>(s, in, size, out);
        },
        []<std::size_t N>(const std::uint32_t* s, Input in, std::size_t length, Bytes out) {
            DecodeBlocks<V, N>(s, in, length, out);
        },
        []<std::size_t N>(const std::uint32_t* s, Input in, std::size_t length, Bytes out) {
            return DecodeWholeBlocks<V, N, true>(s, in, length, out);
        },
        BlocksInAlphabet<V>);
}

} // namespace
} // namespace Cipher::Kernels
