#include "Cpu.h"

#include <algorithm>
#include <cstdlib>

namespace Cipher {

namespace {

constexpr Implementation Every[] = {Implementation::Portable, Implementation::Sse41,
                                    Implementation::Avx2, Implementation::Avx512};

#if defined(KORVANOTE_CIPHER_X86)
bool Check(Implementation which)
{
    __builtin_cpu_init();
    switch (which) {
    case Implementation::Portable:
        return true;
    case Implementation::Sse41:
        return __builtin_cpu_supports("sse4.1");
    case Implementation::Avx2:
        // Also false when the system doesn't save the 256-bit registers.
        return __builtin_cpu_supports("avx2");
    case Implementation::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
               && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi")
               && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
    }
    return false;
}
#else
bool Check(Implementation which) { return which == Implementation::Portable; }
#endif

ForcedImplementation ReadEnvironment()
{
    ForcedImplementation forced;
    const char* value = std::getenv("KORVANOTE_FORCE_IMPLEMENTATION");
    if (value == nullptr || *value == '\0')
        return forced;
    const auto which = ImplementationNamed(value);
    if (!which)
        forced.Refusal = std::string("KORVANOTE_FORCE_IMPLEMENTATION=") + value
                         + " : valeur inconnue (portable, sse4.1, avx2 ou avx512).";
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
    static const bool runs[] = {Check(Every[0]), Check(Every[1]), Check(Every[2]), Check(Every[3])};
    return runs[static_cast<int>(which)];
}

const ForcedImplementation& ForcedByEnvironment()
{
    static const ForcedImplementation forced = ReadEnvironment();
    return forced;
}

std::vector<Implementation> ImplementationChoice::Available() const
{
    std::vector<Implementation> result;
    for (auto it = offered_.rbegin(); it != offered_.rend(); ++it)
        if (ProcessorRuns(*it))
            result.push_back(*it);
    return result;
}

Implementation ImplementationChoice::Choose()
{
    if (!chosen_.load(std::memory_order_acquire)) {
        const auto forced = ForcedByEnvironment().Which;
        for (Implementation which : offered_)
            if (ProcessorRuns(which) && (!forced || which <= *forced)) {
                active_.store(which, std::memory_order_relaxed);
                break;
            }
        chosen_.store(true, std::memory_order_release);
    }
    return active_.load(std::memory_order_relaxed);
}

Implementation ImplementationChoice::Active() { return Choose(); }

bool ImplementationChoice::Use(Implementation which)
{
    if (!ProcessorRuns(which) || std::find(offered_.begin(), offered_.end(), which) == offered_.end())
        return false;
    active_.store(which, std::memory_order_relaxed);
    chosen_.store(true, std::memory_order_release);
    return true;
}

} // namespace Cipher
