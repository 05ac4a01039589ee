#pragma once

#include <QString>

#include <cstdint>

namespace Platform {

// The settings file: an INI file read and written one value at a time, the
// file being opened anew by every call. Create one for an operation and let
// it go at the end of it.
class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return fileName_; }

    // Missing file, section or key give `fallback`; see PrivateProfile.h.
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // The value as an integer (IntegerFromText), or `fallback`.
    std::int32_t ReadInteger(const QString& section, const QString& key, std::int32_t fallback) const;
    // Any integer but zero is true; `fallback` when the value is no integer.
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;

    // Each throws Platform::Error "Impossible d'écrire dans <file name>" when
    // the value can't be written; the file is then as it was.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // In decimal, with a minus sign when negative.
    void WriteInteger(const QString& section, const QString& key, std::int32_t value);
    // "1" or "0".
    void WriteBool(const QString& section, const QString& key, bool value);

private:
    QString fileName_;
};

} // namespace Platform
