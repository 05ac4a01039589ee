#include "Cipher.h"

#include "Salts.h"
#include "Stream.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace Cipher {

SecureBytes WorkText;
SecureBytes KeyText;
std::uint32_t RandState = 0;

namespace {

constexpr std::uint32_t Multiplier = 134775813; // 0x08088405

template <int Rotation>
std::uint32_t HashRol(std::span<const std::uint8_t> bytes)
{
    std::uint32_t h = 0;
    for (std::uint8_t b : bytes)
        h = std::rotl(h, Rotation) + b;
    return h;
}

// The key's seed for one pass, as the stream of that pass starts it.
void SeedPass(int pass) { RandState = KeyStream(KeyText.Bytes()).State(pass); }

} // namespace

std::uint32_t RandNext(std::uint32_t range)
{
    RandState = RandState * Multiplier + 1;
    return static_cast<std::uint32_t>((std::uint64_t{RandState} * range) >> 32);
}

std::uint32_t HashRol7(std::span<const std::uint8_t> bytes) { return HashRol<7>(bytes); }
std::uint32_t HashRol5(std::span<const std::uint8_t> bytes) { return HashRol<5>(bytes); }

void SeedA() { SeedPass(0); }
void SeedB() { SeedPass(1); }
void SeedC() { SeedPass(2); }
void SeedD() { SeedPass(3); }

std::span<const std::uint8_t> Salt(int pass)
{
    switch (pass) {
    case 0: return Salts::A;
    case 1: return Salts::B;
    case 2: return Salts::C;
    default: return Salts::D;
    }
}

void XorWithRandom()
{
    XorStreams({&RandState, 1}, WorkText.Bytes());
}

void SixBitEncode()
{
    SecureBytes out;
    out.ResizeForOverwrite(EncodedLength(WorkText.Size()));
    EncodeSixBit(WorkText.Bytes(), out.Data());
    WorkText = std::move(out);
}

void SixBitDecode()
{
    SecureBytes out;
    out.ResizeForOverwrite(DecodedLength(WorkText.Size()));
    DecodeSixBit(WorkText.Bytes(), out.Data());
    WorkText = std::move(out);
}

void Encrypt()
{
    SeedA(); XorWithRandom();
    SeedB(); XorWithRandom();
    SeedC(); XorWithRandom();
    SeedD(); XorWithRandom();
    SixBitEncode();
}

void Decrypt()
{
    SixBitDecode();
    SeedD(); XorWithRandom();
    SeedC(); XorWithRandom();
    SeedB(); XorWithRandom();
    SeedA(); XorWithRandom();
}

void Release() noexcept
{
    WorkText.Clear();
    KeyText.Clear();
}

} // namespace Cipher
