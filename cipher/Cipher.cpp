#include "cipher/Cipher.h"

#include "cipher/Kernels.h"
#include "cipher/Lcg.h"
#include "cipher/Salts.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace Cipher {

Base::SecureBytes WorkText;
Base::SecureBytes KeyText;
std::uint32_t RandState = 0;

namespace {

// Continues a hash over more bytes, so the key and its salt need not be
// joined into one string.
template <int Rotation>
std::uint32_t HashRol(std::uint32_t h, std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t b : bytes)
        h = std::rotl(h, Rotation) + b;
    return h;
}

// The passes' seeds for KeyText, in the order the passes run.
struct PassSeeds {
    std::uint32_t state[4];
};

PassSeeds SeedsOfKey(std::initializer_list<int> passes)
{
    PassSeeds seeds{};
    int i = 0;
    for (int pass : passes)
        seeds.state[i++] = PassSeed(KeyText.Bytes(), pass);
    return seeds;
}

// Replaces WorkText by its encoding, the passes' streams XORed in on the
// way. The encoding is built in WorkText's own storage, grown first if it
// lacks room. Pieces are taken from the end: each is copied out, then
// encoded onto where it and the pieces after it were (its characters never
// reach the pieces before it).
void EncodeWorkText(const std::uint32_t* states, std::size_t count)
{
    const std::size_t n = WorkText.Size();
    WorkText.Resize(EncodedLength(n));
    if (n == 0)
        return;
    const Kernels::Table& kernels = Kernels::Active();
    constexpr std::size_t Piece = 3 * 4096; // whole groups; stays in the first-level cache
    std::uint8_t piece[Piece];
    std::uint32_t at[Kernels::MaxStates];
    std::uint8_t* data = WorkText.Data();
    std::size_t end = n;
    std::size_t start = (n - 1) / Piece * Piece;
    for (;;) {
        std::memcpy(piece, data + start, end - start);
        Kernels::Advance(states, count, start, at);
        kernels.encode(at, count, piece, end - start, data + EncodedLength(start));
        if (start == 0)
            break;
        end = start;
        start -= Piece;
    }
    Base::Wipe(piece, sizeof piece);
    Base::Wipe(at, sizeof at);
}

} // namespace

std::uint32_t RandNext(std::uint32_t range)
{
    RandState = Lcg::Step(RandState);
    return static_cast<std::uint32_t>((std::uint64_t{RandState} * range) >> 32);
}

std::uint32_t HashRol7(std::span<const std::uint8_t> bytes) { return HashRol<7>(0, bytes); }
std::uint32_t HashRol5(std::span<const std::uint8_t> bytes) { return HashRol<5>(0, bytes); }

std::span<const std::uint8_t> Salt(int pass)
{
    switch (pass) {
    case 0: return Salts::A;
    case 1: return Salts::B;
    case 2: return Salts::C;
    default: return Salts::D;
    }
}

std::uint32_t PassSeed(std::span<const std::uint8_t> key, int pass)
{
    // Passes A and C hash with a rotation of 7, B and D with 5.
    if (pass % 2 == 0)
        return HashRol<7>(HashRol<7>(0, key), Salt(pass));
    return HashRol<5>(HashRol<5>(0, key), Salt(pass));
}

void SeedA() { RandState = PassSeed(KeyText.Bytes(), 0); }
void SeedB() { RandState = PassSeed(KeyText.Bytes(), 1); }
void SeedC() { RandState = PassSeed(KeyText.Bytes(), 2); }
void SeedD() { RandState = PassSeed(KeyText.Bytes(), 3); }

void XorWithRandom()
{
    const std::size_t n = WorkText.Size();
    if (n == 0)
        return;
    Kernels::Active().xorStreams(&RandState, 1, WorkText.Data(), n);
    RandState = Lcg::JumpOf(n)(RandState);
}

void SixBitEncode() { EncodeWorkText(nullptr, 0); }

// Decodes in place: the bytes are never longer than the characters, and the
// storage past them is wiped when WorkText shrinks.
void SixBitDecode()
{
    const std::size_t length = WorkText.Size();
    const std::size_t m = DecodedLength(length);
    if (m != 0)
        Kernels::Active().decode(nullptr, 0, WorkText.Data(), length, WorkText.Data());
    WorkText.ResizeForOverwrite(m);
}

// The four passes and the encoding in one walk over the text. The passes'
// streams don't depend on the data, so XORing their combination at each
// position is the same as running them one after the other; RandState ends
// where the last pass leaves it.
void Encrypt()
{
    const PassSeeds seeds = SeedsOfKey({0, 1, 2, 3});
    const std::size_t n = WorkText.Size();
    EncodeWorkText(seeds.state, 4);
    RandState = Lcg::JumpOf(n)(seeds.state[3]);
}

void Decrypt()
{
    const PassSeeds seeds = SeedsOfKey({3, 2, 1, 0});
    const std::size_t length = WorkText.Size();
    const std::size_t m = DecodedLength(length);
    if (m != 0)
        Kernels::Active().decode(seeds.state, 4, WorkText.Data(), length, WorkText.Data());
    WorkText.ResizeForOverwrite(m);
    RandState = Lcg::JumpOf(m)(seeds.state[3]);
}

void Release() noexcept
{
    WorkText.Clear();
    KeyText.Clear();
}

} // namespace Cipher
