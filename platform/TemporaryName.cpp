/*
 * Builds names from a generator each thread seeds once, so calls need no lock.
 */
#include "platform/TemporaryName.h"

#include <random>

namespace Platform::TemporaryNames {

std::string Make(std::string_view kept, std::string_view alphabet)
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Both bounds are inclusive, and an empty alphabet would wrap the upper one.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name = "." + std::string(kept) + ".";
    for (std::size_t i = 0; i < RandomLength; ++i)
        name += alphabet[pick(random)];
    return name + std::string(Suffix);
}

} // namespace Platform::TemporaryNames
