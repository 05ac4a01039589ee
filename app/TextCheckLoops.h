#pragma once

#include "app/TextCheck.h"

#include <array>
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

// Null where the portable loop counts everything.
struct Table {
    Counts (*count)(const std::uint8_t* data, std::size_t size);
};

inline constexpr Table Portable = {nullptr};
#if defined(KORVANOTE_SIMD_X86)
extern const Table Avx2;
extern const Table Avx512;
#endif

// The table the text check uses now.
const Table& Active();

// A byte's kind in two looks of 16 entries, for byte shuffles: a byte is
// stray when the entries of its high and its low four bits share a bit. Each
// row of 16 bytes that has stray ones gets a bit of its own; ZeroKind marks
// the zero byte, which is stray as well.
inline constexpr std::uint8_t ZeroKind = 0x80;

struct KindTables {
    std::array<std::uint8_t, 16> ByHigh{};
    std::array<std::uint8_t, 16> ByLow{};
};

constexpr KindTables MakeKindTables()
{
    KindTables tables;
    int bit = 0;
    for (int high = 0; high < 16; ++high) {
        bool any = false;
        for (int low = 0; low < 16; ++low)
            if (IsStrayByte(static_cast<std::uint8_t>(16 * high + low))) {
                tables.ByLow[low] = static_cast<std::uint8_t>(tables.ByLow[low] | 1 << bit);
                any = true;
            }
        if (any)
            tables.ByHigh[high] = static_cast<std::uint8_t>(1 << bit++);
    }
    tables.ByHigh[0] |= ZeroKind;
    tables.ByLow[0] |= ZeroKind;
    return tables;
}

inline constexpr KindTables Kinds = MakeKindTables();

constexpr bool KindTablesAreExact()
{
    for (int b = 0; b < 256; ++b) {
        const int shared = Kinds.ByHigh[b >> 4] & Kinds.ByLow[b & 15];
        if ((shared != 0) != IsStrayByte(static_cast<std::uint8_t>(b)) || ((shared & ZeroKind) != 0) != (b == 0))
            return false;
    }
    return true;
}
static_assert(KindTablesAreExact());

} // namespace App::TextCheckLoops
