// The terminal on POSIX systems: /dev/tty without echo, with its own line
// editing, and a key prompt that comes back after Ctrl+Z and fg.
#include "cli/Console.h"

#include "cli/CleanupTerminal.h"
#include "cli/Failure.h"
#include "cli/KeyBuffer.h"
#include "cli/Messages.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace Cli::Console {

namespace {

// The terminal is read a byte at a time with its line editing done here:
// its own line editor would cut a key at its line limit (4095 bytes), and
// reading more than the line would take what is typed after it.
Base::SecureBytes TypedLine(int tty, const termios& settings)
{
    KeyBuffer line;
    bool literal = false;
    for (;;) {
        std::uint8_t byte = 0;
        const ssize_t got = read(tty, &byte, 1);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Failure{ExitIoError, Messages::CannotReadTerminal(errno)};
        }
        if (Cleanup::TakeRestart()) {
            // Stopped and continued: the prompt is shown anew, empty.
            line.Clear();
            literal = false;
        }
        if (got == 0)
            break;
        const auto is = [&](int control) {
            return settings.c_cc[control] != _POSIX_VDISABLE && byte == settings.c_cc[control];
        };
        if (literal) {
            literal = false;
        } else if (byte == '\n' || byte == '\r') {
            break;
        } else if (is(VEOF)) {
            if (line.Empty())
                break;
            continue;
        } else if (is(VERASE) || byte == 0x7F || byte == '\b') {
            line.EraseCharacter();
            continue;
        } else if (is(VKILL)) {
            line.Clear();
            continue;
        } else if (is(VWERASE)) {
            line.EraseWord();
            continue;
        } else if (is(VLNEXT)) {
            literal = true;
            continue;
        }
        line.Append(&byte, 1);
        Base::Wipe(&byte, 1);
    }
    return line.Take();
}

void Print(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

struct HiddenInput::State {
    int tty = -1;
    termios saved{};
};

HiddenInput::HiddenInput(const std::string& device)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.tty = open(device.empty() ? "/dev/tty" : device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s.tty < 0 || tcgetattr(s.tty, &s.saved) != 0) {
        if (s.tty >= 0)
            close(s.tty);
        throw Failure{ExitUsageError, Messages::NoTerminalForKey()};
    }
    // Echo goes off before the prompt shows, so nothing typed after it shows.
    termios quiet = s.saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    const std::string prompt(Messages::KeyPrompt);
    Cleanup::QuietTerminal(s.tty, s.saved, quiet, prompt.c_str());
}

HiddenInput::~HiddenInput()
{
    Cleanup::ForgetTerminal();
    tcsetattr(state_->tty, TCSAFLUSH, &state_->saved);
    close(state_->tty);
}

Base::SecureBytes HiddenInput::ReadLine(std::string_view prompt)
{
    Cleanup::SetPrompt(std::string(prompt).c_str());
    Say(prompt);
    return TypedLine(state_->tty, state_->saved);
}

void HiddenInput::Say(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t put = write(state_->tty, text.data(), text.size());
        if (put < 0 && errno != EINTR)
            return;
        if (put > 0)
            text.remove_prefix(static_cast<std::size_t>(put));
    }
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO); }

void PrintOutput(std::string_view text) { Print(stdout, text); }

void PrintError(std::string_view text) { Print(stderr, text); }

} // namespace Cli::Console
