#pragma once

#include "platform/AtomicFile.h"

#include <cstddef>
#include <string>
#include <string_view>

// The name a replacement's new file has beside its target while it is
// written, alike on every system: "." + the target's name, cut to fit the
// folder's limit + "." + random characters + TemporarySuffix.
namespace Platform::TemporaryNames {

inline constexpr std::size_t RandomLength = 6; // characters between the dots
inline constexpr std::string_view Suffix = TemporarySuffix;
// What the name adds to the target's.
inline constexpr std::size_t Overhead = 1 + 1 + RandomLength + Suffix.size();

// The name for `kept`, the target's name already cut to fit, its random
// characters drawn from `alphabet` (a system that ignores case wants one
// case only).
std::string Make(std::string_view kept, std::string_view alphabet);

} // namespace Platform::TemporaryNames
