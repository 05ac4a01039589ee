/*
 * Compares the compiled help file with the sources it is built from. Qt Test runs initTestCase
 * before the other slots and goes no further if it fails: it lists the names in the compiled file
 * and unpacks it into a temporary directory, and the checks of pages and links work on those two
 * results. Listing and unpacking are done by the command-line tools enum_chmLib and
 * extract_chmLib, which must be on the PATH.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The compiled help file against its pages: it must hold them as they are
// (a page changed without rebuilding the file fails here), every link in it
// must lead to a page inside it, and the build must put it beside the
// executable.
namespace {

const QString SourceDir = QStringLiteral(KORVANOTE_HELP_SOURCE_DIR);
const QString HelpName = QStringLiteral("Aide Korvanote v250.chm");

// A file that cannot be opened gives an empty array, just as an empty file does, so callers check
// for emptiness before they compare.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The project's options and its list of files.
struct Project {
    QMap<QString, QString> Options;
    QStringList Files;
};

Project ReadProject()
{
    Project project;
    QString section;
    const QString text = QString::fromLatin1(ReadAll(SourceDir + QStringLiteral("/Korvanote.hhp")));
    for (QString line : text.split(u'\n')) {
        // Also takes off the CR that a CR LF line keeps after the split at LF.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            section = line;
            continue;
        }
        if (section == QStringLiteral("[OPTIONS]")) {
            // Splits at the first '=', so a value may hold others: "Compiled file=a.chm" gives the
            // key "Compiled file" and the value "a.chm".
            const qsizetype eq = line.indexOf(u'=');
            project.Options.insert(line.left(eq), line.mid(eq + 1));
        } else if (section == QStringLiteral("[FILES]")) {
            project.Files << line;
        }
    }
    return project;
}

// Gives the tool's standard output, or an empty string when the tool is not found, does not finish
// within 30 seconds, crashes or exits with a code other than 0. Success without output looks the
// same, so use it only for tools that print.
QString RunTool(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return {};
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestHelpFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        project = ReadProject();
        QCOMPARE(project.Options.value(QStringLiteral("Compiled file")), HelpName);
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("enum_chmLib")).isEmpty(),
                 "enum_chmLib is missing (Debian package libchm-bin)");

        const QString listing = RunTool(QStringLiteral("enum_chmLib"), {Compiled()});
        QVERIFY2(!listing.isEmpty(), "enum_chmLib could not read the help file");
        // "   1     2751     1350   normal file		/index.html"
        static const QRegularExpression entry(QStringLiteral("normal file\\s+/(\\S.*)$"),
                                              QRegularExpression::MultilineOption);
        // The pattern leaves out the leading slash, so the sample line gives "index.html", the
        // form in which the project and the links are compared.
        for (auto it = entry.globalMatch(listing); it.hasNext();)
            listed << it.next().captured(1).trimmed();

        QVERIFY(extracted.isValid());
        QVERIFY(!RunTool(QStringLiteral("extract_chmLib"), {Compiled(), extracted.path()}).isEmpty());
    }

    void holdsEachSourceAsItIs_data()
    {
        QTest::addColumn<QString>("name");
        const Project project = ReadProject();
        QStringList names = project.Files;
        // These two are named under [OPTIONS], so they are added here to be compared as well.
        names << project.Options.value(QStringLiteral("Contents file"))
              << project.Options.value(QStringLiteral("Index file"));
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << name;
    }

    void holdsEachSourceAsItIs()
    {
        QFETCH(QString, name);
        QVERIFY2(listed.contains(name), qPrintable(name + QStringLiteral(" is not in the help file")));
        const QByteArray source = ReadAll(SourceDir + u'/' + name);
        // Without this, a source and a page that are both unreadable would compare as equal empty
        // arrays.
        QVERIFY(!source.isEmpty());
        QVERIFY2(ReadAll(extracted.filePath(name)) == source,
                 qPrintable(name + QStringLiteral(" differs from its source: rebuild with the target help_chm")));
    }

    void linksLeadInside()
    {
        // The capture ends at '#': "a.html#top" gives "a.html", and a bare "#top" does not match,
        // since it stays on its own page.
        static const QRegularExpression href(QStringLiteral("(?:href|src)=[\"']([^\"'#]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression local(QStringLiteral("name=\"Local\"\\s+value=[\"']([^\"'#]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
        QStringList broken;
        for (const QString& name : std::as_const(listed)) {
            // Latin-1 turns every byte into one character, so files that are no text can be
            // searched as well.
            const QString text = QString::fromLatin1(ReadAll(extracted.filePath(name)));
            for (const auto* pattern : {&href, &local}) {
                for (auto it = pattern->globalMatch(text); it.hasNext();) {
                    const QString target = it.next().captured(1);
                    // A colon means a scheme, as in "https:" or "mailto:", and so a target
                    // outside. Other targets must equal a listed name exactly, case included;
                    // parts such as "../" are not resolved.
                    if (target.contains(u':'))
                        broken << name + QStringLiteral(" -> ") + target + QStringLiteral(" (outside)");
                    else if (!listed.contains(target))
                        broken << name + QStringLiteral(" -> ") + target;
                }
            }
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QStringLiteral(", "))));
        QVERIFY(listed.contains(project.Options.value(QStringLiteral("Default topic"))));
    }

    void besideTheExecutable()
    {
        const QByteArray built = ReadAll(QStringLiteral(KORVANOTE_OUTPUT_DIR) + u'/' + HelpName);
        QVERIFY2(!built.isEmpty(), "the build did not put the help file beside the executable");
        QVERIFY2(built == ReadAll(Compiled()), "the help file beside the executable is out of date");
    }

private:
    static QString Compiled() { return SourceDir + u'/' + HelpName; }

    Project project;
    QSet<QString> listed;
    QTemporaryDir extracted;
};

QTEST_GUILESS_MAIN(TestHelpFile)
#include "HelpFileTest.moc"
