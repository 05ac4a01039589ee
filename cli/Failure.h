#pragma once

#include <string>

namespace Cli {

// Exit statuses of korvanote-cli.
constexpr int ExitSuccess = 0;
constexpr int ExitIoError = 1;    // reading, writing or converting failed
constexpr int ExitUsageError = 2; // arguments, or no usable key

// Stops the tool: a message for the person (built by Messages) and a status.
struct Failure {
    int Status = ExitIoError;
    std::string Message;
};

} // namespace Cli
