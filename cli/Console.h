#pragma once

#include "base/SecureBytes.h"

#include <memory>
#include <string>
#include <string_view>

// The person at the terminal (the console on Windows), behind one small face:
// Console_posix.cpp, Console_win.cpp.
namespace Cli::Console {

// True when standard input is the terminal itself.
[[nodiscard]] bool StandardInputIsTerminal();

// The terminal while keys are typed on it: without echo from the start,
// given back as it was at the end and on every way out, a signal or Ctrl+C
// included. Throws Failure (ExitUsageError) when there is no terminal.
// `device` names the terminal to use (on POSIX systems; the console on
// Windows): empty for the process's own.
class HiddenInput {
public:
    explicit HiddenInput(const std::string& device = {});
    ~HiddenInput();
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

    // Shows `prompt` and reads one line, as UTF-8 bytes without the line
    // ending; stopped and continued (Ctrl+Z, fg), it shows the prompt anew.
    // Throws Failure: ExitIoError when the terminal can't be read.
    [[nodiscard]] Base::SecureBytes ReadLine(std::string_view prompt);
    // Shows `text` (UTF-8) on the terminal.
    void Say(std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A UTF-8 text on standard output or standard error: as it is when they are
// redirected, as characters on a console.
void PrintOutput(std::string_view text);
void PrintError(std::string_view text);

} // namespace Cli::Console
