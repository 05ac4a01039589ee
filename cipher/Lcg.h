#pragma once

#include <cstdint>

// The generator's arithmetic, shared by the module and the byte loops.
namespace Cipher::Lcg {

inline constexpr std::uint32_t Multiplier = 134775813; // 0x08088405
inline constexpr std::uint32_t Increment = 1;

constexpr std::uint32_t Step(std::uint32_t state) { return state * Multiplier + Increment; }

// The map that k draws apply to the state: state -> scale * state + offset,
// all modulo 2^32. It lets a loop start at any position without drawing up
// to it.
struct Jump {
    std::uint32_t scale = 1;
    std::uint32_t offset = 0;

    constexpr std::uint32_t operator()(std::uint32_t state) const { return scale * state + offset; }
};

// `first`, then `second`.
constexpr Jump Then(Jump first, Jump second)
{
    return {second.scale * first.scale, second.scale * first.offset + second.offset};
}

constexpr Jump JumpOf(std::uint64_t draws)
{
    Jump result;
    Jump power{Multiplier, Increment};
    for (; draws != 0; draws >>= 1) {
        if (draws & 1)
            result = Then(result, power);
        power = Then(power, power);
    }
    return result;
}

static_assert(JumpOf(0)(12345) == 12345);
static_assert(JumpOf(3)(0) == Step(Step(Step(0))));
static_assert(JumpOf(1000)(77) == Then(JumpOf(999), JumpOf(1))(77));
static_assert(JumpOf(std::uint64_t{1} << 32)(5) == Then(JumpOf(0xFFFFFFFF), JumpOf(1))(5));

} // namespace Cipher::Lcg
