#include "TextCheck.h"

#include <array>

namespace App {

namespace {

// Per byte value: bit 0 a stray byte, bit 1 the zero byte. One look-up a
// byte keeps pace with a streamed decryption, where the comparisons don't.
constexpr std::uint8_t Stray = 1;
constexpr std::uint8_t Zero = 2;
constexpr std::array<std::uint8_t, 256> Kinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (std::size_t b = 0; b < kinds.size(); ++b)
        kinds[b] = static_cast<std::uint8_t>((IsStrayByte(static_cast<std::uint8_t>(b)) ? Stray : 0)
                                             | (b == 0 ? Zero : 0));
    return kinds;
}();
static_assert(Kinds[0] == (Stray | Zero) && Kinds['\t'] == 0 && Kinds['\n'] == 0 && Kinds['\r'] == 0
              && Kinds[0x1B] == Stray && Kinds[0x81] == Stray && Kinds['a'] == 0 && Kinds[0xE9] == 0);

} // namespace

bool LooksLikeText(std::span<const std::uint8_t> bytes)
{
    TextTally tally;
    tally.Add(bytes);
    return tally.LooksLikeText();
}

void TextTally::Add(std::span<const std::uint8_t> bytes)
{
    // No early exit on a zero byte: the count goes on without a branch.
    std::uint64_t stray = 0;
    unsigned seen = 0;
    for (const std::uint8_t b : bytes) {
        const unsigned kind = Kinds[b];
        stray += kind & Stray;
        seen |= kind;
    }
    zero_ = zero_ || (seen & Zero) != 0;
    stray_ += stray;
    size_ += bytes.size();
}

bool TextTally::LooksLikeText() const
{
    return !zero_ && (stray_ == 0 || stray_ * StrayByteRatio < size_);
}

} // namespace App
