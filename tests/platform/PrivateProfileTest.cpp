/*
 * Pins down how Platform's profile functions read and change INI files, down to the byte. One half
 * works in memory: FetchProfileString reads a value from given bytes, and EditProfileString must
 * turn them into the expected bytes or, when it refuses, leave them alone. The other half runs
 * ReadProfileString and WriteProfileString on real files and looks at contents, inode,
 * permissions, links and leftovers. init and cleanup make and remove a folder around each data
 * row. As root, writeReplacesFile also checks the owner and runs a row that others skip.
 */
#include "platform/PrivateProfile.h"
#include "tests/platform/FileBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

#include <csignal>
#include <ctime>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using FileBytes::ReadFile;
using FileBytes::WriteFile;
using Platform::ProfileWriteFailure;

namespace {

// What a write gave, in words, so that a failing comparison says it.
QString Outcome(std::optional<ProfileWriteFailure> failure)
{
    // An empty optional is success; a value says why nothing was written.
    if (!failure)
        return QStringLiteral("written");
    switch (*failure) {
    case ProfileWriteFailure::InvalidText: return QStringLiteral("invalid text");
    case ProfileWriteFailure::Unencodable: return QStringLiteral("unencodable");
    case ProfileWriteFailure::NotWritable: return QStringLiteral("not writable");
    case ProfileWriteFailure::SystemError: return QStringLiteral("system error");
    }
    // Reached only for a value that none of the cases names.
    return QStringLiteral("?");
}

// Short and without blanks at its end, so a fetch hands it back unchanged: seeing it means that no
// value was found.
const QString Fallback = QStringLiteral("défaut");

// Windows-1252 bytes of a Latin-1 text.
QByteArray Ansi(const QString& text) { return text.toLatin1(); }

QByteArray Utf8Bom(const QString& text) { return "\xEF\xBB\xBF" + text.toUtf8(); }
// Takes the bytes as they stand, up to the first zero, so a test can put invalid UTF-8 after the
// mark; the overload above encodes proper text.
QByteArray Utf8Bom(const char* bytes) { return QByteArray("\xEF\xBB\xBF") + bytes; }

// Writes the mark, then each 16-bit unit. For é, U+00E9, that is E9 00 in little-endian and 00 E9
// in big-endian; a character beyond U+FFFF goes out as its two surrogates.
QByteArray Utf16(const QString& text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar ch : text) {
        const char low = char(ch.unicode() & 0xFF);
        const char high = char(ch.unicode() >> 8);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}

QByteArray Utf16LE(const QString& text) { return Utf16(text, true); }
QByteArray Utf16BE(const QString& text) { return Utf16(text, false); }

// Every byte but the line ends, as a comment.
QByteArray CommentOfEveryByte()
{
    // Becomes \"; \" and 254 bytes, from 0 to 255 without 10 and 13, which would end the comment
    // early. The zero byte is among them, so the line can't be handled as a C string.
    QByteArray line = "; ";
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            line.append(char(b));
    return line + "\r\n";
}

struct stat Status(const QString& path)
{
    struct stat status {};
    // lstat describes a link itself, not the file it names. If it fails, status stays all zero,
    // and no test of the file type can pass by accident.
    lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

QStringList Entries(const QString& folder)
{
    // Hidden brings in names that start with a dot, such as leftover temporaries, and System
    // brings in pipes and broken links. Without them a stray entry would go unseen.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Everything below `folder`, by relative path.
QStringList Tree(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order, and two listings of the same folder must compare equal.
    paths.sort();
    return paths;
}

} // namespace

class TestPrivateProfile : public QObject {
    Q_OBJECT

private slots:
    // Each row is a whole file, the section and key asked for, and the value expected; Fallback as
    // the value means that the key must not be found.
    void fetch_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");

        const QByteArray form = "[Form1]\r\nGauche=12\r\n";
        QTest::newRow("plain") << form << "Form1"
                               << "Gauche"
                               << "12";
        QTest::newRow("section in other case") << form << "FORM1"
                                               << "Gauche"
                                               << "12";
        QTest::newRow("key in other case") << form << "Form1"
                                           << "gAUCHE"
                                           << "12";
        QTest::newRow("accented names in other case")
            << Ansi("[Réglages]\r\nÉtat=1\r\n") << QString("RÉGLAGES") << QString("état") << "1";
        QTest::newRow("blanks around names and value")
            << QByteArray(" \t[ Form1 ]\t \r\n \tGauche \t=\t 12 \t\r\n") << "Form1"
            << "Gauche"
            << "12";
        // The names asked for are trimmed like those in the file.
        QTest::newRow("blanks around the names asked for") << form << " Form1\t"
                                                           << "\tGauche "
                                                           << "12";
        QTest::newRow("inner blanks kept") << QByteArray("[Form1]\r\nle nom = a  b \r\n") << "Form1"
                                           << "le nom"
                                           << "a  b";

