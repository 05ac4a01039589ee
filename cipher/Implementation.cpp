#include "Implementation.h"

#include "Kernels.h"

namespace Cipher {

namespace {

constexpr Implementation Offered[] = {
#if defined(KORVANOTE_CIPHER_X86)
    Implementation::Avx512, Implementation::Avx2, Implementation::Sse41,
#endif
    Implementation::Portable};

constinit ImplementationChoice choice{Offered};

} // namespace

namespace Kernels {

const Table& Active()
{
    // The table is looked up once per call of a byte loop, not per byte.
    switch (choice.Active()) {
#if defined(KORVANOTE_CIPHER_X86)
    case Implementation::Sse41: return Sse41;
    case Implementation::Avx2: return Avx2;
    case Implementation::Avx512: return Avx512;
#endif
    default: return Portable;
    }
}

} // namespace Kernels

std::vector<Implementation> AvailableImplementations() { return choice.Available(); }

Implementation ActiveImplementation() { return choice.Active(); }

bool UseImplementation(Implementation which) { return choice.Use(which); }

} // namespace Cipher
