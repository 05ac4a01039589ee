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

// Real texts hold some stray bytes in sequences a terminal reads, and those
// are not counted: an escape followed by what starts a control sequence
// ("\x1B[" in coloured output), a backspace that overstrikes a character
// with itself or with an underscore ("x\bx", "_\bx", as manual pages are
// printed), a form feed on a line of its own. Each is told by the stray
// byte, the byte before it and the byte after it (-1 where the text starts
// or ends); random bytes make one about once in 13000 bytes.
[[nodiscard]] bool ExcusesStrayByte(int before, std::uint8_t stray, int after);

// False when the bytes hold a zero byte, or when stray bytes not excused
// make up at least one in StrayByteRatio of them.
[[nodiscard]] bool LooksLikeText(std::span<const std::uint8_t> bytes);

// The same rule over bytes that come block by block, without keeping them:
// LooksLikeText() is the verdict on all the bytes added so far. Each Add
// continues the bytes added before; parts of a text may also be counted
// apart, on two threads for instance, then added together in their order
// (a += b when b's bytes follow a's), which looks at the sequences across.
class TextTally {
public:
    void Add(std::span<const std::uint8_t> bytes);
    TextTally& operator+=(const TextTally& other);
    [[nodiscard]] bool LooksLikeText() const;

private:
    // The first and the last two bytes: a sequence across two parts is
    // looked at when they are added together.
    static constexpr std::size_t Edge = 2;
    void Excuse(int before, std::uint8_t stray, int after);

    std::uint64_t size_ = 0;
    std::uint64_t stray_ = 0;
    std::uint64_t excused_ = 0;
    bool zero_ = false;
    std::uint8_t head_[Edge] = {};
    std::uint8_t tail_[Edge] = {};
};

} // namespace App
