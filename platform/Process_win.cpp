// What a program holding keys does first, on Windows.
#include "Process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace Platform {

void ProtectProcessMemory() noexcept
{
    // No crash dialog, and so no crash report with the memory in it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

bool OccupyClosedStandardDescriptors() noexcept
{
    for (int fd = 0; fd <= 2; ++fd) {
        // A program started without a console has no standard handles.
        if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2)
            continue;
        const int opened = _wopen(L"NUL", (fd == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
        if (opened < 0)
            return false;
        const bool moved = opened == fd || _dup2(opened, fd) == 0;
        if (opened != fd)
            _close(opened);
        if (!moved)
            return false;
    }
    return true;
}

} // namespace Platform
