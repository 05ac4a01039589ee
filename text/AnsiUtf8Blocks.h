#pragma once

#include "base/LoopChoice.h"
#include "base/Prefetch.h"
#include "text/CodePage1252.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Vector loops of the UTF-8 conversion, one table per instruction set. Each
// loop converts whole blocks from the start of `in` for as long as a block
// holds only what it knows, and stops before the first block that holds
// anything else; the portable loop then goes on from there, so results never
// depend on which loop ran. A loop may leave a character or a CR that a
// block's end cuts to the next block; it stops at a character's start.
namespace CodePage::AnsiUtf8Blocks {

struct Progress {
    std::size_t In = 0;  // bytes read
    std::size_t Out = 0; // bytes written
    std::uint64_t Lines = 0;
    std::size_t OutAfterLastBreak = 0; // 0 when no line break was written
};

// UTF-8 to Windows-1252: ASCII, C2 A0..C3 BF, the code page's characters of
// C5 and E2, and line breaks. Reads at most
// `size` bytes; writes within out[0 .. 2 * size), past what it made too.
using ToAnsiLoop = Progress (*)(const std::uint8_t* in, std::size_t size, std::uint8_t* out);
// Windows-1252 to UTF-8, every byte. Stops one to two blocks before the end
// (it looks one byte ahead) and writes within out[0 .. 3 * size).
using ToUtf8Loop = Progress (*)(const std::uint8_t* in, std::size_t size, std::uint8_t* out);

// Windows-1252's byte for the character that a lead byte and a last byte
// make, by the last byte's low six bits, or 0 when it has none: C5 xx (Œ, œ,
// Š...) and E2 80 xx (dashes, quotes, the ellipsis...). The vector loops
// look these up.
constexpr std::array<std::uint8_t, 64> MakeLastByteTable(char32_t base)
{
    std::array<std::uint8_t, 64> table{};
    for (int low = 0; low < 64; ++low)
        if (const auto byte = FromUnicode(base + low))
            table[low] = *byte;
    return table;
}

namespace {

// What one block gave a loop: bytes read and written, and line breaks
// written. (Internal in each file, as everything the vector loops call.)
struct Step {
    std::size_t In = 0;
    std::size_t Out = 0;
    std::uint32_t Lines = 0;
};

// The Progress of a UTF-8 loop that read in[0 .. p) and wrote out[0 .. o),
// `lines` line breaks among it, the last in what it wrote from
// `lastBreakBlock` on (null when none): the output after that break is
// found by searching back from the end.
inline Progress Made(const std::uint8_t* in, const std::uint8_t* p, const std::uint8_t* out, const std::uint8_t* o,
                     std::uint64_t lines, const std::uint8_t* lastBreakBlock)
{
    Progress progress;
    progress.In = static_cast<std::size_t>(p - in);
    progress.Out = static_cast<std::size_t>(o - out);
    progress.Lines = lines;
    if (lastBreakBlock != nullptr) {
        const std::uint8_t* after = o;
        while (after != lastBreakBlock && after[-1] != '\n')
            --after;
        progress.OutAfterLastBreak = static_cast<std::size_t>(after - out);
    }
    return progress;
}

// Converts the block at `p` with `otherBlock`, the loop's way for a block
// that holds more than its fast ways know, and moves past it; false, moving
// nothing, when that block too is left to the portable loop.
template <class OtherBlock>
bool TakeOtherBlock(OtherBlock otherBlock, const std::uint8_t*& p, std::uint8_t*& o, std::uint64_t& lines,
                    const std::uint8_t*& lastBreakBlock)
{
    Step step;
    if (!otherBlock(p, o, step))
        return false;
    if (step.Lines != 0) {
        lines += step.Lines;
        lastBreakBlock = o;
    }
    p += step.In;
    o += step.Out;
    return true;
}

} // namespace

// Null where the portable loop does all the work.
struct Table {
    ToAnsiLoop toAnsi;
    ToUtf8Loop toUtf8;
};

inline constexpr Table Portable = {nullptr, nullptr};
KORVANOTE_DECLARE_WIDER_VERSIONS(Table);

// The table the conversions use now.
const Table& Active();

} // namespace CodePage::AnsiUtf8Blocks
