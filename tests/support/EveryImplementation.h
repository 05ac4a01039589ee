#pragma once

#include "base/LoopChoice.h"

#include <doctest/doctest.h>

#include <string>

// Runs a test under every set of vector loops this processor runs: the
// cipher, the code-page conversions and the text check all follow the one
// choice. The sets this build has but the processor lacks are named once in
// the test's output, so that a run on a narrower machine says what it did
// not check.
namespace EveryImplementation {

inline void ReportSkipped()
{
    static const bool reported = [] {
        for (const Base::Implementation which : Base::BuiltImplementations())
            if (!Base::ProcessorRuns(which))
                MESSAGE("loops " << std::string(Base::ImplementationName(which))
                                 << " skipped: this processor lacks the instructions");
        return true;
    }();
    (void)reported;
}

// Runs `check` with each set, the portable one first, then puts back the
// set that was in use.
template <class Check>
void WithEveryImplementation(Check check)
{
    ReportSkipped();
    const Base::Implementation before = Base::ActiveImplementation();
    for (const Base::Implementation which : Base::AvailableImplementations()) {
        const std::string name(Base::ImplementationName(which));
        CAPTURE(name);
        REQUIRE(Base::UseImplementation(which));
        REQUIRE(Base::ActiveImplementation() == which);
        check();
    }
    REQUIRE(Base::UseImplementation(before));
}

} // namespace EveryImplementation