        // The blanks next to the quotes survive: trimming is done on the outside first, and
        // removing the quotes is not followed by another trim.
        QTest::newRow("double quotes removed") << QByteArray("[Form1]\r\nGauche=\" 12 \"\r\n") << "Form1"
                                               << "Gauche"
                                               << " 12 ";
        QTest::newRow("single quotes removed") << QByteArray("[Form1]\r\nGauche='12'\r\n") << "Form1"
                                               << "Gauche"
                                               << "12";
        QTest::newRow("quotes removed after trimming") << QByteArray("[Form1]\r\nGauche=  \"a b\"  \r\n") << "Form1"
                                                       << "Gauche"
                                                       << "a b";
        QTest::newRow("empty pair of quotes") << QByteArray("[Form1]\r\nGauche=\"\"\r\n") << "Form1"
                                              << "Gauche"
                                              << "";
        QTest::newRow("mismatched quotes kept") << QByteArray("[Form1]\r\nGauche=\"12'\r\n") << "Form1"
                                                << "Gauche"
                                                << "\"12'";
        QTest::newRow("opening quote alone kept") << QByteArray("[Form1]\r\nGauche=\"12\r\n") << "Form1"
                                                  << "Gauche"
                                                  << "\"12";
        // A single quote is both the first and the last character, but a pair takes two
        // characters.
        QTest::newRow("lone quote kept") << QByteArray("[Form1]\r\nGauche=\"\r\n") << "Form1"
                                         << "Gauche"
                                         << "\"";
        QTest::newRow("only the outer quotes removed") << QByteArray("[Form1]\r\nGauche=\"a\"b\"\r\n") << "Form1"
                                                       << "Gauche"
                                                       << "a\"b";

        // An equals sign with nothing after it is a value, the empty one, so Fallback stays out of
        // it.
        QTest::newRow("empty value is no default") << QByteArray("[Form1]\r\nGauche=  \r\n") << "Form1"
                                                   << "Gauche"
                                                   << "";
        QTest::newRow("split at the first equals sign") << QByteArray("[Form1]\r\nGauche = a = b\r\n") << "Form1"
                                                        << "Gauche"
                                                        << "a = b";
        QTest::newRow("line without equals sign has no value") << QByteArray("[Form1]\r\nGauche\r\n") << "Form1"
                                                               << "Gauche" << Fallback;
        // The search stops at the first line with the name, even when that line has no value to
        // give.
        QTest::newRow("key without value hides a later one")
            << QByteArray("[Form1]\r\nGauche\r\nGauche=12\r\n") << "Form1"
            << "Gauche" << Fallback;
        QTest::newRow("first duplicated key wins") << QByteArray("[Form1]\r\nGauche=1\r\nGAUCHE=2\r\n") << "Form1"
                                                   << "Gauche"
                                                   << "1";
        // Form1 and form1 are one name, but only the first of the two sections is searched: Haut
        // gives 1, and Gauche, found only in the second, gives Fallback.
        const QByteArray twice = "[Form1]\r\nHaut=1\r\n[Autre]\r\nx=0\r\n[form1]\r\nHaut=3\r\nGauche=2\r\n";
        QTest::newRow("first duplicated section wins") << twice << "Form1"
                                                       << "Haut"
                                                       << "1";
        QTest::newRow("later duplicate section is never read") << twice << "Form1"
                                                               << "Gauche" << Fallback;
        QTest::newRow("key of another section") << QByteArray("[Autre]\r\nGauche=1\r\n[Form1]\r\n") << "Form1"
                                                << "Gauche" << Fallback;
        QTest::newRow("section ends at the next header") << QByteArray("[Form1]\r\n[Autre]\r\nGauche=1\r\n") << "Form1"
                                                         << "Gauche" << Fallback;
        QTest::newRow("semicolon line holds no key of the name after it")
            << QByteArray("[Form1]\r\n ;Gauche=1\r\n") << "Form1"
            << "Gauche" << Fallback;
        // Reading has no notion of comments: the line splits at its equals sign like any other,
        // with the semicolon as part of the key. Editing does refuse such a key, as editRefuses
        // shows.
        QTest::newRow("semicolon line is a key whose name starts with it")
            << QByteArray("[Form1]\r\n ;Gauche=1\r\n") << "Form1"
            << ";Gauche"
            << "1";
        // The length, 24, is given because the literal holds a zero byte, where a C string would
        // stop. The value is cut at that byte before quotes are looked at, so the opening quote
        // has no partner left and stays.
        QTest::newRow("value ends at a zero byte") << QByteArray("[Form1]\r\nGauche=\"1\0 2\"\r\n", 24) << "Form1"
                                                   << "Gauche"
                                                   << "\"1";
        // A zero byte cuts short only the line it is in. Here it starts a line, and the next one
        // is read as usual.
        QTest::newRow("lines after a zero byte still read")
            << QByteArray("[Form1]\r\n\0Haut=1\r\nGauche=12\r\n", 29) << "Form1"
            << "Gauche"
            << "12";
        // The line is still split at the equals sign behind the zero byte, and then the name part
        // is cut: Gauche, zero, x becomes Gauche, with the value 12.
        QTest::newRow("key name ends at a zero byte") << QByteArray("[Form1]\r\nGauche\0x=12\r\n", 22) << "Form1"
                                                      << "Gauche"
                                                      << "12";
        QTest::newRow("text after the closing bracket ignored")
            << QByteArray("[Form1] ; fenêtre\r\nGauche=12\r\n") << "Form1"
            << "Gauche"
            << "12";
        // The name is what stands between the first bracket and the last closing one on the line,
        // here a]b.
        QTest::newRow("name runs to the last bracket") << QByteArray("[a]b]\r\nGauche=12\r\n") << "a]b"
                                                       << "Gauche"
                                                       << "12";
        // Without a closing bracket the line is an ordinary one, and the keys below it still
        // belong to Form1.
        QTest::newRow("unclosed bracket starts no section")
            << QByteArray("[Form1]\r\n[Autre\r\nGauche=12\r\n") << "Form1"
            << "Gauche"
            << "12";

