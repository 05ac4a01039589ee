#pragma once

#include "SecureBytes.h"

#include <optional>
#include <string>

namespace Cli {

// The key as the cipher takes it: Windows-1252 bytes, converted from UTF-8
// like the text, never empty. From the first line of `keyFile` ("-" is
// standard input) without its line ending, or else typed on the terminal
// without echo. Throws Failure: ExitUsageError when there is no terminal to
// ask or the key is empty, ExitIoError when it can't be read or converted.
Cipher::SecureBytes ReadKey(const std::optional<std::string>& keyFile);

} // namespace Cli
