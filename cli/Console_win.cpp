// The console on Windows: the key read from CONIN$ as UTF-16 with echo off,
// messages written as UTF-16 on a console and as UTF-8 when redirected.
#include "cli/Console.h"

#include "cli/Failure.h"
#include "cli/KeyBuffer.h"
#include "cli/Messages.h"
#include "platform/Wide_win.h"
#include "text/Utf8.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace Cli::Console {

namespace {

// The console input and its mode while echo is off, for Ctrl+C.
std::atomic<HANDLE> quietConsole{nullptr};
DWORD savedMode = 0;

// Runs on the system's own thread: the mode comes back, then the next
// handler (Cleanup's, then the system's) ends the tool.
BOOL WINAPI RestoreOnControl(DWORD)
{
    if (const HANDLE console = quietConsole.exchange(nullptr))
        SetConsoleMode(console, savedMode);
    return FALSE;
}

void Say(HANDLE console, std::string_view text)
{
    const std::wstring wide = Platform::Wide(text);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// Adds UTF-16 units to `line` as UTF-8; a high surrogate waits in `pending`
// for its pair. An unpaired one becomes U+FFFD, which the code page lacks.
void AppendUtf8(KeyBuffer& line, const wchar_t* units, std::size_t count, char32_t& pending)
{
    for (std::size_t i = 0; i < count; ++i) {
        char32_t ch = units[i];
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            pending = ch;
            continue;
        }
        if (ch >= 0xDC00 && ch <= 0xDFFF)
            ch = pending ? 0x10000 + ((pending - 0xD800) << 10) + (ch - 0xDC00) : 0xFFFD;
        else if (pending)
            ch = 0xFFFD; // and the present one is lost with it: a key that can't convert
        pending = 0;
        std::uint8_t bytes[4];
        const std::size_t size = CodePage::EncodeUtf8(ch, bytes);
        line.Append(bytes, size);
        Base::Wipe(bytes, sizeof bytes);
    }
}

// The console's own line editing (Backspace, Esc) applies; the line ends at
// Enter. Ctrl+Z first on the line is the end of the input, as at a prompt.
Base::SecureBytes TypedLine(HANDLE input)
{
    KeyBuffer line;
    wchar_t units[256];
    struct Wiped {
        wchar_t* data;
        ~Wiped() { Base::Wipe(data, sizeof units); }
    } wiped{units};
    char32_t pending = 0;
    bool first = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(input, units, static_cast<DWORD>(std::size(units)), &got, nullptr))
            throw Failure{ExitIoError, Messages::CannotReadTerminal(static_cast<int>(GetLastError()))};
        if (got == 0 || (first && units[0] == 0x1A))
            break;
        first = false;
        std::size_t end = 0;
        while (end < got && units[end] != L'\r' && units[end] != L'\n')
            ++end;
        AppendUtf8(line, units, end, pending);
        if (end < got)
            break;
    }
    if (pending)
        AppendUtf8(line, L"\uFFFD", 1, pending);
    return line.Take();
}

void Print(DWORD which, std::string_view text)
{
    const HANDLE stream = GetStdHandle(which);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(stream, &mode)) {
        const std::wstring wide = Platform::Wide(text);
        WriteConsoleW(stream, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        if (!WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
            return;
        text.remove_prefix(written);
    }
}

} // namespace

bool StandardInputIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

struct HiddenInput::State {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD saved = 0;
};

HiddenInput::HiddenInput(const std::string&)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (s.input == INVALID_HANDLE_VALUE || !GetConsoleMode(s.input, &s.saved)) {
        if (s.input != INVALID_HANDLE_VALUE)
            CloseHandle(s.input);
        throw Failure{ExitUsageError, Messages::NoTerminalForKey()};
    }
    s.output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // Echo goes off before the prompt shows, so nothing typed after it shows.
    savedMode = s.saved;
    quietConsole = s.input;
    SetConsoleCtrlHandler(RestoreOnControl, TRUE);
    const DWORD quiet = (s.saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    SetConsoleMode(s.input, quiet);
}

HiddenInput::~HiddenInput()
{
    State& s = *state_;
    if (quietConsole.exchange(nullptr))
        SetConsoleMode(s.input, s.saved);
    SetConsoleCtrlHandler(RestoreOnControl, FALSE);
    CloseHandle(s.input);
    if (s.output != INVALID_HANDLE_VALUE)
        CloseHandle(s.output);
}

Base::SecureBytes HiddenInput::ReadLine(std::string_view prompt)
{
    Say(prompt);
    return TypedLine(state_->input);
}

void HiddenInput::Say(std::string_view text) { ::Cli::Console::Say(state_->output, text); }

void PrintOutput(std::string_view text) { Print(STD_OUTPUT_HANDLE, text); }

void PrintError(std::string_view text) { Print(STD_ERROR_HANDLE, text); }

} // namespace Cli::Console
