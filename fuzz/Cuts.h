#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Where a fuzz target cuts its input into blocks, from a seed the input
// gives: mostly short blocks, empty ones included, now and then a long one
// for the vector loops.
inline std::vector<std::size_t> FuzzCuts(std::uint32_t seed, std::size_t size)
{
    std::minstd_rand random(seed | 1);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0;;) {
        const std::size_t r = random();
        at += r % 4 == 0 ? r / 4 % 300 : r / 4 % 9;
        if (at >= size)
            return cuts;
        cuts.push_back(at);
    }
}
