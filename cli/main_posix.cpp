#include "cli/Console.h"
#include "cli/Failure.h"
#include "cli/Messages.h"
#include "cli/Run.h"
#include "platform/Process.h"

int main(int argc, char** argv)
{
    // Before anything is opened, or an input file could become standard output.
    if (!Platform::OccupyClosedStandardDescriptors()) {
        // Standard error may be the one closed: said where it can be.
        Cli::Console::PrintError(Cli::Messages::ReportLine(Cli::Messages::NoStandardStreams()));
        return Cli::ExitIoError;
    }
    return Cli::Run(argc, argv);
}
