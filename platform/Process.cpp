#include "platform/Process.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace Platform {

void ProtectProcessMemory() noexcept
{
#if defined(__linux__)
    // Also makes /proc/PID/mem and ptrace refuse other processes of the user.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

bool OccupyClosedStandardDescriptors() noexcept
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower ones are open by now, so the lowest free one is fd.
        const int opened = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY));
        if (opened != fd) {
            if (opened >= 0)
                close(opened);
            return false;
        }
    }
    return true;
}

} // namespace Platform
