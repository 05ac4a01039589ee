#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The instruction sets that the program's byte loops are written for, and
// the one check of each against this processor. The cipher and the code-page
// conversions each keep a table of loops chosen through ImplementationChoice;
// both honour KORVANOTE_FORCE_IMPLEMENTATION.
namespace Cipher {

// From the narrowest to the widest; every processor that runs one also runs
// those before it.
enum class Implementation { Portable, Sse41, Avx2, Avx512 };

std::string_view ImplementationName(Implementation which);
std::optional<Implementation> ImplementationNamed(std::string_view name);

// Whether this processor (and the system, which must save the wider
// registers) runs loops written for `which`. Avx512 means the subset the
// text loops use: F, BW, VL, VBMI and VBMI2, with BMI2.
bool ProcessorRuns(Implementation which);

// KORVANOTE_FORCE_IMPLEMENTATION=portable|sse4.1|avx2|avx512 makes every
// table use its widest loops up to the one named, as if the processor had
// nothing wider (for benchmarks and for checking a build on one machine).
// An unknown name, or a set this processor lacks, is refused: each program
// reports Refusal and stops before any work (korvanote-cli with status 2);
// the tables themselves then keep their widest loops.
struct ForcedImplementation {
    std::optional<Implementation> Which; // none when unset or refused
    std::string Refusal;                 // why a value set was not taken, in French
};
const ForcedImplementation& ForcedByEnvironment();

// One table's choice among the versions it has, `offered` widest first and
// ending with Portable. Chosen on first use rather than by a static
// constructor, so that code running before main() may already call the loops.
class ImplementationChoice {
public:
    explicit constexpr ImplementationChoice(std::span<const Implementation> offered)
        : offered_(offered)
    {
    }

    // The versions of this table that this processor runs, the portable one first.
    std::vector<Implementation> Available() const;
    Implementation Active();
    // Makes the table use `which` from now on (tests and benchmarks compare
    // the versions). Returns false, changing nothing, if the table has no
    // such version or this processor can't run it.
    bool Use(Implementation which);

private:
    Implementation Choose();

    std::span<const Implementation> offered_;
    std::atomic<Implementation> active_{Implementation::Portable};
    std::atomic<bool> chosen_{false};
};

} // namespace Cipher
