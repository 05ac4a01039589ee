#pragma once

#include <string_view>
#include <vector>

// The cipher's byte loops exist in a plain portable version and in versions
// for wider instruction sets. On first use the widest one this processor
// runs is chosen; every version gives the same bytes and the same RandState.
namespace Cipher {

enum class Implementation { Portable, Sse41, Avx2 };

// The versions this processor runs, the portable one first.
std::vector<Implementation> AvailableImplementations();

Implementation ActiveImplementation();

// Makes the cipher use `which` from now on (tests and benchmarks compare the
// versions). Returns false, changing nothing, if this processor can't run it.
bool UseImplementation(Implementation which);

std::string_view ImplementationName(Implementation which);

} // namespace Cipher
