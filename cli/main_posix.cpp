#include "Process.h"
#include "Failure.h"
#include "Run.h"

int main(int argc, char** argv)
{
    // Before anything is opened, or an input file could become standard output.
    if (!Platform::OccupyClosedStandardDescriptors())
        return Cli::ExitIoError;
    return Cli::Run(argc, argv);
}
