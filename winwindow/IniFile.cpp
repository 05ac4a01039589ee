/*
 * Wraps the Windows private-profile calls as an App::IniStore, converting between UTF-16 strings
 * and wchar_t at each call and keeping no values in memory. Reads fall back to the caller's
 * default, while a failed write throws.
 */
#include "winwindow/IniFile.h"

#include "app/Error.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace Win {

namespace {

// A value is read up to this many characters.
constexpr DWORD LongestValue = 2047;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

} // namespace

TIniFile::TIniFile(std::u16string path)
    : path_(std::move(path))
{}

std::u16string TIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view fallback) const
{
    const std::wstring fallbackText = Wide(fallback);
    // The extra element holds the terminating null. The returned length leaves it out, so a longer
    // value comes back cut to 2047 characters.
    std::vector<wchar_t> value(LongestValue + 1);
    const DWORD length = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), fallbackText.c_str(),
                                                  value.data(), static_cast<DWORD>(value.size()), Wide(path_).c_str());
    return std::u16string(value.begin(), value.begin() + length);
}

void TIniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    if (!WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(value).c_str(), Wide(path_).c_str()))
        throw App::CannotWriteError(path_);
}

} // namespace Win