        QTest::newRow("LF line ends") << QByteArray("[A]\nx=0\n[Form1]\nHaut=1\nGauche=12\n") << "Form1"
                                      << "Gauche"
                                      << "12";
        QTest::newRow("CR line ends") << QByteArray("[A]\rx=0\r[Form1]\rHaut=1\rGauche=12\r") << "Form1"
                                      << "Gauche"
                                      << "12";
        QTest::newRow("mixed line ends") << QByteArray("[A]\r\n\r\r\n\n[Form1]\rHaut=1\nGauche=12") << "Form1"
                                         << "Gauche"
                                         << "12";
        // CR LF is one line end, but LF CR is two, with an empty line between them. Either way
        // Gauche starts a line of its own.
        QTest::newRow("LF CR is two line ends") << QByteArray("[Form1]\n\rGauche=12\n\r") << "Form1"
                                                << "Gauche"
                                                << "12";
        QTest::newRow("last line without line end") << QByteArray("[Form1]\r\nGauche=12") << "Form1"
                                                    << "Gauche"
                                                    << "12";

        const QByteArray headless = "Gauche=1\r\n[Form1]\r\nHaut=2\r\n";
        QTest::newRow("key before any section belongs to none") << headless << "Form1"
                                                                << "Gauche" << Fallback;
        // An empty section name asks for the lines above the first header.
        QTest::newRow("key before any section, read without a section name") << headless << ""
                                                                             << "Gauche"
                                                                             << "1";
        QTest::newRow("nameless section ends at the first header") << headless << ""
                                                                   << "Haut" << Fallback;

        // 80 is €, E9 is é and 9F is Ÿ in Windows-1252. 81 has no character there and is read as
        // the control character of the same number, U+0081.
        QTest::newRow("Windows-1252 without a mark") << QByteArray("[Form1]\r\nTexte=\x80\xE9\x81\x9F\r\n") << "Form1"
                                                     << "Texte" << QString::fromUtf8("€é\u0081Ÿ");
        // C3 A9 would be é in UTF-8, but without a mark each byte is a character of its own.
        QTest::newRow("UTF-8 without a mark is Windows-1252") << QByteArray("[Form1]\r\nTexte=\xC3\xA9\r\n") << "Form1"
                                                              << "Texte" << QString::fromUtf8("Ã©");
        QTest::newRow("UTF-8 with a mark") << Utf8Bom(QString::fromUtf8("[Réglages]\r\nTexte=é€☃\r\n"))
                                           << QString("réglages") << "Texte" << QString::fromUtf8("é€☃");
        QTest::newRow("UTF-8 mark, names in other case") << Utf8Bom(QString::fromUtf8("[ÉTÉ]\r\nÇA=1\r\n"))
                                                         << QString::fromUtf8("été") << QString::fromUtf8("ça") << "1";
        QTest::newRow("UTF-16LE with a mark")
            << Utf16LE(QString::fromUtf8("[Form1]\r\nHaut=1\nTexte = \"é☃\" \r")) << "Form1"
            << "Texte" << QString::fromUtf8("é☃");
        // The emoji takes two 16-bit units, each stored high byte first, and they must come back
        // together as one character.
        QTest::newRow("UTF-16BE with a mark") << Utf16BE(QString::fromUtf8("[Form1]\rHaut=1\r\nTexte=é☃😀\n")) << "form1"
                                              << "TEXTE" << QString::fromUtf8("é☃😀");
        // The x is half of a 16-bit unit. It is left out of the text and must not spoil the value
        // in front of it.
        QTest::newRow("UTF-16 with an odd last byte") << Utf16LE("[Form1]\r\nGauche=12") + 'x' << "Form1"
                                                      << "Gauche"
                                                      << "12";
        // U+0D0A is one character whose two bytes have the values of CR and LF. Looking for line
        // ends byte by byte would split here; looking at units leaves a single header line, with
        // ignored text after its bracket and no key.
        QTest::newRow("UTF-16 line end made of bytes 0D 0A")
            << Utf16LE(QString::fromUtf16(u"[Form1]\u0D0AGauche=12")) << "Form1"
            << "Gauche" << Fallback;

        QTest::newRow("empty file") << QByteArray() << "Form1"
                                    << "Gauche" << Fallback;
        QTest::newRow("mark alone") << QByteArray("\xEF\xBB\xBF") << "Form1"
                                    << "Gauche" << Fallback;
        QTest::newRow("missing section") << form << "Form2"
                                         << "Gauche" << Fallback;
        QTest::newRow("missing key") << form << "Form1"
                                     << "Haut" << Fallback;
    }

    void fetch()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(Platform::FetchProfileString(file, section, key, Fallback), value);
    }

    void fetchLongValue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("fetched");

