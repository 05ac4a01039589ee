// Where the settings file goes and where the help is looked for.
#include "Places.h"

#include <QTest>

#include <set>
#include <string>

// Checks three path functions of Places against tables of made-up cases, by exact comparison of
// the paths they return. Qt Test runs each function ending in _data first, then calls its partner
// once per row, where QFETCH reads the columns by name, so names and types must agree between the
// two. For the settings path and the missing folders, what exists on the disk is passed in as
// flags or a callback, so those rows don't depend on the machine.
class TestPlaces : public QObject {
    Q_OBJECT

private slots:
    void settingsPath_data();
    void settingsPath();
    void missingFolders_data();
    void missingFolders();
    void helpFolders_data();
    void helpFolders();
};

void TestPlaces::settingsPath_data()
{
    // Three bool columns stand side by side, so two values swapped in a row still compile and run;
    // keep the order beside, writable, installed.
    QTest::addColumn<bool>("existsBeside");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("xdgConfigHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");

    const QString beside = QStringLiteral("/opt/kn/Korvanote.ini");
    const QString homeConfig = QStringLiteral("/home/zoe/.config/korvanote/Korvanote.ini");
    const QString xdg = QStringLiteral("/srv/conf/korvanote/Korvanote.ini");
    const QString home = QStringLiteral("/home/zoe");
    QTest::newRow("portable copy, first run") << false << true << false << QString() << home << beside;
    QTest::newRow("portable copy, file there") << true << true << false << QString() << home << beside;
    // A file already beside the program wins over a folder that can't be written, and in the next
    // row over an installation too.
    QTest::newRow("file beside a read-only folder") << true << false << false << QString() << home << beside;
    QTest::newRow("file beside an installed copy") << true << true << true << QString() << home << beside;
    QTest::newRow("read-only folder") << false << false << false << QString() << home << homeConfig;
    // Root may write to /usr/bin; an installation is not a folder of its own.
    QTest::newRow("installed, writable folder") << false << true << true << QString() << home << homeConfig;
    QTest::newRow("installed, XDG_CONFIG_HOME") << false << false << true << "/srv/conf" << home << xdg;
    // The slash at the end must not be doubled: "/srv/conf/" gives the same path as "/srv/conf".
    QTest::newRow("XDG_CONFIG_HOME with a slash") << false << false << true << "/srv/conf/" << home << xdg;
    QTest::newRow("relative XDG_CONFIG_HOME ignored") << false << false << true << "conf" << home << homeConfig;
    QTest::newRow("HOME with a slash") << false << false << true << QString() << "/home/zoe/" << homeConfig;
    // With neither variable usable, the path beside the executable is still returned, although
    // FolderWritable is false.
    QTest::newRow("no home: beside, where the write fails")
        << false << false << true << QString() << QString() << "/usr/bin/korvanote.ini";
    QTest::newRow("relative HOME: as no home") << false << false << true << QString() << "relhome"
                                               << "/usr/bin/korvanote.ini";
    QTest::newRow("HOME of a dot: as no home") << false << false << true << QString() << "."
                                               << "/usr/bin/korvanote.ini";
    QTest::newRow("relative HOME and XDG_CONFIG_HOME") << false << false << true << "conf" << "relhome"
                                                       << "/usr/bin/korvanote.ini";
    // Each variable is judged by itself: a relative HOME doesn't spoil an absolute
    // XDG_CONFIG_HOME.
    QTest::newRow("relative HOME, absolute XDG_CONFIG_HOME") << false << false << true << "/srv/conf"
                                                             << "relhome" << xdg;
}

