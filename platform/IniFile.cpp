#include "IniFile.h"

#include "Error.h"
#include "IntegerText.h"
#include "PrivateProfile.h"

#include <utility>

namespace Platform {

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)) {}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& fallback) const
{
    return ReadProfileString(fileName_, section, key, fallback);
}

std::int32_t TIniFile::ReadInteger(const QString& section, const QString& key,
                                   std::int32_t fallback) const
{
    return IntegerFromText(ReadString(section, key, QString()), fallback);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool fallback) const
{
    return BoolFromText(ReadString(section, key, QString()), fallback);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    if (WriteProfileString(fileName_, section, key, value))
        throw Error(QStringLiteral("Impossible d'écrire dans %1").arg(fileName_), fileName_);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, std::int32_t value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace Platform