        // A fetched value holds at most 2047 UTF-16 units, so this text plus one letter just fits.
        const QString a2046(2046, u'a');
        QTest::newRow("one short of the limit") << a2046 << a2046;
        QTest::newRow("at the limit") << a2046 + u'b' << a2046 + u'b';
        QTest::newRow("one over the limit") << a2046 + QStringLiteral("bc") << a2046 + u'b';
        QTest::newRow("far over the limit") << QString(100000, u'z') << QString(2047, u'z');
        // Stored with 2049 units, of which 2047 are inside the quotes. Cutting first would lose
        // the closing quote and keep the opening one.
        QTest::newRow("quotes removed before cutting") << u'"' + a2046 + QStringLiteral("b\"") << a2046 + u'b';
        // 2046 units and a surrogate pair make 2048. A cut at 2047 would keep the first half of
        // the pair, so the result is one unit shorter than the limit.
        QTest::newRow("no half character at the cut") << a2046 + QString::fromUtf8("😀") << a2046;
    }

    void fetchLongValue()
    {
        QFETCH(QString, stored);
        QFETCH(QString, fetched);
        const QString lineEnd = QStringLiteral("\r\n");
        // The UTF-8 mark lets the file hold the emoji, which Windows-1252 can't.
        const QByteArray file = Utf8Bom(QStringLiteral("[Form1]\r\nTexte=") + stored + lineEnd);
        QCOMPARE(Platform::FetchProfileString(file, u"Form1", u"Texte", Fallback), fetched);
    }

    void fetchFallback_data()
    {
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("value");

        QTest::newRow("as it is") << "abc"
                                  << "abc";
        QTest::newRow("empty") << ""
                               << "";
        // Only blanks at the end go from a default; the one in front stays. A value from the file
        // loses both.
        QTest::newRow("trailing blanks dropped") << " a b \t "
                                                 << " a b";
        QTest::newRow("blanks only") << "   "
                                     << "";
        // The limit on values holds for defaults too.
        QTest::newRow("cut at the limit") << QString(3000, u'z') << QString(2047, u'z');
        // Quotes are removed only from what the file holds.
        QTest::newRow("quotes kept") << "'a'"
                                     << "'a'";
    }

    void fetchFallback()
    {
        QFETCH(QString, fallback);
        QFETCH(QString, value);
        // The section is there without the key, so the result comes from the fallback in each row.
        QCOMPARE(Platform::FetchProfileString("[Form1]\r\n", u"Form1", u"Gauche", fallback), value);
    }

    // Each row gives the bytes before and after one edit. The whole file is compared, so a change
    // outside the edited line shows up as well.
    void edit_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("empty file") << QByteArray() << "Form1"
                                    << "Gauche"
                                    << "5" << QByteArray("[Form1]\r\nGauche=5\r\n");
        // Only the characters 12 are replaced: the key's case, the blanks around the value, the LF
        // line ends and the Gauche of the other section stay as they were.
        QTest::newRow("value replaced in place, the rest untouched")
            << Ansi("; réglages\n\n[Autre]\nGauche=1\n\n[Form1]\nHaut = 7 \n  gauche =  12 \t\n"
                    "Inconnu=x\n\n[Fin]\nz=1")
            << "Form1"
            << "Gauche"
            << "-5"
            << Ansi("; réglages\n\n[Autre]\nGauche=1\n\n[Form1]\nHaut = 7 \n  gauche =  -5 \t\n"
                    "Inconnu=x\n\n[Fin]\nz=1");
        // The quotes belong to the stretch that is replaced; the new value needs none and gets
        // none.
        QTest::newRow("quoted value replaced with its quotes") << QByteArray("[Form1]\r\nGauche=\"12\"\r\n") << "Form1"
                                                               << "Gauche"
                                                               << "5" << QByteArray("[Form1]\r\nGauche=5\r\n");
        // The new value goes right after the equals sign, which leaves the two old blanks behind
        // it. They are trimmed when it is read.
        QTest::newRow("empty value filled") << QByteArray("[Form1]\r\nGauche=  \r\n") << "Form1"
                                            << "Gauche"
                                            << "5" << QByteArray("[Form1]\r\nGauche=5  \r\n");
        QTest::newRow("value emptied") << QByteArray("[Form1]\r\nGauche=12\r\n") << "Form1"
                                       << "Gauche"
                                       << "" << QByteArray("[Form1]\r\nGauche=\r\n");
        // The line that hid the later Gauche gets the value, so a read now finds 5. The later line
        // stays hidden and unchanged.
        QTest::newRow("key without value given one") << QByteArray("[Form1]\r\nGauche\r\nGauche=1\r\n") << "Form1"
                                                     << "Gauche"
                                                     << "5" << QByteArray("[Form1]\r\nGauche=5\r\nGauche=1\r\n");
        QTest::newRow("only the first duplicated key replaced")
            << QByteArray("[Form1]\r\nGauche=1\r\nGauche=2\r\n") << "Form1"
            << "Gauche"
            << "5" << QByteArray("[Form1]\r\nGauche=5\r\nGauche=2\r\n");
        // The value changes inside an existing line, so no line end is added.
        QTest::newRow("value on the unterminated last line") << QByteArray("[Form1]\r\nGauche=12") << "Form1"
                                                             << "Gauche"
                                                             << "5" << QByteArray("[Form1]\r\nGauche=5");

        // The new line follows Haut=1, the last real key. Lines with a semicolon and empty lines
        // don't count as keys here, so they end up below it.
        QTest::newRow("new key after the last key of its section")
            << QByteArray("[Form1]\r\nHaut=1\r\n;x\r\n\r\n; suite\r\n[B]\r\nx=1\r\n") << "Form1"
            << "Gauche"
            << "5" << QByteArray("[Form1]\r\nHaut=1\r\nGauche=5\r\n;x\r\n\r\n; suite\r\n[B]\r\nx=1\r\n");
        // With no key to follow, the new line goes directly under the header and above the empty
        // line.
        QTest::newRow("new key right after the header of an empty section")
            << QByteArray("[Form1]\r\n\r\n[B]\r\n") << "Form1"
            << "Gauche"
            << "5" << QByteArray("[Form1]\r\nGauche=5\r\n\r\n[B]\r\n");
        // Reads look only in the first section of a name, so a key added to the second would not
        // be found again.
        QTest::newRow("new key in the first of duplicated sections")
            << QByteArray("[Form1]\r\nHaut=1\r\n[FORM1]\r\nx=1\r\n") << "Form1"
            << "Gauche"
            << "5" << QByteArray("[Form1]\r\nHaut=1\r\nGauche=5\r\n[FORM1]\r\nx=1\r\n");
        // The old last line is ended first; otherwise the new key would become part of the value
        // of Haut.
        QTest::newRow("new key after an unterminated last key")
            << QByteArray("[Form1]\r\nHaut=1") << "Form1"
            << "Gauche"
            << "5" << QByteArray("[Form1]\r\nHaut=1\r\nGauche=5\r\n");
        QTest::newRow("new key after an unterminated header") << QByteArray("[Form1]") << "Form1"
                                                              << "Gauche"
                                                              << "5" << QByteArray("[Form1]\r\nGauche=5\r\n");
        QTest::newRow("new section at the end of the file")
            << QByteArray("[A]\r\nx=1\r\n\r\n") << "Form1"
            << "Gauche"
            << "5" << QByteArray("[A]\r\nx=1\r\n\r\n[Form1]\r\nGauche=5\r\n");
        QTest::newRow("new section after an unterminated last line")
            << QByteArray("[A]\r\nx=1") << "Form1"
            << "Gauche"
            << "5" << QByteArray("[A]\r\nx=1\r\n[Form1]\r\nGauche=5\r\n");
        // A new line ends in CR LF whatever the file uses, and existing line ends are not
        // converted.
        QTest::newRow("other line ends kept, new lines CR LF")
            << QByteArray("[Form1]\nHaut=1\n[B]\rx=1\r") << "Form1"
            << "Gauche"
            << "5" << QByteArray("[Form1]\nHaut=1\nGauche=5\r\n[B]\rx=1\r");
        // A lone CR already ends the line, so nothing is put between it and the new header.
        QTest::newRow("new section after a lone CR") << QByteArray("x=1\r") << "Form1"
                                                     << "Gauche"
                                                     << "5" << QByteArray("x=1\r[Form1]\r\nGauche=5\r\n");
        // The comment must come through unchanged, zero byte and unassigned bytes included.
        QTest::newRow("every byte of the code page kept") << CommentOfEveryByte() + "[Form1]\r\nGauche=1\r\n"
                                                          << "Form1"
                                                          << "Gauche"
                                                          << "5" << CommentOfEveryByte() + "[Form1]\r\nGauche=5\r\n";
        // The names are trimmed as in a fetch, and are otherwise written with the case and accents
        // they were asked with.
        QTest::newRow("names written as asked, trimmed") << QByteArray() << " Réglages\t"
                                                         << "\tÉtat "
                                                         << "5" << Ansi("[Réglages]\r\nÉtat=5\r\n");
        QTest::newRow("key's own spelling kept") << QByteArray("[FORM1]\r\n  GAUCHE = 1\r\n") << "form1"
                                                 << "gauche"
                                                 << "5" << QByteArray("[FORM1]\r\n  GAUCHE = 5\r\n");

        // For the empty section name no header is written: the key goes to the very start, since
        // under [A] it would belong to A.
        QTest::newRow("key before the first header") << QByteArray("[A]\r\nx=1\r\n") << ""
                                                     << "k"
                                                     << "5" << QByteArray("k=5\r\n[A]\r\nx=1\r\n");
        // A place after a=1 is found by the same rule as inside a section: behind the last key,
        // before the empty line.
        QTest::newRow("key after the keys before the first header")
            << QByteArray("; tête\r\na=1\r\n\r\n[A]\r\n") << ""
            << "k"
            << "5" << QByteArray("; tête\r\na=1\r\nk=5\r\n\r\n[A]\r\n");

        // Written bare, the value would lose its outer blanks on the next read; in quotes it keeps
        // them.
        QTest::newRow("value with surrounding blanks quoted")
            << QByteArray() << "Form1"
            << "Texte"
            << " a b\t" << QByteArray("[Form1]\r\nTexte=\" a b\t\"\r\n");
        // Written bare, the value would come back as a, without its quotes. A fetch removes one
        // pair, so the added double quotes go and the single ones stay.
        QTest::newRow("value in quotes quoted again") << QByteArray() << "Form1"
                                                      << "Texte"
                                                      << "'a'" << QByteArray("[Form1]\r\nTexte=\"'a'\"\r\n");
        // A quote without a partner is not removed by a fetch, so this value needs no protection.
        QTest::newRow("inner blanks and lone quotes as they are")
            << QByteArray() << "Form1"
            << "Texte"
            << "\"a b" << QByteArray("[Form1]\r\nTexte=\"a b\r\n");

        // FF and C3 in the comment are not valid UTF-8. They must stay as they are, so the file
        // can't simply be decoded and encoded again as a whole.
        QTest::newRow("UTF-8 file written in UTF-8")
            << Utf8Bom("; \xFF\xC3 reste\r\n[Form1]\r\nTexte=a\r\n") << "Form1"
            << "Texte" << QString::fromUtf8("é☃")
            << Utf8Bom("; \xFF\xC3 reste\r\n[Form1]\r\nTexte=\xC3\xA9\xE2\x98\x83\r\n");
        QTest::newRow("UTF-8 mark alone") << QByteArray("\xEF\xBB\xBF") << "Form1"
                                          << "Gauche"
                                          << "5" << Utf8Bom("[Form1]\r\nGauche=5\r\n");
        // The added line, including its CR LF, is written in 16-bit units like the rest.
        QTest::newRow("UTF-16LE file written in UTF-16LE")
            << Utf16LE("[Form1]\nHaut=1\n") << "Form1" << QString::fromUtf8("État") << QString::fromUtf8("☃")
            << Utf16LE(QString::fromUtf8("[Form1]\nHaut=1\nÉtat=☃\r\n"));
        QTest::newRow("UTF-16BE file written in UTF-16BE") << Utf16BE("[Form1]\r\nGauche=12\r\n") << "Form1"
                                                           << "Gauche"
                                                           << "-5" << Utf16BE("[Form1]\r\nGauche=-5\r\n");
        // The new text goes in front of the odd byte. Behind it, each new unit would be shifted by
        // one byte and become unreadable.
        QTest::newRow("odd last byte of UTF-16 stays last") << Utf16LE("[Form1]") + 'x' << "Form1"
                                                            << "Gauche"
                                                            << "5" << Utf16LE("[Form1]\r\nGauche=5\r\n") + 'x';
    }

    void edit()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);

        QByteArray contents = before;
        QCOMPARE(Outcome(Platform::EditProfileString(contents, section, key, value)), "written");
        QCOMPARE(contents, after);
        // What was written must come back exactly, quotes and blanks included. No value in the
        // table reaches the fetch limit, which would break this.
        QCOMPARE(Platform::FetchProfileString(contents, section, key, Fallback), value);
    }

    void editRefuses_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("failure");

        const QByteArray form = "[Form1]\r\nGauche=12\r\n";
        const QString invalid = Outcome(ProfileWriteFailure::InvalidText);
        // A line end inside the value would put the rest, 2, on a line of its own, outside the
        // value.
        QTest::newRow("CR LF in the value") << form << "Form1"
                                            << "Gauche"
                                            << "1\r\n2" << invalid;
        QTest::newRow("CR in the value") << form << "Form1"
                                         << "Gauche"
                                         << "1\r" << invalid;
        QTest::newRow("LF in the key") << form << "Form1"
                                       << "Gau\nche"
                                       << "1" << invalid;
        QTest::newRow("LF in the section") << form << "Fo\nrm1"
                                           << "Gauche"
                                           << "1" << invalid;
        // Lines are split at the first equals sign, so a=b=1 would be read as key a with the value
        // b=1.
        QTest::newRow("equals sign in the key") << form << "Form1"
                                                << "a=b"
                                                << "1" << invalid;
        // [a]=1 would be read as the header of a section named a, because text after the closing
        // bracket is ignored.
        QTest::newRow("key starting with a bracket") << form << "Form1"
                                                     << "[a]"
                                                     << "1" << invalid;
        QTest::newRow("key starting with a semicolon") << form << "Form1"
                                                       << ";a"
                                                       << "1" << invalid;
        // Half of a surrogate pair is no character, so this is invalid text, not a shortcoming of
        // the file's encoding.
        QTest::newRow("lone surrogate") << form << "Form1"
                                        << "Gauche" << QString(QChar(0xD800)) << invalid;
        const QString unencodable = Outcome(ProfileWriteFailure::Unencodable);
        // The same value is accepted by the UTF-8 and UTF-16 files in edit_data; here the lack of
        // a mark means Windows-1252.
        QTest::newRow("value beyond Windows-1252") << form << "Form1"
                                                   << "Gauche" << QString::fromUtf8("☃") << unencodable;
        // Contents without a mark, empty ones included, count as Windows-1252, and that limits
        // names as well as values.
        QTest::newRow("key beyond Windows-1252 in a new file")
            << QByteArray() << "Form1" << QString::fromUtf8("Ω") << "1" << unencodable;
        // The bytes present would pass for UTF-8, but the mark alone decides, so the emoji has no
        // encoding.
        QTest::newRow("UTF-8 without a mark is Windows-1252") << QByteArray("[Form1]\r\nTexte=\xC3\xA9\r\n") << "Form1"
                                                              << "Texte" << QString::fromUtf8("😀") << unencodable;
    }

    void editRefuses()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, failure);

        QByteArray contents = before;
        QCOMPARE(Outcome(Platform::EditProfileString(contents, section, key, value)), failure);
        // A refusal must come before any change: the caller's bytes are the same as before the
        // call.
        QCOMPARE(contents, before);
    }

    void init()
    {
        // Runs before each data row, also for the tests that work only in memory.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void readFile()
    {
        const QString path = dir->filePath("Korvanote.ini");
        QVERIFY(WriteFile(path, "[Form1]\r\nGauche=12\r\n"));
        QCOMPARE(Platform::ReadProfileString(path, u"Form1", u"Gauche", Fallback), "12");
        QCOMPARE(Platform::ReadProfileString(path, u"Form1", u"Haut", Fallback), Fallback);
        QCOMPARE(Platform::ReadProfileString(dir->filePath("absent.ini"), u"Form1", u"Gauche", Fallback), Fallback);
        // A folder at the path is treated like a missing file: the read gives the fallback and no
        // error.
        QCOMPARE(Platform::ReadProfileString(dir->path(), u"Form1", u"Gauche", Fallback), Fallback);
    }

    // A pipe in the file's place is neither waited on nor replaced.
    void pipeIsNoFile()
    {
        const QString path = dir->filePath("Korvanote.ini");
        // Nothing has the other end open, so an ordinary opening of the pipe for reading would
        // block and hang the test.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0666), 0);
        QCOMPARE(Platform::ReadProfileString(path, u"Form1", u"Gauche", Fallback), Fallback);
        QCOMPARE(Outcome(Platform::WriteProfileString(path, u"Form1", u"Gauche", u"5")), "not writable");
        QVERIFY(S_ISFIFO(Status(path).st_mode));
    }

    void writeCreatesFile()
    {
        const QString path = dir->filePath("Korvanote.ini");
        QCOMPARE(Outcome(Platform::WriteProfileString(path, u"Form1", u"Gauche", u"5")), "written");
        QCOMPARE(ReadFile(path), QByteArray("[Form1]\r\nGauche=5\r\n"));
        // The mask can be read only by setting it, so it is set to 0 for a moment and then put
        // back.
        const mode_t mask = umask(0);
        umask(mask);
        // A new file gets the usual permissions: with a mask of 022, 0666 becomes 0644.
        QCOMPARE(Status(path).st_mode & 07777, 0666 & ~mask);
        QCOMPARE(Entries(dir->path()), QStringList{"Korvanote.ini"});
    }

    // The new contents arrive as a new file renamed over the old one, which
    // keeps its permissions and owner; nothing else is left in the folder.
    void writeReplacesFile_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("owner only") << 0600;
        QTest::newRow("group may read") << 0640;
        QTest::newRow("everyone may read") << 0644;
        QTest::newRow("group may write") << 0664;
        // The owner has no write permission here, so only root goes through with this row.
        QTest::newRow("only others may write") << 0446;
    }

    void writeReplacesFile()
    {
        QFETCH(int, mode);
        const bool root = geteuid() == 0;
        // Without the owner's write bit, 0200, the write would be refused for an ordinary user;
        // that case is in writeRefuses.
        if (!root && (mode & 0200) == 0)
            QSKIP("the owner may not write this file");
        const QString path = dir->filePath("Korvanote.ini");
        const QByteArray before = "; garder\r\n[Form1]\r\nGauche=12\r\n";
        QVERIFY(WriteFile(path, before));
        QCOMPARE(chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        // Only root may give a file away. The id differs from root's own, so a replacement that
        // kept its maker's owner would be noticed below.
        if (root)
            QCOMPARE(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        // Taken after chmod and chown, so it describes the file as the write finds it.
        const struct stat old = Status(path);

        QCOMPARE(Outcome(Platform::WriteProfileString(path, u"Form1", u"Gauche", u"5")), "written");

        QCOMPARE(ReadFile(path), QByteArray("; garder\r\n[Form1]\r\nGauche=5\r\n"));
        const struct stat now = Status(path);
        // A different inode shows that a new file took the name. Writing into the old one would
        // keep the number.
        QVERIFY(now.st_ino != old.st_ino);
        QCOMPARE(now.st_mode & 07777, mode_t(mode));
        if (root) {
            QCOMPARE(now.st_uid, uid_t(65534));
            QCOMPARE(now.st_gid, gid_t(65534));
        }
        QCOMPARE(Entries(dir->path()), QStringList{"Korvanote.ini"});
    }

    // Through a link, the file it names is replaced and the link stays.
    void writeThroughLink()
    {
        QVERIFY(QDir(dir->path()).mkdir("réel"));
        const QString target = dir->filePath("réel/Korvanote.ini");
        const QString link = dir->filePath("Korvanote.ini");
        QVERIFY(WriteFile(target, "[Form1]\r\nGauche=12\r\n"));
        QVERIFY(QFile::link(target, link));

        QCOMPARE(Outcome(Platform::WriteProfileString(link, u"Form1", u"Gauche", u"5")), "written");

        // Status looks at the link itself; a rename onto the link's own path would have left a
        // plain file here.
        QVERIFY(S_ISLNK(Status(link).st_mode));
        QCOMPARE(ReadFile(target), QByteArray("[Form1]\r\nGauche=5\r\n"));
        // The target's folder is not the link's, and it must hold no temporary once the write is
        // done.
        QCOMPARE(Entries(dir->filePath("réel")), QStringList{"Korvanote.ini"});
    }

    // A link to a file not made yet names the file to make; the link stays.
    void writeThroughDanglingLink()
    {
        QVERIFY(QDir(dir->path()).mkdir("réel"));
        const QString target = dir->filePath("réel/Korvanote.ini");
        const QString link = dir->filePath("Korvanote.ini");
        // The link is made while its target does not exist, so the write has to follow it to learn
        // where to create the file.
        QVERIFY(QFile::link(target, link));

        QCOMPARE(Outcome(Platform::WriteProfileString(link, u"Form1", u"Gauche", u"5")), "written");

        QVERIFY(S_ISLNK(Status(link).st_mode));
        QCOMPARE(ReadFile(target), QByteArray("[Form1]\r\nGauche=5\r\n"));
        QCOMPARE(Entries(dir->filePath("réel")), QStringList{"Korvanote.ini"});
    }

    // The program killed while it writes (here by the file size limit, at
    // the first megabyte): the old file stays whole and nothing is left.
    void deathWhileWritingLeavesNothing()
    {
        const QString path = dir->filePath("Korvanote.ini");
        // The comment is 4 << 20 = 4194304 bytes long, four times the limit set below, so copying
        // the file can't finish.
        const QByteArray before = "[Form1]\r\nGauche=12\r\n; " + QByteArray(4 << 20, 'x') + "\r\n";
        QVERIFY(WriteFile(path, before));
        // Both limits and the killing signal apply to the child alone; the parent goes on to
        // inspect the folder.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            // The signal for a file grown too large dumps core by default, and a core file could
            // land among the entries checked.
            setrlimit(RLIMIT_CORE, &noCore);
            // 1 << 20 is 1048576 bytes. A write that starts at that size raises SIGXFSZ, which
            // ends the process unless it is handled.
            const rlimit size{1 << 20, 1 << 20};
            setrlimit(RLIMIT_FSIZE, &size);
            const auto failure = Platform::WriteProfileString(path, u"Form1", u"Gauche", u"5");
            // Reached only if the limit did not kill the child, and then WIFSIGNALED fails for
            // either status. Leaving by _exit matters: a return would let the child run the
            // remaining tests and delete the folder the parent still needs.
            _exit(failure ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGXFSZ);
        // The old contents are all there, which rules out writing into the file itself.
        QVERIFY(ReadFile(path) == before);
        QCOMPARE(Entries(dir->path()), QStringList{"Korvanote.ini"});
    }

    // What such a death left where unnamed files can't be made goes at a
    // later save, once a day old; younger ones may belong to a save under way.
    void writeRemovesStaleTemporaries()
    {
        const QString path = dir->filePath("Korvanote.ini");
        // The two names have the same form and differ only in their six middle characters, so age
        // alone tells them apart.
        const QString stale = dir->filePath(".Korvanote.ini.aB3dE9.kntmp");
        const QString young = dir->filePath(".Korvanote.ini.Zy8xW7.kntmp");
        QVERIFY(WriteFile(stale, "left over"));
        QVERIFY(WriteFile(young, "being written"));
        // 90000 seconds are 25 hours, one more than a day. The two entries are the access and
        // modification times.
        const timeval dayAndHourAgo[2] = {{time(nullptr) - 90000, 0}, {time(nullptr) - 90000, 0}};
        QCOMPARE(utimes(QFile::encodeName(stale).constData(), dayAndHourAgo), 0);

        QCOMPARE(Outcome(Platform::WriteProfileString(path, u"Form1", u"Gauche", u"5")), "written");

        // Only the old leftover is gone. The extra parentheses keep the macro from taking the
        // comma inside the braces as its own.
        QCOMPARE(Entries(dir->path()), (QStringList{".Korvanote.ini.Zy8xW7.kntmp", "Korvanote.ini"}));
    }

    // Root may write anything, so these are made to fail by permissions the
    // code checks itself, or by a path that can't be a file.
    void writeRefuses_data()
    {
        QTest::addColumn<QString>("file");   // relative to the temporary folder
        QTest::addColumn<int>("fileMode");   // -1: no file
        QTest::addColumn<int>("folderMode"); // -1: no folder "d"
        QTest::addColumn<QString>("plain");  // a plain file made first

        QTest::newRow("read-only file") << "Korvanote.ini" << 0444 << -1 << "";
        QTest::newRow("file without any permission") << "Korvanote.ini" << 0000 << -1 << "";
        QTest::newRow("read-only folder, no file") << "d/Korvanote.ini" << -1 << 0555 << "";
        // The file itself could be written, but replacing it takes a new entry in the folder,
        // which the folder's mode forbids.
        QTest::newRow("read-only folder, writable file") << "d/Korvanote.ini" << 0644 << 0555 << "";
        QTest::newRow("missing folder") << "absent/Korvanote.ini" << -1 << -1 << "";
        QTest::newRow("folder is a plain file") << "plain/Korvanote.ini" << -1 << -1 << "plain";
        QTest::newRow("path is a folder") << "d" << -1 << 0755 << "";
        // The file exists, but a slash at the end asks for a folder of that name.
        QTest::newRow("path ends with a slash") << "Korvanote.ini/" << 0644 << -1 << "";
    }

    void writeRefuses()
    {
        QFETCH(QString, file);
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(QString, plain);
        const QString path = dir->filePath(file);
        const QString folder = dir->filePath("d");
        // Kept apart from path, which in some rows is not where a file can be made: it may end in
        // a slash or be the folder itself.
        const QString made = folderMode >= 0 ? dir->filePath("d/Korvanote.ini") : dir->filePath("Korvanote.ini");
        const QByteArray before = "[Form1]\r\nGauche=12\r\n";
        if (!plain.isEmpty())
            QVERIFY(WriteFile(dir->filePath(plain), before));
        if (folderMode >= 0)
            QVERIFY(QDir(dir->path()).mkdir("d"));
        if (fileMode >= 0) {
            QVERIFY(WriteFile(made, before));
            QCOMPARE(chmod(QFile::encodeName(made).constData(), mode_t(fileMode)), 0);
        }
        // Done last, because with 0555 an ordinary user could no longer create the file in the
        // folder.
        if (folderMode >= 0)
            QCOMPARE(chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
        // Taken once all is set up; the same list afterwards means that the refused write neither
        // made nor removed anything.
        const QStringList tree = Tree(dir->path());

        QCOMPARE(Outcome(Platform::WriteProfileString(path, u"Form1", u"Gauche", u"5")), "not writable");

        QCOMPARE(Tree(dir->path()), tree);
        if (fileMode >= 0)
            QCOMPARE(ReadFile(made), before);
        // Gives back write permission, without which an ordinary user's cleanup could not empty
        // the folder. In rows without that folder the call fails and nothing depends on it.
        chmod(QFile::encodeName(folder).constData(), 0755);
    }

    void writeRefusesEmptyPath()
    {
        QCOMPARE(Outcome(Platform::WriteProfileString({}, u"Form1", u"Gauche", u"5")), "not writable");
    }

    // Nothing touches the disk when the text can't be written.
    void writeRefusesTextFirst()
    {
        // The folder is writable and the file absent, so the text is the only reason to refuse. No
        // empty file may be left behind by the attempt.
        const QString path = dir->filePath("Korvanote.ini");
        QCOMPARE(Outcome(Platform::WriteProfileString(path, u"Form1", u"Gauche", QString::fromUtf8("☃"))),
                 "unencodable");
        QVERIFY(Entries(dir->path()).isEmpty());
    }

    // Destroying the QTemporaryDir deletes the folder with all that the row left in it.
    void cleanup() { dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(TestPrivateProfile)
#include "PrivateProfileTest.moc"
