#include "Key.h"

#include "AnsiUtf8.h"
#include "Console.h"
#include "Failure.h"
#include "KeyBuffer.h"
#include "Messages.h"
#include "System.h"

#include <algorithm>

namespace Cli {

namespace {

// Reads up to the first line break or the end; the line break is dropped.
// `onError` builds the message for a system error code.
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
        const std::ptrdiff_t got = System::Read(fd, buffer, sizeof buffer);
        if (got < 0)
            throw Failure{ExitIoError, onError(System::LastError())};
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
    const int fd = standardInput ? System::StandardInput : System::OpenForReading(path);
    if (fd < 0)
        throw Failure{ExitIoError, Messages::CannotReadKeyFile(path, System::LastError())};
    try {
        Cipher::SecureBytes line =
            ReadLine(fd, [&](int error) { return Messages::CannotReadKeyFile(path, error); });
        if (!standardInput)
            (void)System::Close(fd);
        return line;
    } catch (...) {
        if (!standardInput)
            (void)System::Close(fd);
        throw;
    }
}

} // namespace

Cipher::SecureBytes ReadKey(const std::optional<std::string>& keyFile)
{
    // A key typed on standard input, when that is a terminal, is not echoed either.
    const bool typedHere = !keyFile || (*keyFile == "-" && Console::StandardInputIsTerminal());
    const Cipher::SecureBytes typed =
        typedHere ? Console::ReadHiddenLine(Messages::KeyPrompt) : FromFile(*keyFile);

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
