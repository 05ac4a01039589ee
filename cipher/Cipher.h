#pragma once

#include "base/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The text cipher: four keyed XOR passes from a linear congruential
// generator, then a six-bit printable encoding. The module keeps the working
// text, the key and the generator state; its operations take no arguments and
// transform WorkText in place.
namespace Cipher {

extern Base::SecureBytes WorkText;
extern Base::SecureBytes KeyText;
extern std::uint32_t RandState;

// Advances RandState, then returns the upper 32 bits of RandState * range.
std::uint32_t RandNext(std::uint32_t range);

std::uint32_t HashRol7(std::span<const std::uint8_t> bytes);
std::uint32_t HashRol5(std::span<const std::uint8_t> bytes);

// Each sets RandState to a hash of KeyText followed by its salt.
void SeedA();
void SeedB();
void SeedC();
void SeedD();

// XORs every byte of WorkText with one draw of RandNext(256).
void XorWithRandom();

// Replaces WorkText by its printable encoding, and back.
void SixBitEncode();
void SixBitDecode();

// The two fixed sequences every front end runs.
// Encrypt: SeedA, XorWithRandom, SeedB, XorWithRandom, SeedC, XorWithRandom,
//          SeedD, XorWithRandom, SixBitEncode.
// Decrypt: SixBitDecode, SeedD, XorWithRandom, SeedC, XorWithRandom,
//          SeedB, XorWithRandom, SeedA, XorWithRandom.
// Each runs as one walk over the text and leaves WorkText and RandState
// exactly as those calls one after the other do.
void Encrypt();
void Decrypt();

// Wipes and empties WorkText and KeyText.
void Release() noexcept;

// Lengths of the printable encoding.
constexpr std::size_t EncodedLength(std::size_t bytes) { return bytes + (bytes + 2) / 3; }
constexpr std::size_t DecodedLength(std::size_t chars) { return chars == 0 ? 0 : (chars - 1) - (chars - 1) / 4; }

// The salts of this build, in pass order A, B, C, D.
std::span<const std::uint8_t> Salt(int pass);

// The state SeedA, SeedB, SeedC or SeedD (pass 0 to 3) sets for `key`.
std::uint32_t PassSeed(std::span<const std::uint8_t> key, int pass);

} // namespace Cipher
