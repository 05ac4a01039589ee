#pragma once

#include "Cpu.h"

#include <vector>

// The code-page conversions' vector loops, chosen as the cipher's are: the
// widest this processor runs, on first use. Every version gives the same
// bytes as the portable one.
namespace CodePage {

using Cipher::Implementation;

// The versions this processor runs, the portable one first.
std::vector<Implementation> AvailableImplementations();

Implementation ActiveImplementation();

// Makes the conversions use `which` from now on (tests and benchmarks
// compare the versions). Returns false, changing nothing, if the conversions
// have no such version or this processor can't run it.
bool UseImplementation(Implementation which);

} // namespace CodePage
