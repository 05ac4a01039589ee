#include "cli/Console.h"
#include "cli/Failure.h"
#include "cli/Messages.h"
#include "cli/Run.h"
#include "platform/Process.h"
#include "platform/Wide_win.h"

#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

// The arguments come as the system holds them, in UTF-16, so that any file
// name reaches the tool; it works in UTF-8 throughout.
int wmain(int argc, wchar_t** argv)
{
    // Before anything is opened, or an input file could become standard output.
    if (!Platform::OccupyClosedStandardDescriptors()) {
        // Standard error may be the one closed: said where it can be.
        Cli::Console::PrintError(Cli::Messages::ReportLine(Cli::Messages::NoStandardStreams()));
        return Cli::ExitIoError;
    }
    // Bytes as they are: no CR LF turned into LF, no end at Ctrl+Z.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(Platform::Utf8(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return Cli::Run(argc, pointers.data());
}
