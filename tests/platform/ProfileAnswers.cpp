// Reads (file, section, key) queries through our private-profile layer and
// prints one answer a line, as ProfileOracle.cpp does through Windows' own
// functions, for profile_oracle.py to compare.
//     ProfileAnswers QUERIES FOLDER
#include "platform/PrivateProfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

namespace {

// UTF-16 units, printable ASCII as itself, every other unit as \uXXXX.
QByteArray Escaped(const QString& value)
{
    QByteArray line;
    for (const QChar ch : value) {
        const char16_t unit = ch.unicode();
        if (unit >= 0x20 && unit < 0x7F && unit != u'\\')
            line += char(unit);
        else
            line += QByteArray("\\u") + QByteArray::number(unit, 16).rightJustified(4, '0').toUpper();
    }
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: ProfileAnswers QUERIES FOLDER\n", stderr);
        return 2;
    }
    QFile queries(QString::fromLocal8Bit(argv[1]));
    if (!queries.open(QIODevice::ReadOnly)) {
        std::fputs("cannot read the queries\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString fallback = QStringLiteral("<d\u00e9faut>");
    for (const QByteArray& raw : queries.readAll().split('\n')) {
        if (raw.isEmpty() || raw.startsWith('#'))
            continue;
        const QList<QByteArray> fields = raw.split('\t');
        if (fields.size() != 3) {
            std::fputs("a query needs FILE, SECTION and KEY\n", stderr);
            return 2;
        }
        const QString value = Platform::ReadProfileString(folder + u'/' + QString::fromUtf8(fields[0]),
                                                          QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2]),
                                                          fallback);
        std::printf("%s\n", Escaped(value).constData());
    }
    return 0;
}
