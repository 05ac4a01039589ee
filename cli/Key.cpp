#include "cli/Key.h"

#include "app/Fingerprint.h"
#include "cli/Console.h"
#include "cli/Failure.h"
#include "cli/KeyBuffer.h"
#include "cli/Messages.h"
#include "cli/System.h"
#include "text/AnsiUtf8.h"

#include <algorithm>
#include <optional>

namespace Cli {

namespace {

// Reads up to the first line break or the end; the line break is dropped.
// `onError` builds the message for a system error code.
template <typename OnError>
Base::SecureBytes ReadLine(int fd, OnError onError)
{
    KeyBuffer line;
    std::uint8_t buffer[256];
    struct Wiped {
        std::uint8_t* data;
        ~Wiped() { Base::Wipe(data, sizeof buffer); }
    } wiped{buffer};
    for (;;) {
        const std::ptrdiff_t got = System::Read(fd, buffer, sizeof buffer);
        if (got < 0)
            throw Failure{ExitIoError, onError(System::LastError())};
        if (got == 0)
            break;
        const std::uint8_t* end = buffer + got;
        const std::uint8_t* stop = std::find_if(static_cast<const std::uint8_t*>(buffer), end,
                                                [](std::uint8_t b) { return b == '\n' || b == '\r'; });
        line.Append(buffer, static_cast<std::size_t>(stop - buffer));
        if (stop != end)
            break;
    }
    return line.Take();
}

// The key file's first line; nothing when it is a terminal, where the key
// is typed (TypedKey).
std::optional<Base::SecureBytes> FromFile(const std::string& path)
{
    const bool standardInput = path == "-";
    const int fd = standardInput ? System::StandardInput : System::OpenForReading(path);
    if (fd < 0)
        throw Failure{ExitIoError, Messages::CannotReadKeyFile(path, System::LastError())};
    struct Closed {
        int fd;
        bool standardInput;
        ~Closed()
        {
            if (!standardInput)
                (void)System::Close(fd);
        }
    } closed{fd, standardInput};
    if (System::IsTerminal(fd))
        return std::nullopt;
    return ReadLine(fd, [&](int error) { return Messages::CannotReadKeyFile(path, error); });
}

// As the cipher takes it: Windows-1252 bytes.
Base::SecureBytes ToCodePage(const Base::SecureBytes& typed)
{
    Base::SecureBytes key;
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

// Shows `prompt`, reads a key and ends its line with the key's fingerprint
// (the Enter typed was not echoed).
Base::SecureBytes AskKey(Console::HiddenInput& terminal, std::string_view prompt)
{
    try {
        Base::SecureBytes key = ToCodePage(terminal.ReadLine(prompt));
        if (key.Empty())
            throw Failure{ExitUsageError, Messages::EmptyKey()};
        std::string code;
        for (const char16_t digit : App::KeyFingerprint(key.Bytes()).Code())
            code += static_cast<char>(digit);
        terminal.Say(Messages::KeyFingerprint(code) + "\n");
        return key;
    } catch (...) {
        terminal.Say("\n");
        throw;
    }
}

} // namespace

Base::SecureBytes ReadKey(const std::optional<std::string>& keyFile, bool confirm)
{
    // A key file that is a terminal (-, /dev/stdin, /dev/tty...) is typed
    // on it without echo too, once.
    if (keyFile) {
        if (const std::optional<Base::SecureBytes> line = FromFile(*keyFile)) {
            Base::SecureBytes key = ToCodePage(*line);
            if (key.Empty())
                throw Failure{ExitUsageError, Messages::EmptyKeyInFile(*keyFile)};
            return key;
        }
    }
    Console::HiddenInput terminal(keyFile && *keyFile != "-" ? *keyFile : std::string());
    Base::SecureBytes key = AskKey(terminal, Messages::KeyPrompt);
    if (confirm && !keyFile) {
        const Base::SecureBytes again = AskKey(terminal, Messages::ConfirmKeyPrompt);
        if (!std::ranges::equal(key.Bytes(), again.Bytes()))
            throw Failure{ExitUsageError, Messages::KeysDiffer()};
    }
    return key;
}

} // namespace Cli
