#pragma once

#include "base/SecureBytes.h"

#include <cstddef>
#include <optional>
#include <string>

namespace Cli {

// The longest key taken, in bytes as read: far beyond any password, short
// of what a file of zeros would take to fill the memory.
constexpr std::size_t MaxKeySize = std::size_t{1} << 20;

// The key as the cipher takes it: Windows-1252 bytes, converted from UTF-8
// like the text, never empty. From the first line of `keyFile` ("-" is
// standard input) without its line ending, or else typed on the terminal
// without echo; a typed key's fingerprint shows on its prompt line, and
// without a key file, `confirm` asks for it a second time. Throws Failure:
// ExitUsageError when there is no terminal to ask, the key is empty or too
// long or the two typed keys differ, ExitIoError when it can't be read or
// converted.
[[nodiscard]] Base::SecureBytes ReadKey(const std::optional<std::string>& keyFile, bool confirm);

} // namespace Cli
