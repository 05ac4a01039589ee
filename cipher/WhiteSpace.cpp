#include "WhiteSpace.h"

#include "Kernels.h"
#include "Words.h"

#include <cstring>

namespace Cipher {

namespace {

bool IsWhiteSpace(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// The first position from `from` whose byte is at most a space, or `size`.
// Whole blocks first while there is nothing to find, then words of eight
// bytes find it.
std::size_t NextSpaceOrBelow(const Kernels::Table& kernels, const std::uint8_t* data,
                             std::size_t from, std::size_t size)
{
    std::size_t i = from + kernels.blocksAboveSpace(data + from, size - from);
    for (; size - i >= 8; i += 8) {
        const std::uint64_t flags = Words::BytesBelow(Words::LoadLittle(data + i), ' ' + 1);
        if (flags != 0)
            return i + Words::FirstFlagged(flags);
    }
    for (; i < size; ++i)
        if (data[i] <= ' ')
            return i;
    return size;
}

} // namespace

std::size_t LengthAboveSpace(std::span<const std::uint8_t> text)
{
    return NextSpaceOrBelow(Kernels::Active(), text.data(), 0, text.size());
}

std::size_t RemoveWhiteSpace(std::span<std::uint8_t> text)
{
    const Kernels::Table& kernels = Kernels::Active();
    std::uint8_t* const data = text.data();
    const std::size_t size = text.size();
    std::size_t kept = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t next = NextSpaceOrBelow(kernels, data, i, size);
        if (kept != i)
            std::memmove(data + kept, data + i, next - i);
        kept += next - i;
        if (next == size)
            break;
        if (!IsWhiteSpace(data[next]))
            data[kept++] = data[next];
        i = next + 1;
    }
    return kept;
}

} // namespace Cipher
