#include "Key.h"

#include "AnsiUtf8.h"
#include "Cleanup.h"
#include "Failure.h"
#include "Messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace Cli {

namespace {

// Reads up to the first line break or the end; the line break is dropped.
// `onError` builds the message for an errno value.
template <typename OnError>
Cipher::SecureBytes ReadLine(int fd, OnError onError)
{
    Cipher::SecureBytes line;
    std::size_t size = 0;
    std::uint8_t buffer[256];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            Cipher::Wipe(buffer, sizeof buffer);
            throw Failure{ExitIoError, onError(error)};
        }
        if (got == 0)
            break;
        const std::uint8_t* end = buffer + got;
        const std::uint8_t* stop =
            std::find_if(static_cast<const std::uint8_t*>(buffer), end, [](std::uint8_t b) { return b == '\n' || b == '\r'; });
        const std::size_t take = static_cast<std::size_t>(stop - buffer);
        if (size + take > line.Capacity()) {
            // Growing moves the key: the old storage is wiped when released.
            Cipher::SecureBytes larger;
            larger.ResizeForOverwrite(std::max<std::size_t>(2 * (size + take), 64));
            std::copy_n(line.Data(), size, larger.Data());
            line = std::move(larger);
        }
        line.ResizeForOverwrite(line.Capacity());
        std::copy_n(buffer, take, line.Data() + size);
        size += take;
        if (stop != end)
            break;
    }
    Cipher::Wipe(buffer, sizeof buffer);
    line.ResizeForOverwrite(size);
    return line;
}

Cipher::SecureBytes FromFile(const std::string& path)
{
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure{ExitIoError, Messages::CannotReadKeyFile(path, errno)};
    try {
        Cipher::SecureBytes line =
            ReadLine(fd, [&](int error) { return Messages::CannotReadKeyFile(path, error); });
        if (!standardInput)
            close(fd);
        return line;
    } catch (...) {
        if (!standardInput)
            close(fd);
        throw;
    }
}

Cipher::SecureBytes FromTerminal()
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
    Cleanup::RestoreOnSignal(tty, saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    quiet.c_lflag |= ICANON;
    tcsetattr(tty, TCSAFLUSH, &quiet);
    say(Messages::KeyPrompt);

    auto restore = [&] {
        tcsetattr(tty, TCSAFLUSH, &saved);
        Cleanup::ForgetTerminal();
        say("\n"); // the Enter that was not echoed
        close(tty);
    };
    try {
        Cipher::SecureBytes line =
            ReadLine(tty, [](int error) { return Messages::CannotReadTerminal(error); });
        restore();
        return line;
    } catch (...) {
        restore();
        throw;
    }
}

} // namespace

Cipher::SecureBytes ReadKey(const std::optional<std::string>& keyFile)
{
    // A key typed on standard input, when that is a terminal, is not echoed either.
    const bool typedHere = !keyFile || (*keyFile == "-" && isatty(STDIN_FILENO));
    const Cipher::SecureBytes typed = typedHere ? FromTerminal() : FromFile(*keyFile);

    Cipher::SecureBytes key;
    key.ResizeForOverwrite(CodePage::Utf8ToAnsi::MaxOutput(typed.Size()));
    CodePage::Utf8ToAnsi toAnsi;
    CodePage::Converted converted = toAnsi.Convert(typed.Bytes(), key.Data());
    if (!converted.Failure)
        converted.Failure = toAnsi.Finish();
    if (converted.Failure)
        throw Failure{ExitIoError, Messages::KeyNotConvertible(*converted.Failure)};
    key.ResizeForOverwrite(converted.Size);

    if (key.Empty())
        throw Failure{ExitUsageError,
                      keyFile ? Messages::EmptyKeyInFile(*keyFile) : Messages::EmptyKey()};
    return key;
}

} // namespace Cli
