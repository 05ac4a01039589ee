/*
 * Asks Windows for the running program's path, enlarging the buffer until the whole path fits.
 */
#include "winwindow/ExecutablePath.h"

#include <windows.h>

#include <vector>

namespace Win {

std::u16string ExecutablePath()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer size means a truncated path.
        if (length < path.size())
            return std::u16string(path.begin(), path.begin() + length);
        path.resize(path.size() * 2);
    }
}

} // namespace Win
