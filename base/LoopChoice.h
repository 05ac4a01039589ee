#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The instruction sets that the program's byte loops are written for, the
// one check of each against this processor, and the one choice among them
// that every library's loops follow: the cipher's, the code-page
// conversions', the text check's and so the tool's. The choice is made on
// first use rather than by a static constructor, so that code running before
// main() may already call the loops.
namespace Base {

// From the narrowest to the widest; every processor that runs one also runs
// those before it.
enum class Implementation { Portable, Sse41, Avx2, Avx512 };
inline constexpr std::size_t ImplementationCount = 4;

std::string_view ImplementationName(Implementation which);
std::optional<Implementation> ImplementationNamed(std::string_view name);

// Whether this processor (and the system, which must save the wider
// registers) runs loops written for `which`. Avx512 means the subset the
// text loops use: F, BW, VL, VBMI and VBMI2, with BMI2.
bool ProcessorRuns(Implementation which);

// KORVANOTE_FORCE_IMPLEMENTATION=portable|sse4.1|avx2|avx512 makes every
// library use its widest loops up to the one named, as if the processor had
// nothing wider (for benchmarks and for checking a build on one machine).
// An unknown name, or a set this processor lacks, is refused: each program
// reports Refusal and stops before any work (korvanote-cli with status 2);
// the loops themselves then stay the widest.
struct ForcedImplementation {
    std::optional<Implementation> Which; // none when unset or refused
    std::string Refusal;                 // why a value set was not taken, in French
};
const ForcedImplementation& ForcedByEnvironment();

// The sets this build has loops for, the portable one first.
std::vector<Implementation> BuiltImplementations();
// Those of them this processor runs, the portable one first.
std::vector<Implementation> AvailableImplementations();

// The set every library's loops use now.
Implementation ActiveImplementation();
// Makes every library use `which` from now on (tests and benchmarks compare
// the versions). Returns false, changing nothing, if this build has no loops
// for it or this processor can't run it.
bool UseImplementation(Implementation which);

// A library's versions of its loops, by set: null where it has none of its
// own, never for Portable.
template <class Loops>
using Versions = std::array<const Loops*, ImplementationCount>;

// A library's Versions from its tables of each set, named whether or not
// this build has them.
#if defined(KORVANOTE_SIMD_X86)
#define KORVANOTE_VERSIONS(portable, sse41, avx2, avx512)                                                              \
    {                                                                                                                  \
        &portable, &sse41, &avx2, &avx512                                                                              \
    }
#else
#define KORVANOTE_VERSIONS(portable, sse41, avx2, avx512)                                                              \
    {                                                                                                                  \
        &portable                                                                                                      \
    }
#endif

// Declares, in a library's namespace, its tables for the wider sets, each
// defined in the file compiled for its set, under the names
// KORVANOTE_VERSIONS takes them by.
#if defined(KORVANOTE_SIMD_X86)
#define KORVANOTE_DECLARE_WIDER_VERSIONS(Loops)                                                                        \
    extern const Loops Sse41;                                                                                          \
    extern const Loops Avx2;                                                                                           \
    extern const Loops Avx512
#else
#define KORVANOTE_DECLARE_WIDER_VERSIONS(Loops) static_assert(true)
#endif

// The version a library uses now: its widest at or below the active set.
// Looked up once per call of a loop, not per byte.
template <class Loops>
const Loops& ActiveVersion(const Versions<Loops>& versions)
{
    auto i = static_cast<std::size_t>(ActiveImplementation());
    while (versions[i] == nullptr)
        --i;
    return *versions[i];
}

} // namespace Base