void TestPlaces::settingsPath()
{
    QFETCH(bool, existsBeside);
    QFETCH(bool, writable);
    QFETCH(bool, installed);
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, home);
    QFETCH(QString, expected);

    Places::SettingsFacts facts;
    // BesidePath has no column; the expected path chooses it. The match is case-sensitive, so
    // "/home/zoe/.config/korvanote/Korvanote.ini" selects the /opt/kn path, and only rows
    // expecting "/usr/bin/korvanote.ini" select that one.
    facts.BesidePath = expected.endsWith(QStringLiteral("korvanote.ini")) ? "/usr/bin/korvanote.ini"
                                                                           : "/opt/kn/Korvanote.ini";
    facts.ExistsBeside = existsBeside;
    facts.FolderWritable = writable;
    facts.Installed = installed;
    facts.XdgConfigHome = xdgConfigHome.toStdString();
    facts.Home = home.toStdString();
    QCOMPARE(QString::fromStdString(Places::SettingsPath(facts)), expected);
}

void TestPlaces::missingFolders_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all there") << "/home/z/.config/korvanote/Korvanote.ini"
                               << QStringList{"/home/z/.config/korvanote"} << QStringList{};
    QTest::newRow("the program's folder") << "/home/z/.config/korvanote/Korvanote.ini"
                                          << QStringList{"/home/z/.config"}
                                          << QStringList{"/home/z/.config/korvanote"};
    // Parents come before their children, so the folders can be created in the order given.
    QTest::newRow("no configuration folder yet")
        << "/home/z/.config/korvanote/Korvanote.ini" << QStringList{"/home/z"}
        << QStringList{"/home/z/.config", "/home/z/.config/korvanote"};
    QTest::newRow("relative, nothing there") << "a/b/K.ini" << QStringList{} << QStringList{"a", "a/b"};
    // A name without a slash has no folder part, which must give an empty list and not an empty
    // name.
    QTest::newRow("a bare name") << "K.ini" << QStringList{} << QStringList{};
}

void TestPlaces::missingFolders()
{
    QFETCH(QString, path);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, expected);
    std::set<std::string> there;
    // For "/home/z" this adds "/home/z" and "/home"; the cut at the first slash then leaves an
    // empty string, which ends the inner loop. The root itself is never added.
    for (const QString& folder : existing) {
        // A folder's parents are there when it is.
        for (QString f = folder; !f.isEmpty(); f.truncate(f.lastIndexOf(u'/')))
            there.insert(f.toStdString());
    }
    QStringList missing;
    for (const std::string& folder :
         Places::MissingFolders(path.toStdString(), [&](const std::string& f) { return there.count(f) > 0; }))
        missing << QString::fromStdString(folder);
    QCOMPARE(missing, expected);
}

void TestPlaces::helpFolders_data()
{
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<QString>("dataFromBin");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("installed in /usr") << "/usr/bin" << "../share/korvanote"
                                       << QStringList{"/usr/bin/", "/usr/share/korvanote/"};
    QTest::newRow("trailing slash") << "/opt/kn/bin/" << "../share/korvanote"
                                    << QStringList{"/opt/kn/bin/", "/opt/kn/share/korvanote/"};
    // The parent of the root is the root, so ".." is absorbed and "/share/korvanote/" is left.
    QTest::newRow("at the root") << "/" << "../share/korvanote" << QStringList{"/", "/share/korvanote/"};
    QTest::newRow("no data folder") << "/opt/kn" << "" << QStringList{"/opt/kn/"};
    // "." leads back to the executable's folder, which must be listed once only.
    QTest::newRow("data in the same folder") << "/opt/kn" << "." << QStringList{"/opt/kn/"};
}

void TestPlaces::helpFolders()
{
    QFETCH(QString, executableFolder);
    QFETCH(QString, dataFromBin);
    QFETCH(QStringList, expected);
    QStringList folders;
    for (const std::string& folder : Places::HelpFolders(executableFolder.toStdString(), dataFromBin.toStdString()))
        folders << QString::fromStdString(folder);
    QCOMPARE(folders, expected);
}

// No test here needs a window, so this main creates a QCoreApplication and runs without a display.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPlaces)
#include "PlacesTest.moc"
