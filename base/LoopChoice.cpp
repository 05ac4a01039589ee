/*
 * Finds which instruction sets the processor runs and keeps one process-wide choice among them in
 * an atomic. The first call to ActiveImplementation makes that choice from the sets both built and
 * runnable, capped by the environment variable when it names a usable one. Later calls only load
 * the atomic, unless UseImplementation has replaced the value. Processor answers and the
 * environment reading are kept in function-local statics, so each is worked out once, on first
 * need.
 */
#include "base/LoopChoice.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>

namespace Base {

namespace {

// The order matters: ProcessorRuns indexes its answers by enum value, and ActiveImplementation
// keeps the last candidate that fits.
constexpr Implementation Every[] = {Implementation::Portable, Implementation::Sse41, Implementation::Avx2,
                                    Implementation::Avx512, Implementation::Simd128};
static_assert(std::size(Every) == ImplementationCount);

#if defined(KORVANOTE_SIMD_X86)
bool Check(Implementation which)
{
    // Needed because a loop may be called before main(), possibly before the runtime has filled in
    // the processor data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    switch (which) {
    case Implementation::Portable: return true;
    case Implementation::Sse41: return __builtin_cpu_supports("sse4.1");
    case Implementation::Avx2:
        // Also false when the system doesn't save the 256-bit registers.
        return __builtin_cpu_supports("avx2");
    case Implementation::Avx512:
        // One missing subset rules out the whole set: a processor with avx512f but no avx512vbmi2
        // falls back to Avx2.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
               && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi")
               && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
    case Implementation::Simd128: return false;
    }
    return false;
}
#elif defined(KORVANOTE_SIMD_WASM)
// The module runs at all only where the browser validated its SIMD128.
bool Check(Implementation which) { return which == Implementation::Portable || which == Implementation::Simd128; }
#else
bool Check(Implementation which) { return which == Implementation::Portable; }
#endif

// Whether this build has loops for `which`.
constexpr bool Built(Implementation which)
{
#if defined(KORVANOTE_SIMD_X86)
    return which <= Implementation::Avx512;
#elif defined(KORVANOTE_SIMD_WASM)
    return which == Implementation::Portable || which == Implementation::Simd128;
#else
    return which == Implementation::Portable;
#endif
}

// Not chosen yet: the first use chooses.
constexpr auto Unchosen = static_cast<Implementation>(ImplementationCount);
// constinit rules out a run-time initialiser, which could otherwise run after an early caller had
// chosen and reset the choice.
constinit std::atomic<Implementation> active{Unchosen};

ForcedImplementation ReadEnvironment()
{
    ForcedImplementation forced;
    const char* value = std::getenv("KORVANOTE_FORCE_IMPLEMENTATION");
    // An empty value counts as unset: neither Which nor Refusal is filled.
    if (value == nullptr || *value == '\0')
        return forced;
    // The match is exact, case included, so "AVX2" is refused as unknown.
    const auto which = ImplementationNamed(value);
    if (!which)
        forced.Refusal = std::string("KORVANOTE_FORCE_IMPLEMENTATION=") + value
                         + " : valeur inconnue (portable, sse4.1, avx2, avx512 ou simd128).";
    else if (!ProcessorRuns(*which))
        forced.Refusal = std::string("KORVANOTE_FORCE_IMPLEMENTATION=") + value
                         + " : ce processeur ne dispose pas du jeu d'instructions " + value + ".";
    else
        forced.Which = which;
    return forced;
}

} // namespace

std::string_view ImplementationName(Implementation which)
{
    switch (which) {
    case Implementation::Portable: return "portable";
    case Implementation::Sse41: return "sse4.1";
    case Implementation::Avx2: return "avx2";
    case Implementation::Avx512: return "avx512";
    case Implementation::Simd128: return "simd128";
    }
    return "unknown";
}

std::optional<Implementation> ImplementationNamed(std::string_view name)
{
    for (Implementation which : Every)
        if (ImplementationName(which) == name)
            return which;
    return std::nullopt;
}

bool ProcessorRuns(Implementation which)
{
    // Each set asked once; the answers never change.
    static const bool runs[] = {Check(Every[0]), Check(Every[1]), Check(Every[2]), Check(Every[3]), Check(Every[4])};
    return runs[static_cast<int>(which)];
}

// The variable is read on the first call only; changing it afterwards has no effect.
const ForcedImplementation& ForcedByEnvironment()
{
    static const ForcedImplementation forced = ReadEnvironment();
    return forced;
}

std::vector<Implementation> BuiltImplementations()
{
    std::vector<Implementation> result;
    for (Implementation which : Every)
        if (Built(which))
            result.push_back(which);
    return result;
}

std::vector<Implementation> AvailableImplementations()
{
    std::vector<Implementation> result;
    for (Implementation which : BuiltImplementations())
        if (ProcessorRuns(which))
            result.push_back(which);
    return result;
}

Implementation ActiveImplementation()
{
    Implementation which = active.load(std::memory_order_acquire);
    if (which == Unchosen) {
        // The widest set, or the widest up to the one forced. Two threads
        // that choose at once choose the same.
        const auto forced = ForcedByEnvironment().Which;
        which = Implementation::Portable;
        // Candidates come narrowest first, so the last one accepted is the widest. With avx2
        // forced on an AVX-512 processor, portable, sse4.1 and avx2 are taken in turn and avx512
        // is passed over. A refused value leaves `forced` empty and caps nothing.
        for (Implementation candidate : AvailableImplementations())
            if (!forced || candidate <= *forced)
                which = candidate;
        Implementation expected = Unchosen;
        // Stores only while nothing is chosen, so a UseImplementation call from another thread in
        // the meantime is kept; the load that follows returns whichever value won.
        active.compare_exchange_strong(expected, which, std::memory_order_acq_rel);
        which = active.load(std::memory_order_acquire);
    }
    return which;
}

// The environment's cap is not consulted here, so a set wider than the forced one can be selected.
// Called before any loop has run, it also replaces the first-use choice.
bool UseImplementation(Implementation which)
{
    if (!Built(which) || !ProcessorRuns(which))
        return false;
    active.store(which, std::memory_order_release);
    return true;
}

} // namespace Base
