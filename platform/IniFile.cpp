/*
 * Bridges the settings interface's UTF-16 views to the profile functions, which take Qt strings;
 * only the file name is held here, so each call works from the file itself.
 */
#include "platform/IniFile.h"

#include "app/Error.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"

#include <utility>

namespace Platform {

TIniFile::TIniFile(QString fileName)
    : fileName_(std::move(fileName))
{}

std::u16string TIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view fallback) const
{
    return ToUtf16(ReadProfileString(fileName_, ToQStringView(section), ToQStringView(key), ToQStringView(fallback)));
}

void TIniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    const auto failure = WriteProfileString(fileName_, ToQStringView(section), ToQStringView(key),
                                            ToQStringView(value));
    // Whatever the reason, text that can't be stored or a file that can't be replaced, the caller
    // gets the same exception.
    if (failure.has_value())
        throw App::CannotWriteError(ToUtf16(fileName_));
}

} // namespace Platform
