#include "app/TextCheck.h"

#include "app/TextCheckLoops.h"
#include "base/LoopChoice.h"
#include "base/Words.h"

#include <algorithm>
#include <array>
#include <string_view>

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

constexpr std::uint8_t Escape = 0x1B;
constexpr std::uint8_t Backspace = 0x08;
constexpr std::uint8_t FormFeed = 0x0C;
// What follows an escape that starts a control sequence (CSI "[", OSC "]")
// or picks a character set ("("): the sequences coloured output and
// typescripts are made of. Each more would let a wrong key through a little
// more often.
constexpr std::string_view EscapeFollowers = "[](";

constexpr bool MayBeExcused(std::uint8_t b) { return b == Escape || b == Backspace || b == FormFeed; }

// The first position from `from` on, before `end`, of a byte that may be
// excused, or `end`: eight bytes at a time, as random bytes hold one in
// about 85.
std::size_t NextMayBeExcused(const std::uint8_t* data, std::size_t from, std::size_t end)
{
    namespace Words = Base::Words;
    std::size_t i = from;
    for (; end - i >= 8; i += 8) {
        const std::uint64_t w = Words::LoadLittle(data + i);
        const std::uint64_t flags = Words::BytesEqual(w, Escape) | Words::BytesEqual(w, Backspace)
                                    | Words::BytesEqual(w, FormFeed);
        if (flags != 0)
            return i + Words::FirstFlagged(flags);
    }
    for (; i < end; ++i)
        if (MayBeExcused(data[i]))
            return i;
    return end;
}

// A character that a backspace may overstrike.
constexpr bool Printed(int b) { return b > ' ' && !IsStrayByte(static_cast<std::uint8_t>(b)); }

} // namespace

const TextCheckLoops::Table& TextCheckLoops::Active()
{
    static constexpr Base::Versions<Table> Tables = KORVANOTE_VERSIONS(Portable, Portable, Avx2, Avx512, Portable);
    return Base::ActiveVersion(Tables);
}

bool ExcusesStrayByte(int before, std::uint8_t stray, int after)
{
    switch (stray) {
    case Escape: return after >= 0 && EscapeFollowers.find(static_cast<char>(after)) != std::string_view::npos;
    case Backspace: return Printed(before) && Printed(after) && (before == after || before == '_' || after == '_');
    case FormFeed:
        // On a line of its own, between pages.
        return (before < 0 || before == '\n') && (after < 0 || after == '\r' || after == '\n');
    default: return false;
    }
}

bool LooksLikeText(std::span<const std::uint8_t> bytes)
{
    TextTally tally;
    tally.Add(bytes);
    return tally.LooksLikeText();
}

void TextTally::Excuse(int before, std::uint8_t stray, int after)
{
    if (ExcusesStrayByte(before, stray, after))
        ++excused_;
}

// A part of its own: its first byte waits to learn the byte before it, its
// last the byte after it.
void TextTally::Add(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    TextTally part;
    const std::size_t n = bytes.size();
    TextCheckLoops::Counts counts;
    if (const auto count = TextCheckLoops::Active().count)
        counts = count(bytes.data(), bytes.size());
    // No early exit on a zero byte: the count goes on without a branch.
    std::uint64_t stray = counts.Stray;
    unsigned seen = counts.Zero ? Zero : 0;
    for (const std::uint8_t b : bytes.subspan(counts.Done)) {
        const unsigned kind = Kinds[b];
        stray += kind & Stray;
        seen |= kind;
    }
    part.zero_ = (seen & Zero) != 0;
    part.stray_ = stray;
    part.size_ = n;
    // Texts mostly hold no stray byte, and then nothing to excuse.
    if (stray != 0 && n > 2)
        for (std::size_t i = NextMayBeExcused(bytes.data(), 1, n - 1); i < n - 1;
             i = NextMayBeExcused(bytes.data(), i + 1, n - 1))
            part.Excuse(bytes[i - 1], bytes[i], bytes[i + 1]);
    part.head_[0] = bytes[0];
    part.head_[1] = n > 1 ? bytes[1] : 0;
    part.tail_[0] = n > 1 ? bytes[n - 2] : 0;
    part.tail_[1] = bytes[n - 1];
    *this += part;
}

TextTally& TextTally::operator+=(const TextTally& other)
{
    if (other.size_ == 0)
        return *this;
    if (size_ == 0)
        return *this = other;
    // This part's last byte learns what follows it, the other's first byte
    // what comes before it (a first byte that is also a part's only one
    // waits on: it stays a first or a last byte).
    if (size_ >= 2)
        Excuse(tail_[0], tail_[1], other.head_[0]);
    if (other.size_ >= 2)
        Excuse(tail_[1], other.head_[0], other.head_[1]);
    if (size_ == 1)
        head_[1] = other.head_[0];
    tail_[0] = other.size_ >= 2 ? other.tail_[0] : tail_[1];
    tail_[1] = other.tail_[1];
    size_ += other.size_;
    stray_ += other.stray_;
    excused_ += other.excused_;
    zero_ = zero_ || other.zero_;
    return *this;
}

bool TextTally::LooksLikeText() const
{
    // The first byte has nothing before it, the last nothing after it.
    std::uint64_t excused = excused_;
    if (size_ == 1)
        excused += ExcusesStrayByte(-1, head_[0], -1) ? 1 : 0;
    if (size_ >= 2)
        excused += (ExcusesStrayByte(-1, head_[0], head_[1]) ? 1 : 0)
                   + (ExcusesStrayByte(tail_[0], tail_[1], -1) ? 1 : 0);
    const std::uint64_t stray = stray_ - std::min(excused, stray_);
    return !zero_ && (stray == 0 || stray * StrayByteRatio < size_);
}

} // namespace App
