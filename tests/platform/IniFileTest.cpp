/*
 * Checks Platform::TIniFile on real files: values read through App's integer and Boolean
 * conversions, the exact bytes that writes leave, and the App::Error thrown when a write fails.
 * init gives each data row a fresh folder and sets path inside it without making the file, so a
 * test starts from no file unless it writes one. Reads and writes share the section Form1.
 */
#include "platform/IniFile.h"
#include "app/Error.h"
#include "platform/TextCodec.h"
#include "tests/platform/FileBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using FileBytes::ReadFile;
using FileBytes::WriteFile;
using Platform::TIniFile;

namespace {

// Values as the settings read them.
std::int32_t ReadInteger(const TIniFile& ini, std::u16string_view key, std::int32_t fallback)
{
    // The default given to ReadString is empty, so a missing key and an empty value both reach the
    // conversion as empty text and yield fallback.
    return App::IntegerFromText(ini.ReadString(u"Form1", key, {}), fallback);
}
bool ReadBool(const TIniFile& ini, std::u16string_view key, bool fallback)
{
    return App::BoolFromText(ini.ReadString(u"Form1", key, {}), fallback);
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A new folder for each row, so a file written for one can't be read by the next.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        path = dir->filePath("Korvanote.ini");
    }

    void cleanup() { dir.reset(); }

    // A value goes through the file's rules (trimming, quotes) before the
    // integer's.
    void readInteger_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("value"); // with -1 as the default

        QTest::newRow("decimal") << QByteArray("Gauche=12") << 12;
        QTest::newRow("negative") << QByteArray("Gauche=-40") << -40;
        // Both prefixes mean hexadecimal: 20 in base 16 is 2 * 16 = 32.
        QTest::newRow("0x") << QByteArray("Gauche=0x20") << 32;
        QTest::newRow("dollar") << QByteArray("Gauche=$20") << 32;
        QTest::newRow("word") << QByteArray("Gauche=abc") << -1;
        QTest::newRow("empty") << QByteArray("Gauche=") << -1;
        QTest::newRow("no key") << QByteArray("Haut=12") << -1;
        QTest::newRow("blanks trimmed by the file") << QByteArray("Gauche = \t12 ") << 12;
        QTest::newRow("leading spaces kept in quotes") << QByteArray("Gauche=\"  12\"") << 12;
        // Quotes protect the blank from the file's trimming, and the integer conversion refuses
        // \"12 \" with a blank after the digits, though it accepts blanks before them.
        QTest::newRow("trailing space kept in quotes") << QByteArray("Gauche=\"12 \"") << -1;
    }

    void readInteger()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, value);
        QVERIFY(WriteFile(path, "[Form1]\r\n" + line + "\r\n"));
        QCOMPARE(ReadInteger(TIniFile(path), u"Gauche", -1), value);
    }

    void readBool_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("value");

        QTest::newRow("one") << QByteArray("TJD=1") << false << true;
        // A number other than 0 or 1 still counts as true.
        QTest::newRow("five") << QByteArray("TJD=5") << false << true;
        QTest::newRow("zero") << QByteArray("TJD=0") << true << false;
        QTest::newRow("empty") << QByteArray("TJD=") << false << false;
        QTest::newRow("word keeps the default") << QByteArray("TJD=oui") << true << true;
        QTest::newRow("no key keeps the default") << QByteArray("") << true << true;
    }

    void readBool()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, fallback);
        QFETCH(bool, value);
        QVERIFY(WriteFile(path, "[Form1]\r\n" + line + "\r\n"));
        QCOMPARE(ReadBool(TIniFile(path), u"TJD", fallback), value);
    }

    void readWithoutFile()
    {
        const TIniFile ini(path);
        QVERIFY(ini.ReadString(u"Form1", u"Gauche", u"défaut") == u"défaut");
        QCOMPARE(ReadInteger(ini, u"Gauche", 493), 493);
        QCOMPARE(ReadBool(ini, u"TJD", false), false);
    }

    void writeThenRead()
    {
        {
            TIniFile ini(path);
            ini.WriteString(u"Form1", u"Gauche", u"-5");
            ini.WriteString(u"Form1", u"Haut", u"2147483647");
            ini.WriteString(u"Form1", u"TJD", u"1");
            ini.WriteString(u"Form1", u"Texte", u"é");
            // A second write of TJD changes its line where it stands, so below it comes before
            // Texte, with the last value only. The é is stored as the single byte E9.
            ini.WriteString(u"Form1", u"TJD", u"0");
        }
        QCOMPARE(ReadFile(path), QByteArray("[Form1]\r\nGauche=-5\r\nHaut=2147483647\r\nTJD=0\r\nTexte=\xE9\r\n"));
        const TIniFile ini(path);
        QCOMPARE(ReadInteger(ini, u"Gauche", 0), -5);
        QCOMPARE(ReadInteger(ini, u"Haut", 0), 2147483647);
        QCOMPARE(ReadBool(ini, u"TJD", true), false);
        QVERIFY(ini.ReadString(u"Form1", u"Texte", {}) == u"é");
    }

    // Root may write anything: the failing writes go where no file can be.
    void failedWriteThrows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing folder") << "absent/Korvanote.ini";
        QTest::newRow("folder is a plain file") << "plain/Korvanote.ini";
    }

    void failedWriteThrows()
    {
        QFETCH(QString, file);
        // Gives the second row a parent that exists but is no folder; for the first row it is just
        // a bystander.
        QVERIFY(WriteFile(dir->filePath("plain"), "x"));
        const QString target = dir->filePath(file);
        TIniFile ini(target);
        // Caught by hand, unlike in the next test, because the error's contents are compared: the
        // message ends with the path, what() holds the same message in UTF-8, and Subject() is the
        // path alone.
        try {
            ini.WriteString(u"Form1", u"Gauche", u"5");
            QFAIL("no error");
        } catch (const App::Error& error) {
            QCOMPARE(Platform::ToQString(error.Text()), QString::fromUtf8("Impossible d'écrire dans ") + target);
            QCOMPARE(QString::fromUtf8(error.what()), Platform::ToQString(error.Text()));
            QCOMPARE(Platform::ToQString(error.Subject()), target);
        }
        QCOMPARE(ReadFile(dir->filePath("plain")), QByteArray("x"));
    }

    // A value that can't be stored is refused with the same error, and the
    // file keeps what it had.
    void unwritableValueThrows()
    {
        QVERIFY(WriteFile(path, "[Form1]\r\nGauche=12\r\n"));
        TIniFile ini(path);
        // The file has no mark, so its text is Windows-1252, which has no byte for this character.
        QVERIFY_THROWS_EXCEPTION(App::Error, ini.WriteString(u"Form1", u"Gauche", u"☃"));
        QCOMPARE(ReadFile(path), QByteArray("[Form1]\r\nGauche=12\r\n"));
    }

private:
    // Held by pointer so that cleanup can delete the folder after each row and init can make
    // another.
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "IniFileTest.moc"
