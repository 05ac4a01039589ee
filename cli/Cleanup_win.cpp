// What Ctrl+C, Ctrl+Break or closing the console undoes on Windows. The
// handler runs on a thread of the system's while the tool goes on, so the
// temporary file is shared for deletion (AtomicFile) and removed here; the
// system's own handler then ends the tool.
#include "cli/Cleanup.h"

#include "cli/Failure.h"
#include "platform/Wide_win.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace Cli::Cleanup {

namespace {

wchar_t filePath[32768];
std::atomic<bool> haveFile{false};

BOOL WINAPI OnControl(DWORD)
{
    if (haveFile.exchange(false))
        DeleteFileW(filePath);
    return FALSE;
}

} // namespace

void Install() { SetConsoleCtrlHandler(OnControl, TRUE); }

void RemoveOnSignal(const char* pathOrNull)
{
    haveFile = false;
    if (!pathOrNull)
        return;
    const std::wstring path = Platform::Wide(pathOrNull);
    if (path.size() >= std::size(filePath))
        return;
    std::memcpy(filePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    haveFile = true;
}

// Windows has no SIGPIPE: the reader is gone, and nobody is left to tell.
void EndOnClosedPipe() { ExitProcess(ExitIoError); }

} // namespace Cli::Cleanup
