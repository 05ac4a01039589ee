#pragma once

#include "Cpu.h"

#include <vector>

// The cipher's byte loops exist in a plain portable version and in versions
// for wider instruction sets. On first use the widest one this processor
// runs is chosen; every version gives the same bytes and the same RandState.
namespace Cipher {

// The versions this processor runs, the portable one first.
std::vector<Implementation> AvailableImplementations();

Implementation ActiveImplementation();

// Makes the cipher use `which` from now on (tests and benchmarks compare the
// versions). Returns false, changing nothing, if the cipher has no such
// version or this processor can't run it.
bool UseImplementation(Implementation which);

} // namespace Cipher
