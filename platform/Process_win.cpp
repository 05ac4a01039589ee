// What a program holding keys does first, on Windows.
#include "platform/Process.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

namespace Platform {

namespace {

// What the user's other programs may still do to ours: wait for it, ask its
// name and times, end it (as a task manager does). Reading or writing its
// memory, starting a thread in it, copying its handles and debugging it are
// not among them.
constexpr DWORD GrantedToUser = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;

// Replaces the process's permissions with GrantedToUser for its user alone.
// The user, as the process's owner, may still rewrite them, and an
// administrator may debug any process: this keeps out the tools that
// merely open the process to read it.
void LimitProcessAccess() noexcept
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    CloseHandle(token);
    if (!known)
        return;
    alignas(ACL) BYTE list[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    const auto acl = reinterpret_cast<PACL>(list);
    if (InitializeAcl(acl, sizeof list, ACL_REVISION)
        && AddAccessAllowedAce(acl, ACL_REVISION, GrantedToUser, reinterpret_cast<TOKEN_USER*>(user)->User.Sid))
        SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                        nullptr);
}

} // namespace

void ProtectProcessMemory() noexcept
{
    // No crash dialog, and so no crash report with the memory in it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    LimitProcessAccess();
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
