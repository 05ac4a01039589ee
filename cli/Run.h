#pragma once

namespace Cli {

// The whole of korvanote-cli; returns the exit status.
[[nodiscard]] int Run(int argc, char** argv);

} // namespace Cli
