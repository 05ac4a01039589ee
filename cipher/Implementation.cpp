#include "Implementation.h"

#include "Kernels.h"

#include <atomic>

namespace Cipher {

namespace {

bool Supported(Implementation which)
{
    switch (which) {
    case Implementation::Portable:
        return true;
#if defined(KORVANOTE_CIPHER_X86)
    case Implementation::Sse41:
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1");
    case Implementation::Avx2:
        // Also false when the system doesn't save the 256-bit registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

const Kernels::Table& TableOf(Implementation which)
{
    switch (which) {
#if defined(KORVANOTE_CIPHER_X86)
    case Implementation::Sse41: return Kernels::Sse41;
    case Implementation::Avx2: return Kernels::Avx2;
#endif
    default: return Kernels::Portable;
    }
}

constexpr Implementation Widest[] = {Implementation::Avx2, Implementation::Sse41,
                                     Implementation::Portable};

// Chosen on first use rather than by a static constructor, so that code
// running before main() may already call the cipher.
std::atomic<Implementation> active{Implementation::Portable};
std::atomic<bool> chosen{false};

Implementation Choose()
{
    if (!chosen.load(std::memory_order_acquire)) {
        for (Implementation which : Widest)
            if (Supported(which)) {
                active.store(which, std::memory_order_relaxed);
                break;
            }
        chosen.store(true, std::memory_order_release);
    }
    return active.load(std::memory_order_relaxed);
}

} // namespace

namespace Kernels {

const Table& Active()
{
    // The table is looked up once per call of a byte loop, not per byte.
    return TableOf(Choose());
}

} // namespace Kernels

std::vector<Implementation> AvailableImplementations()
{
    std::vector<Implementation> result;
    for (auto it = std::rbegin(Widest); it != std::rend(Widest); ++it)
        if (Supported(*it))
            result.push_back(*it);
    return result;
}

Implementation ActiveImplementation() { return Choose(); }

bool UseImplementation(Implementation which)
{
    if (!Supported(which))
        return false;
    active.store(which, std::memory_order_relaxed);
    chosen.store(true, std::memory_order_release);
    return true;
}

std::string_view ImplementationName(Implementation which)
{
    switch (which) {
    case Implementation::Portable: return "portable";
    case Implementation::Sse41: return "sse4.1";
    case Implementation::Avx2: return "avx2";
    }
    return "unknown";
}

} // namespace Cipher
