#include "Key.h"

#include "AnsiUtf8.h"
#include "Cleanup.h"
#include "Failure.h"
#include "Fingerprint.h"
#include "Messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace Cli {

namespace {

// A key being read: grows by doubling, wiping what it leaves, up to MaxKeySize.
class KeyBuffer {
public:
    void Append(const std::uint8_t* bytes, std::size_t count)
    {
        if (count > MaxKeySize - size_)
            throw Failure{ExitUsageError, Messages::KeyTooLong(MaxKeySize)};
        if (size_ + count > line_.Capacity()) {
            Cipher::SecureBytes larger;
            larger.ResizeForOverwrite(std::max<std::size_t>(2 * (size_ + count), 64));
            std::copy_n(line_.Data(), size_, larger.Data());
            line_ = std::move(larger);
        }
        line_.ResizeForOverwrite(line_.Capacity());
        std::copy_n(bytes, count, line_.Data() + size_);
        size_ += count;
    }

    // The last character, with the bytes of its UTF-8 sequence.
    void EraseCharacter()
    {
        while (size_ > 0 && (line_.Data()[size_ - 1] & 0xC0) == 0x80)
            --size_;
        if (size_ > 0)
            --size_;
    }

    void EraseWord()
    {
        while (size_ > 0 && (line_.Data()[size_ - 1] == ' ' || line_.Data()[size_ - 1] == '\t'))
            --size_;
        while (size_ > 0 && line_.Data()[size_ - 1] != ' ' && line_.Data()[size_ - 1] != '\t')
            --size_;
    }

    void Clear() { size_ = 0; }
    bool Empty() const { return size_ == 0; }

    Cipher::SecureBytes Take()
    {
        line_.ResizeForOverwrite(size_);
        size_ = 0;
        return std::move(line_);
    }

private:
    Cipher::SecureBytes line_;
    std::size_t size_ = 0;
};

// Reads up to the first line break or the end; the line break is dropped.
// `onError` builds the message for an errno value.
template <typename OnError>
Cipher::SecureBytes ReadLine(int fd, OnError onError)
{
    KeyBuffer line;
    std::uint8_t buffer[256];
    struct Wiped {
        std::uint8_t* data;
        ~Wiped() { Cipher::Wipe(data, sizeof buffer); }
    } wiped{buffer};
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Failure{ExitIoError, onError(errno)};
        }
        if (got == 0)
            break;
        const std::uint8_t* end = buffer + got;
        const std::uint8_t* stop =
            std::find_if(static_cast<const std::uint8_t*>(buffer), end, [](std::uint8_t b) { return b == '\n' || b == '\r'; });
        line.Append(buffer, static_cast<std::size_t>(stop - buffer));
        if (stop != end)
            break;
    }
    return line.Take();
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

// As the cipher takes it: Windows-1252 bytes.
Cipher::SecureBytes ToCodePage(const Cipher::SecureBytes& typed)
{
    Cipher::SecureBytes key;
    key.ResizeForOverwrite(CodePage::Utf8ToAnsi::MaxOutput(typed.Size()));
    CodePage::Utf8ToAnsi toAnsi;
    CodePage::Converted converted = toAnsi.Convert(typed.Bytes(), key.Data());
    if (!converted.Failure)
        converted.Failure = toAnsi.Finish();
    if (converted.Failure)
        throw Failure{ExitIoError, Messages::KeyNotConvertible(*converted.Failure)};
    key.ResizeForOverwrite(converted.Size);
    return key;
}

// The terminal while keys are typed on it: without echo, given back as it
// was when this ends.
class Terminal {
public:
    Terminal() : tty_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (tty_ < 0 || tcgetattr(tty_, &saved_) != 0) {
            if (tty_ >= 0)
                close(tty_);
            throw Failure{ExitUsageError, Messages::NoTerminalForKey()};
        }
        // Echo goes off before the prompt shows, so nothing typed after it shows.
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON);
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        const std::string prompt(Messages::KeyPrompt);
        Cleanup::QuietTerminal(tty_, saved_, quiet, prompt.c_str());
    }

    ~Terminal()
    {
        Cleanup::ForgetTerminal();
        tcsetattr(tty_, TCSAFLUSH, &saved_);
        close(tty_);
    }

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Shows `prompt`, reads a key and ends its line with the key's
    // fingerprint (the Enter typed was not echoed).
    Cipher::SecureBytes AskKey(std::string_view prompt)
    {
        Cleanup::SetPrompt(std::string(prompt).c_str());
        Say(prompt);
        try {
            Cipher::SecureBytes key = ToCodePage(TypedLine(tty_, saved_));
            if (key.Empty())
                throw Failure{ExitUsageError, Messages::EmptyKey()};
            std::string code;
            for (const char16_t digit : App::KeyFingerprint(key.Bytes()).Code())
                code += static_cast<char>(digit);
            Say(Messages::KeyFingerprint(code) + "\n");
            return key;
        } catch (...) {
            Say("\n");
            throw;
        }
    }

private:
    void Say(std::string_view text)
    {
        while (!text.empty()) {
            const ssize_t put = write(tty_, text.data(), text.size());
            if (put < 0 && errno != EINTR)
                return;
            if (put > 0)
                text.remove_prefix(static_cast<std::size_t>(put));
        }
    }

    int tty_;
    termios saved_{};
};

} // namespace

Cipher::SecureBytes ReadKey(const std::optional<std::string>& keyFile, bool confirm)
{
    // A key typed on standard input, when that is a terminal, is not echoed either.
    const bool typedHere = !keyFile || (*keyFile == "-" && isatty(STDIN_FILENO));
    if (!typedHere) {
        Cipher::SecureBytes key = ToCodePage(FromFile(*keyFile));
        if (key.Empty())
            throw Failure{ExitUsageError, Messages::EmptyKeyInFile(*keyFile)};
        return key;
    }
    Terminal terminal;
    Cipher::SecureBytes key = terminal.AskKey(Messages::KeyPrompt);
    if (confirm && !keyFile) {
        const Cipher::SecureBytes again = terminal.AskKey(Messages::ConfirmKeyPrompt);
        if (!std::ranges::equal(key.Bytes(), again.Bytes()))
            throw Failure{ExitUsageError, Messages::KeysDiffer()};
    }
    return key;
}

} // namespace Cli
