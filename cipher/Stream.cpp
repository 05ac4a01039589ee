#include "Stream.h"

#include "Cipher.h"
#include "Salts.h"

#include <algorithm>
#include <bit>

namespace Cipher {

namespace {

constexpr std::uint32_t Multiplier = 134775813; // 0x08088405
constexpr std::uint8_t AlphabetStart = 59;      // ';'

// The hash of the key followed directly by the salt.
template <int Rotation>
std::uint32_t HashRol(std::uint32_t h, std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t b : bytes)
        h = std::rotl(h, Rotation) + b;
    return h;
}

} // namespace

void XorStreams(std::span<std::uint32_t> states, std::span<std::uint8_t> data)
{
    for (std::uint32_t& state : states) {
        for (std::uint8_t& b : data) {
            state = state * Multiplier + 1;
            b ^= static_cast<std::uint8_t>(state >> 24);
        }
    }
}

KeyStream::KeyStream(std::span<const std::uint8_t> key)
{
    state_[0] = HashRol<7>(HashRol<7>(0, key), Salts::A);
    state_[1] = HashRol<5>(HashRol<5>(0, key), Salts::B);
    state_[2] = HashRol<7>(HashRol<7>(0, key), Salts::C);
    state_[3] = HashRol<5>(HashRol<5>(0, key), Salts::D);
}

void EncodeSixBit(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    const std::size_t n = in.size();
    unsigned high = 0;
    for (std::size_t j = 1; j <= n; ++j) {
        const std::uint8_t b = in[j - 1];
        *out++ = static_cast<std::uint8_t>(AlphabetStart + (b & 63));
        switch (j % 3) {
        case 1: high |= (b >> 6) << 4; break;
        case 2: high |= (b >> 6) << 2; break;
        default:
            high |= b >> 6;
            *out++ = static_cast<std::uint8_t>(AlphabetStart + high);
            high = 0;
        }
    }
    if (n % 3 != 0)
        *out = static_cast<std::uint8_t>(AlphabetStart + high);
}

void DecodeSixBit(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    const std::size_t length = in.size();
    const std::size_t m = DecodedLength(length);
    std::size_t cursor = 0;
    std::size_t k = 0; // 1-based position of the current high character
    int a = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const int c = in[cursor++];
        int h;
        switch (i % 3) {
        case 1:
            k = std::min(k + 4, length);
            a = int{in[k - 1]} - AlphabetStart;
            h = (a / 16) & 3; // the division truncates toward zero
            break;
        case 2:
            h = (a / 4) & 3;
            break;
        default:
            h = a & 3;
            ++cursor; // past the group's high character
        }
        out[i - 1] = static_cast<std::uint8_t>(((c - AlphabetStart) & 255) | (h << 6));
    }
}

} // namespace Cipher
