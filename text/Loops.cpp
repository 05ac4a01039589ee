#include "Loops.h"

#include "AnsiUtf8Blocks.h"

namespace CodePage {

namespace {

constexpr Implementation Offered[] = {
#if defined(KORVANOTE_TEXT_AVX512)
    Implementation::Avx512,
#endif
    Implementation::Portable};

constinit Cipher::ImplementationChoice choice{Offered};

} // namespace

namespace AnsiUtf8Blocks {

const Table& Active()
{
#if defined(KORVANOTE_TEXT_AVX512)
    if (choice.Active() == Implementation::Avx512)
        return Avx512;
#endif
    return Portable;
}

} // namespace AnsiUtf8Blocks

std::vector<Implementation> AvailableImplementations() { return choice.Available(); }

Implementation ActiveImplementation() { return choice.Active(); }

bool UseImplementation(Implementation which) { return choice.Use(which); }

} // namespace CodePage
