// The start-up shared by the window, the Windows window and korvanote-cli.
#include "platform/Process.h"

#include "base/LoopChoice.h"

namespace Platform {

std::string StartProgram()
{
    ProtectProcessMemory();
    // Whoever forces a set of loops means to measure or check it: running
    // other loops instead would mislead them.
    return Base::ForcedByEnvironment().Refusal;
}

} // namespace Platform
