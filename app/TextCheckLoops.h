#pragma once

#include "Cpu.h"

#include <cstddef>
#include <cstdint>

// The stray-byte count's vector loops. Each counts whole blocks from the
// start and leaves the rest (fewer bytes than a block) to the portable loop.
namespace App::TextCheckLoops {

struct Counts {
    std::size_t Done = 0;    // bytes counted
    std::uint64_t Stray = 0; // stray bytes among them
    bool Zero = false;       // a zero byte among them
};

#if defined(KORVANOTE_APP_X86)
Counts CountAvx2(const std::uint8_t* data, std::size_t size);
#endif

// The loop in use, as the cipher's tables choose theirs (tests force each).
Cipher::ImplementationChoice& Choice();

} // namespace App::TextCheckLoops
