// The entry point of the targets that read a FuzzInput: inputs too short to
// hold one are skipped, the others go to the target's check.
#include "fuzz/Outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const std::optional<FuzzInput> in = ReadFuzzInput(data, size))
        CheckFuzzInput(*in);
    return 0;
}
