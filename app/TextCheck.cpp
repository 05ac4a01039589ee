#include "TextCheck.h"

#include "TextCheckLoops.h"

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

constexpr Cipher::Implementation Offered[] = {
#if defined(KORVANOTE_APP_AVX512)
    Cipher::Implementation::Avx512,
#endif
#if defined(KORVANOTE_APP_X86)
    Cipher::Implementation::Avx2,
#endif
    Cipher::Implementation::Portable};

constinit Cipher::ImplementationChoice choice{Offered};

} // namespace

Cipher::ImplementationChoice& TextCheckLoops::Choice()
{
    return choice;
}

bool LooksLikeText(std::span<const std::uint8_t> bytes)
{
    TextTally tally;
    tally.Add(bytes);
    return tally.LooksLikeText();
}

void TextTally::Add(std::span<const std::uint8_t> bytes)
{
    TextCheckLoops::Counts counts;
    switch (choice.Active()) {
#if defined(KORVANOTE_APP_AVX512)
    case Cipher::Implementation::Avx512:
        counts = TextCheckLoops::CountAvx512(bytes.data(), bytes.size());
        break;
#endif
#if defined(KORVANOTE_APP_X86)
    case Cipher::Implementation::Avx2:
        counts = TextCheckLoops::CountAvx2(bytes.data(), bytes.size());
        break;
#endif
    default:
        break;
    }
    // No early exit on a zero byte: the count goes on without a branch.
    std::uint64_t stray = counts.Stray;
    unsigned seen = counts.Zero ? Zero : 0;
    for (const std::uint8_t b : bytes.subspan(counts.Done)) {
        const unsigned kind = Kinds[b];
        stray += kind & Stray;
        seen |= kind;
    }
    zero_ = zero_ || (seen & Zero) != 0;
    stray_ += stray;
    size_ += bytes.size();
}

TextTally& TextTally::operator+=(const TextTally& other)
{
    size_ += other.size_;
    stray_ += other.stray_;
    zero_ = zero_ || other.zero_;
    return *this;
}

bool TextTally::LooksLikeText() const
{
    return !zero_ && (stray_ == 0 || stray_ * StrayByteRatio < size_);
}

} // namespace App
