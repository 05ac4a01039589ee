#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Whether a decrypted result looks like a text. Nothing in a ciphertext
// checks the key: a wrong key, or decrypting what was never encrypted, gives
// bytes that are as good as random, and a person deserves to be told before
// the window closes on them.
namespace App {

// Random bytes hold one of these in about one byte in seven; texts almost
// never do: control characters other than tab, CR and LF, and the five bytes
// the code page leaves undefined.
[[nodiscard]] constexpr bool IsStrayByte(std::uint8_t b)
{
    if (b < 0x20)
        return b != '\t' && b != '\r' && b != '\n';
    return b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// At least one byte in this many stray ones, and at least one, marks a
// result as no text.
inline constexpr std::size_t StrayByteRatio = 50;

// False when the bytes hold a zero byte, or when stray bytes make up at least
// one in StrayByteRatio of them.
[[nodiscard]] bool LooksLikeText(std::span<const std::uint8_t> bytes);

// The same rule over bytes that come block by block, without keeping them:
// LooksLikeText() is the verdict on all the bytes added so far. The blocks
// may come in any order, and be counted apart, on two threads for instance,
// then added together.
class TextTally {
public:
    void Add(std::span<const std::uint8_t> bytes);
    TextTally& operator+=(const TextTally& other);
    [[nodiscard]] bool LooksLikeText() const;

private:
    std::uint64_t size_ = 0;
    std::uint64_t stray_ = 0;
    bool zero_ = false;
};

} // namespace App
