#include "TextCheck.h"

namespace App {

bool LooksLikeText(std::span<const std::uint8_t> bytes)
{
    TextTally tally;
    tally.Add(bytes);
    return tally.LooksLikeText();
}

void TextTally::Add(std::span<const std::uint8_t> bytes)
{
    // No early exit: this is the hot path of a streamed decryption, and a
    // branch-free count keeps pace with it.
    std::uint64_t stray = 0;
    bool zero = false;
    for (const std::uint8_t b : bytes) {
        zero |= b == 0;
        stray += IsStrayByte(b) ? 1 : 0;
    }
    zero_ = zero_ || zero;
    stray_ += stray;
    size_ += bytes.size();
}

bool TextTally::LooksLikeText() const
{
    return !zero_ && (stray_ == 0 || stray_ * StrayByteRatio < size_);
}

} // namespace App
