/*
 * Binds the public functions that list, report and switch versions, and the table lookup of the
 * conversion loops, to one shared choice, so a switch made by UseImplementation shows in the next
 * call of Active.
 */
#include "Loops.h"

#include "AnsiUtf8Blocks.h"

namespace CodePage {

namespace {

constexpr Implementation Offered[] = {
#if defined(KORVANOTE_TEXT_AVX512)
    Implementation::Avx512,
#endif
#if defined(KORVANOTE_TEXT_X86)
    Implementation::Avx2, Implementation::Sse41,
#endif
    Implementation::Portable};

constinit Cipher::ImplementationChoice choice{Offered};

} // namespace

namespace AnsiUtf8Blocks {

const Table& Active()
{
    switch (choice.Active()) {
#if defined(KORVANOTE_TEXT_AVX512)
    case Implementation::Avx512:
        return Avx512;
#endif
#if defined(KORVANOTE_TEXT_X86)
    case Implementation::Avx2:
        return Avx2;
    case Implementation::Sse41:
        return Sse41;
#endif
    // A version added to Offered needs its own case above, or it would silently run the portable
    // table.
    default:
        return Portable;
    }
}

} // namespace AnsiUtf8Blocks

std::vector<Implementation> AvailableImplementations() { return choice.Available(); }

Implementation ActiveImplementation() { return choice.Active(); }

bool UseImplementation(Implementation which) { return choice.Use(which); }

} // namespace CodePage
