#pragma once

#include "stream/CipherStream.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Cli {

using Stream::Mode;

enum class Command { Encrypt, Decrypt, Help, Version };

struct Options {
    Command What = Command::Help;
    Mode TextMode = Mode::Text;
    std::optional<std::string> KeyFile; // "-" reads the key from standard input
    std::string Input = "-";            // "-" is standard input
    std::string Output = "-";           // "-" is standard output
    bool Force = false;                 // decrypted binary output may go to a terminal
};

// Reads the arguments after the program name. Options may come anywhere;
// "--" ends them. Short options may be grouped (-bk FICHIER) and take their
// value attached or as the next argument (-kFICHIER, -k FICHIER). Throws
// Failure with ExitUsageError.
Options ParseOptions(std::span<const std::string_view> arguments);

} // namespace Cli
