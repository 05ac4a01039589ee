#include "cipher/Kernels.h"

#include "base/LoopChoice.h"
#include "base/Words.h"
#include "cipher/Lcg.h"

namespace Cipher::Kernels {

namespace {

namespace Words = Base::Words;

// N generators drawing side by side; Next() is the XOR of their draws.
template <std::size_t N>
class Streams {
public:
    explicit Streams(const std::uint32_t* states)
    {
#pragma GCC unroll 4
        for (std::size_t p = 0; p < N; ++p)
            state_[p] = states[p];
    }

    unsigned Next()
    {
        unsigned k = 0;
#pragma GCC unroll 4
        for (std::size_t p = 0; p < N; ++p) {
            state_[p] = Lcg::Step(state_[p]);
            k ^= state_[p] >> 24;
        }
        return k;
    }

private:
    std::uint32_t state_[N > 0 ? N : 1];
};

template <>
class Streams<0> {
public:
    explicit Streams(const std::uint32_t*) {}
    unsigned Next() { return 0; }
};

template <std::size_t N>
void Xor(const std::uint32_t* states, std::uint8_t* data, std::size_t size)
{
    Streams<N> streams(states);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(data[i] ^ streams.Next());
}

constexpr std::uint8_t Char(unsigned sixBits) { return static_cast<std::uint8_t>(AlphabetStart + sixBits); }

template <std::size_t N>
void Encode(const std::uint32_t* states, const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    Streams<N> streams(states);
    std::size_t i = 0;
    for (; size - i >= 3; i += 3) {
        const unsigned b1 = in[i] ^ streams.Next();
        const unsigned b2 = in[i + 1] ^ streams.Next();
        const unsigned b3 = in[i + 2] ^ streams.Next();
        out[0] = Char(b1 & 63);
        out[1] = Char(b2 & 63);
        out[2] = Char(b3 & 63);
        out[3] = Char((b1 >> 6) << 4 | (b2 >> 6) << 2 | b3 >> 6);
        out += 4;
    }
    // A final group of one or two bytes: their low characters, then the high one.
    if (i == size)
        return;
    const unsigned b1 = in[i] ^ streams.Next();
    out[0] = Char(b1 & 63);
    unsigned high = (b1 >> 6) << 4;
    if (size - i == 2) {
        const unsigned b2 = in[i + 1] ^ streams.Next();
        out[1] = Char(b2 & 63);
        high |= (b2 >> 6) << 2;
    }
    out[size - i] = Char(high);
}

// The byte of a group from its character `c` and its two high bits. A
// character outside the alphabet goes through the same arithmetic.
constexpr unsigned DecodeByte(unsigned c, unsigned highBits) { return ((c - AlphabetStart) & 255) | highBits << 6; }

// The high bits of a group's three bytes, from its high character. The
// value is signed and its divisions truncate toward zero, so characters
// below the alphabet give the two's complement bits of a negative quotient.
struct HighBits {
    unsigned first, second, third;
};

constexpr HighBits SplitHigh(unsigned highChar)
{
    const int a = static_cast<int>(highChar) - static_cast<int>(AlphabetStart);
    return {static_cast<unsigned>(a / 16) & 3, static_cast<unsigned>(a / 4) & 3, static_cast<unsigned>(a) & 3};
}

static_assert(SplitHigh(AlphabetStart - 17).first == 3);
static_assert(SplitHigh(AlphabetStart - 17).second == 0);
static_assert(SplitHigh(AlphabetStart - 17).third == 3);

template <std::size_t N>
void Decode(const std::uint32_t* states, const std::uint8_t* in, std::size_t length, std::uint8_t* out)
{
    Streams<N> streams(states);
    // Every group reads its four characters before it writes its three
    // bytes, which keeps decoding in place correct.
    const std::size_t groups = length / 4;
    for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
        const unsigned c1 = in[0], c2 = in[1], c3 = in[2];
        const HighBits h = SplitHigh(in[3]);
        out[0] = static_cast<std::uint8_t>(DecodeByte(c1, h.first) ^ streams.Next());
        out[1] = static_cast<std::uint8_t>(DecodeByte(c2, h.second) ^ streams.Next());
        out[2] = static_cast<std::uint8_t>(DecodeByte(c3, h.third) ^ streams.Next());
    }
    // Two or three characters left make a final group of one or two bytes
    // whose high character is the last one; a single character left over is
    // never read.
    const std::size_t rest = length % 4;
    if (rest < 2)
        return;
    const unsigned c1 = in[0];
    const unsigned c2 = in[1];
    const HighBits h = SplitHigh(in[rest - 1]);
    out[0] = static_cast<std::uint8_t>(DecodeByte(c1, h.first) ^ streams.Next());
    if (rest == 3)
        out[1] = static_cast<std::uint8_t>(DecodeByte(c2, h.second) ^ streams.Next());
}

std::uint64_t OutsideAlphabet(const std::uint8_t* p) { return Words::BytesOutsideAlphabet(Words::LoadLittle(p)); }

std::size_t BlocksInAlphabet(const std::uint8_t* data, std::size_t size)
{
    std::size_t i = 0;
    for (; size - i >= 32; i += 32)
        if ((OutsideAlphabet(data + i) | OutsideAlphabet(data + i + 8) | OutsideAlphabet(data + i + 16)
             | OutsideAlphabet(data + i + 24))
            != 0)
            break;
    return i;
}

using Bytes = std::uint8_t*;
using Input = const std::uint8_t*;
constexpr auto XorLoop = []<std::size_t N>(const std::uint32_t* s, Bytes data, std::size_t size) {
    Xor<N>(s, data, size);
};
constexpr auto EncodeLoop = []<std::size_t N>(const std::uint32_t* s, Input in, std::size_t size, Bytes out) {
    Encode<N>(s, in, size, out);
};
constexpr auto DecodeLoop = []<std::size_t N>(const std::uint32_t* s, Input in, std::size_t length, Bytes out) {
    Decode<N>(s, in, length, out);
};
constexpr auto DecodeInAlphabetLoop = []<std::size_t N>(const std::uint32_t* s, Input in, std::size_t length,
                                                        Bytes out) {
    const std::size_t run = BlocksInAlphabet(in, length);
    Decode<N>(s, in, run, out);
    return run;
};

} // namespace

void PortableXor(const std::uint32_t* states, std::size_t count, std::uint8_t* data, std::size_t size)
{
    WithCount<decltype(XorLoop)>(states, count, data, size);
}

void PortableEncode(const std::uint32_t* states, std::size_t count, const std::uint8_t* in, std::size_t size,
                    std::uint8_t* out)
{
    WithCount<decltype(EncodeLoop)>(states, count, in, size, out);
}

void PortableDecode(const std::uint32_t* states, std::size_t count, const std::uint8_t* in, std::size_t length,
                    std::uint8_t* out)
{
    WithCount<decltype(DecodeLoop)>(states, count, in, length, out);
}

void Advance(const std::uint32_t* states, std::size_t count, std::uint64_t draws, std::uint32_t* out)
{
    const Lcg::Jump jump = Lcg::JumpOf(draws);
    for (std::size_t p = 0; p < count; ++p)
        out[p] = jump(states[p]);
}

const Table Portable = TableOf(XorLoop, EncodeLoop, DecodeLoop, DecodeInAlphabetLoop, BlocksInAlphabet);

const Table& Active()
{
    static constexpr Base::Versions<Table> Tables = KORVANOTE_VERSIONS(Portable, Sse41, Avx2, Avx512, Simd128);
    return Base::ActiveVersion(Tables);
}

} // namespace Cipher::Kernels
