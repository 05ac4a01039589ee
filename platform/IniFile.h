#pragma once

#include "app/Settings.h"

#include <QString>

#include <string>
#include <string_view>

namespace Platform {

// The settings file: an INI file read and written one value at a time, the
// file being opened anew by every call (see PrivateProfile.h). Create one
// for an operation and let it go at the end of it.
class TIniFile : public App::IniStore {
public:
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return fileName_; }

    // Missing file, section or key give `fallback`.
    [[nodiscard]] std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                                            std::u16string_view fallback) const override;
    // Throws App::Error « Impossible d'écrire dans <file name> » when the
    // value can't be written; the file is then as it was.
    void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) override;

private:
    QString fileName_;
};

} // namespace Platform
