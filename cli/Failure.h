#pragma once

#include <stdexcept>
#include <string>

namespace Cli {

// Exit statuses of korvanote-cli.
constexpr int ExitSuccess = 0;
constexpr int ExitIoError = 1;    // reading, writing or converting failed
constexpr int ExitUsageError = 2; // arguments, or no usable key
constexpr int ExitNotText = 3;    // decrypted, but the result is no text: likely a wrong key

// Stops the tool: a message for the person (built by Messages, what()) and
// a status.
class Failure : public std::runtime_error {
public:
    Failure(int status, const std::string& message)
        : std::runtime_error(message)
        , status_(status)
    {}

    int Status() const noexcept { return status_; }

private:
    int status_;
};

// Stops the tool without a word: the reader of its output has gone, as
// `| head` does once it has its lines. The tool ends as SIGPIPE would end it.
class ClosedPipe : public std::exception {
public:
    const char* what() const noexcept override { return "the reader closed the pipe"; }
};

} // namespace Cli
