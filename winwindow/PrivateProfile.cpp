/*
 * Reads and writes string values of an INI file through the Windows profile functions, and finds
 * the path of the running executable. Text is UTF-16 on both sides and is copied unit by unit
 * between char16_t and wchar_t.
 */
#include "PrivateProfile.h"

#include "Error.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace Win {

namespace {

// A value is read up to this many characters.
constexpr DWORD LongestValue = 2047;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

} // namespace

PrivateProfile::PrivateProfile(std::u16string path)
    : path_(std::move(path))
{
}

std::u16string PrivateProfile::ReadString(std::u16string_view section, std::u16string_view key,
                                          std::u16string_view fallback) const
{
    const std::wstring fallbackText = Wide(fallback);
    std::vector<wchar_t> value(LongestValue + 1);
    const DWORD length = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                                  fallbackText.c_str(), value.data(),
                                                  static_cast<DWORD>(value.size()), Wide(path_).c_str());
    // The length leaves out the terminating null; a missing key yields the fallback, and a longer
    // value is cut to 2047 characters.
    return std::u16string(value.begin(), value.begin() + length);
}

void PrivateProfile::WriteString(std::u16string_view section, std::u16string_view key,
                                 std::u16string_view value)
{
    // c_str() is never null, so an empty value is stored as empty; a null would delete the key.
    if (!WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(value).c_str(),
                                    Wide(path_).c_str()))
        throw App::CannotWriteError(path_);
}

std::u16string ExecutablePath()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer's size means the path was cut, so the buffer doubles: 260,
        // 520, 1040 characters.
        if (length < path.size())
            return std::u16string(path.begin(), path.begin() + length);
        path.resize(path.size() * 2);
    }
}

} // namespace Win
