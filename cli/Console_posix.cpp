// The terminal on POSIX systems: /dev/tty without echo, with its own line
// editing, and a key prompt that comes back after Ctrl+Z and fg.
#include "Console.h"

#include "Cleanup.h"
#include "CleanupTerminal.h"
#include "Failure.h"
#include "KeyBuffer.h"
#include "Messages.h"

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
Cipher::SecureBytes TypedLine(int tty, const termios& settings)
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
        Cipher::Wipe(&byte, 1);
    }
    return line.Take();
}

Cipher::SecureBytes FromTerminal(std::string_view promptText)
{
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios saved {};
    if (tty < 0 || tcgetattr(tty, &saved) != 0) {
        if (tty >= 0)
            close(tty);
        throw Failure{ExitUsageError, Messages::NoTerminalForKey()};
    }
    auto say = [tty](std::string_view text) {
        while (!text.empty()) {
            const ssize_t put = write(tty, text.data(), text.size());
            if (put < 0 && errno != EINTR)
                return;
            if (put > 0)
                text.remove_prefix(static_cast<std::size_t>(put));
        }
    };

    // Echo goes off before the prompt shows, so nothing typed after it shows.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    const std::string prompt(promptText);
    Cleanup::QuietTerminal(tty, saved, quiet, prompt.c_str());
    say(promptText);

    auto restore = [&] {
        Cleanup::ForgetTerminal();
        tcsetattr(tty, TCSAFLUSH, &saved);
        say("\n"); // the Enter that was not echoed
        close(tty);
    };
    try {
        Cipher::SecureBytes line = TypedLine(tty, saved);
        restore();
        return line;
    } catch (...) {
        restore();
        throw;
    }
}

void Print(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO); }

Cipher::SecureBytes ReadHiddenLine(std::string_view prompt) { return FromTerminal(prompt); }

void PrintOutput(std::string_view text) { Print(stdout, text); }

void PrintError(std::string_view text) { Print(stderr, text); }

} // namespace Cli::Console
