// What the programs do first, on Windows: the user's other programs may
// wait for the process, query it and end it, but not read or write its
// memory, start a thread in it or debug it.
#include "platform/Process.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <aclapi.h>

namespace {

// What a debugger or a memory reader asks for when it opens the process.
constexpr DWORD IntrusiveRights = PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION | PROCESS_CREATE_THREAD
                                  | PROCESS_DUP_HANDLE | PROCESS_SET_INFORMATION | WRITE_DAC | WRITE_OWNER;

// Everything the process's allowing entries grant, to anyone.
DWORD AllowedRights()
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    REQUIRE(GetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor)
            == ERROR_SUCCESS);
    // No list at all would grant everything.
    DWORD allowed = dacl ? 0 : GENERIC_ALL | PROCESS_ALL_ACCESS;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        REQUIRE(GetAce(dacl, i, &entry));
        if (static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE)
            allowed |= static_cast<ACCESS_ALLOWED_ACE*>(entry)->Mask;
    }
    LocalFree(descriptor);
    return allowed;
}

} // namespace

TEST_CASE("the process lets others wait for it and end it, nothing more")
{
    Platform::ProtectProcessMemory();
    const DWORD allowed = AllowedRights();
    CHECK((allowed & (IntrusiveRights | GENERIC_ALL | GENERIC_WRITE)) == 0);
    CHECK((allowed & PROCESS_TERMINATE) != 0);
    CHECK((allowed & SYNCHRONIZE) != 0);
}

TEST_CASE("opening the process to read its memory is refused")
{
    Platform::ProtectProcessMemory();
    // Opened by its identifier, as another program would, the access is
    // checked against its permissions.
    const DWORD self = GetCurrentProcessId();
    for (const DWORD rights : {DWORD(PROCESS_VM_READ), DWORD(PROCESS_VM_WRITE | PROCESS_VM_OPERATION),
                               DWORD(PROCESS_CREATE_THREAD), DWORD(PROCESS_ALL_ACCESS)}) {
        CAPTURE(rights);
        const HANDLE opened = OpenProcess(rights, FALSE, self);
        CHECK(opened == nullptr);
        CHECK(GetLastError() == ERROR_ACCESS_DENIED);
        if (opened)
            CloseHandle(opened);
    }
    const HANDLE waiter = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, self);
    CHECK(waiter != nullptr);
    if (waiter)
        CloseHandle(waiter);
}

TEST_CASE("the process still does what it needs to itself")
{
    Platform::ProtectProcessMemory();
    // Its own pseudo-handle keeps every right: reading its own memory and
    // starting threads, as the program does, still work.
    int value = 42;
    int copy = 0;
    SIZE_T read = 0;
    CHECK(ReadProcessMemory(GetCurrentProcess(), &value, &copy, sizeof copy, &read));
    CHECK(copy == 42);
    HANDLE thread = CreateThread(
        nullptr, 0, [](void*) -> DWORD { return 7; }, nullptr, 0, nullptr);
    REQUIRE(thread);
    CHECK(WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0);
    DWORD status = 0;
    CHECK(GetExitCodeThread(thread, &status));
    CHECK(status == 7);
    CloseHandle(thread);
}
