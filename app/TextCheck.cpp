#include "TextCheck.h"

#include <algorithm>

namespace App {

bool LooksLikeText(std::span<const std::uint8_t> bytes)
{
    std::size_t stray = 0;
    for (const std::uint8_t b : bytes) {
        if (b == 0)
            return false;
        stray += IsStrayByte(b) ? 1 : 0;
    }
    return stray == 0 || stray * StrayByteRatio < bytes.size();
}

} // namespace App
