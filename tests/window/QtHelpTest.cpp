// F12 and F1 on the window: stay-on-top, and the help file beside the
// executable with its two messages.

#include "platform/DocumentOpener.h"
#include "tests/support/VisibilityLog.h"
#include "tests/window/WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString HelpName = QStringLiteral("Aide Korvanote v250.chm");

QString HelpPath() { return QCoreApplication::applicationDirPath() + u'/' + HelpName; }

// Where an installation keeps the help, seen from the executable's folder.
QString DataFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/korvanote")) + u'/';
}

// A place of the help, as the cases below name it: "beside" or "data", then
// "file" (the compiled help) or "pages" (its index page).
QString PlaceOf(const QString& place)
{
    const QString folder = place.startsWith(QStringLiteral("beside")) ? QCoreApplication::applicationDirPath() + u'/'
                                                                      : DataFolder();
    return folder + (place.endsWith(QStringLiteral("file")) ? HelpName : QStringLiteral("aide/index.html"));
}

bool NativeOnTop(const TForm1& form) { return form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint); }

// What the desktop's opener makes of the help file.
enum class Outcome { Opened, FailedLater, FailedAtOnce, Throws };

struct Launch {
    QString Path;
    QObject* Context = nullptr;
    Platform::OpenDone Done;
};

} // namespace

class TestHelp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // This test has the executable's folder to itself.
        QFile::remove(HelpPath());
        QDir(DataFolder()).removeRecursively();
    }

    void init()
    {
        launches.clear();
        previousLauncher = Platform::SetDocumentLauncher(
            [this](const QString& path, QObject* context, Platform::OpenDone done) {
                launches.push_back({path, context, std::move(done)});
            });
        window.emplace();
        QVERIFY(window->Valid());
        QVERIFY(window->Open());
        form = window->Form();
    }

    void cleanup()
    {
        window.reset();
        QFile::remove(HelpPath());
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/aide")).removeRecursively();
        QDir(DataFolder()).removeRecursively();
        Platform::SetDocumentLauncher(std::move(previousLauncher));
    }

    // F12 works from whichever control has the focus, on the window as it
    // is: no hide, no show, the same native window, the same place and size.
    void f12TogglesInPlace_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("key box") << "MDP";
        QTest::newRow("text area") << "Memo1";
        QTest::newRow("button") << "Button2";
    }

    void f12TogglesInPlace()
    {
        QFETCH(QString, focus);
        auto* control = form->findChild<QWidget*>(focus);
        QVERIFY(control);
        control->setFocus();
        QWindow* const handle = form->windowHandle();
        const WId id = form->winId();
        const QRect geometry = form->geometry();
        VisibilityLog log;
        form->installEventFilter(&log);

        for (const bool onTop : {true, false, true}) {
            QTest::keyClick(handle, Qt::Key_F12);
            QCOMPARE(StayOnTop, onTop);
            QCOMPARE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
            QCOMPARE(NativeOnTop(*form), onTop);
            QCOMPARE(form->windowHandle(), handle);
            QCOMPARE(form->winId(), id);
            QVERIFY(form->isVisible());
            QCOMPARE(form->geometry(), geometry);
        }
        QCoreApplication::processEvents();
        QCOMPARE(log.Shows, 0);
        QCOMPARE(log.Hides, 0);
        QVERIFY(messages().empty());
    }

    // A window shown with StayOnTop set opens above the others at once.
    void stateAppliedWhenShown()
    {
        form->hide();
        StayOnTop = true;
        form->show();
        QVERIFY(NativeOnTop(*form));
        QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        form->hide();
        StayOnTop = false;
        form->show();
        QVERIFY(!NativeOnTop(*form));
    }

    // The message's corner is 40 pixels right of and below the window's; an
    // axis that comes out negative is left to the box, which centres it.
    void missingFileMessage_data()
    {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<std::optional<int>>("left"); // nothing: centred
        QTest::addColumn<std::optional<int>>("top");
        const std::optional<int> centred;
        QTest::newRow("on the screen") << QPoint(100, 200) << std::optional(140) << std::optional(240);
        QTest::newRow("left off the screen") << QPoint(-100, 50) << centred << std::optional(90);
        QTest::newRow("top off the screen") << QPoint(30, -60) << std::optional(70) << centred;
        QTest::newRow("both just reach zero") << QPoint(-40, -40) << std::optional(0) << std::optional(0);
        QTest::newRow("both one pixel short") << QPoint(-41, -41) << centred << centred;
    }

    void missingFileMessage()
    {
        QFETCH(QPoint, corner);
        QFETCH(std::optional<int>, left);
        QFETCH(std::optional<int>, top);
        form->move(corner);
        QCOMPARE(form->frameGeometry().topLeft(), corner);
        form->findChild<QWidget*>(QStringLiteral("MDP"))->setFocus();

        QTest::keyClick(form->windowHandle(), Qt::Key_F1);

        QCOMPARE(messages().size(), 1);
        const Platform::Message& message = messages().front();
        QCOMPARE(message.Text, HelpPath() + QStringLiteral(" introuvable."));
        QVERIFY(message.Text.startsWith(QCoreApplication::applicationDirPath() + u'/'));
        QCOMPARE(message.Icon, Platform::MessageIcon::None);
        QCOMPARE(message.Owner, form);
        QCOMPARE(message.Left, left);
        QCOMPARE(message.Top, top);
        QVERIFY(launches.empty());
    }

    // The file is there: the opener gets its path, and only a failure, told
    // later or raised at once, shows a message.
    void openerOutcome_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<bool>("message");
        QTest::newRow("opened") << Outcome::Opened << false;
        QTest::newRow("failed later") << Outcome::FailedLater << true;
        QTest::newRow("failed at once") << Outcome::FailedAtOnce << true;
        QTest::newRow("raised an error") << Outcome::Throws << true;
    }

    void openerOutcome()
    {
        QFETCH(Outcome, outcome);
        QFETCH(bool, message);
        QVERIFY(WriteHelpFile());
        form->move(200, 100);
        Platform::SetDocumentLauncher([&](const QString& path, QObject* context, Platform::OpenDone done) {
            launches.push_back({path, context, done});
            if (outcome == Outcome::Throws)
                throw std::runtime_error("no shell");
            if (outcome == Outcome::FailedAtOnce)
                done(false);
        });

        form->ShowHelp();

        QCOMPARE(launches.size(), std::size_t(1));
        QCOMPARE(launches.front().Path, HelpPath());
        if (outcome == Outcome::FailedLater) {
            QVERIFY(messages().empty()); // the window goes on meanwhile
            launches.front().Done(false);
        } else if (outcome == Outcome::Opened) {
            launches.front().Done(true);
        }
        QCOMPARE(messages().size(), message ? 1 : 0);
        if (message) {
            QCOMPARE(messages().front().Text, QStringLiteral("Impossible d'afficher le fichier ") + HelpPath());
            QCOMPARE(messages().front().Icon, Platform::MessageIcon::None);
            QCOMPARE(messages().front().Left, std::optional<int>(240));
            QCOMPARE(messages().front().Top, std::optional<int>(140));
        }
    }

    // The desktop's opener as a process: F1 returns at once, and the failure
    // shows up when the opener has given up.
    void failingOpenerDoesNotBlock()
    {
        QVERIFY(WriteHelpFile());
        QTemporaryDir bin;
        const QString opener = bin.filePath(QStringLiteral("opener"));
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 0.5\nexit 3\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Platform::SetDocumentLauncher(Platform::ProcessLauncher(opener));

        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(form->windowHandle(), Qt::Key_F1);
        QVERIFY(timer.elapsed() < 400);
        QVERIFY(messages().empty());
        QTRY_COMPARE_WITH_TIMEOUT(messages().size(), 1, 5000);
        QCOMPARE(messages().front().Text, QStringLiteral("Impossible d'afficher le fichier ") + HelpPath());
    }

    // An outcome that arrives after the window has gone shows nothing.
    void outcomeAfterTheWindowIsGone()
    {
        QVERIFY(WriteHelpFile());
        form->ShowHelp();
        QCOMPARE(launches.size(), std::size_t(1));
        QCOMPARE(launches.front().Context, form);
        window->Close();
        launches.front().Done(false);
        QVERIFY(messages().empty());
    }

    // The compiled help beside the executable comes first, then the one in
    // the installation's data folder; where the desktop can't show it, the
    // pages open, from the same two places. The message names the file that
    // could not be shown, or the one beside the executable when there is
    // neither file nor pages.
    void placesAndPages_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QList<bool>>("outcomes"); // of each launch in turn
        QTest::addColumn<QStringList>("launched");
        QTest::addColumn<QString>("message");
        const QString none;
        const QString cannot = QStringLiteral("Impossible d'afficher le fichier ");
        QTest::newRow("beside, shown") << QStringList{"beside file", "data file", "data pages"} << QList<bool>{true}
                                       << QStringList{"beside file"} << none;
        QTest::newRow("data folder, shown")
            << QStringList{"data file", "data pages"} << QList<bool>{true} << QStringList{"data file"} << none;
        QTest::newRow("no viewer: the pages") << QStringList{"data file", "data pages"} << QList<bool>{false, true}
                                              << QStringList{"data file", "data pages"} << none;
        QTest::newRow("pages beside first")
            << QStringList{"beside file", "beside pages", "data pages"} << QList<bool>{false, true}
            << QStringList{"beside file", "beside pages"} << none;
        QTest::newRow("neither shown") << QStringList{"data file", "data pages"} << QList<bool>{false, false}
                                       << QStringList{"data file", "data pages"}
                                       << cannot + PlaceOf(QStringLiteral("data file"));
        QTest::newRow("no pages, not shown")
            << QStringList{"data file"} << QList<bool>{false} << QStringList{"data file"}
            << cannot + PlaceOf(QStringLiteral("data file"));
        QTest::newRow("pages only") << QStringList{"data pages"} << QList<bool>{true} << QStringList{"data pages"}
                                    << none;
        QTest::newRow("pages only, not shown")
            << QStringList{"data pages"} << QList<bool>{false} << QStringList{"data pages"}
            << cannot + PlaceOf(QStringLiteral("data pages"));
        QTest::newRow("nothing anywhere")
            << QStringList{} << QList<bool>{} << QStringList{} << HelpPath() + QStringLiteral(" introuvable.");
    }

    void placesAndPages()
    {
        QFETCH(QStringList, present);
        QFETCH(QList<bool>, outcomes);
        QFETCH(QStringList, launched);
        QFETCH(QString, message);
        for (const QString& place : present) {
            QVERIFY(QDir().mkpath(QFileInfo(PlaceOf(place)).absolutePath()));
            QFile file(PlaceOf(place));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<p>Aide</p>");
        }

        form->ShowHelp();
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            QCOMPARE(launches.size(), std::size_t(i + 1));
            QVERIFY(messages().isEmpty());
            auto done = launches.back().Done;
            done(outcomes[i]);
            QCoreApplication::processEvents();
        }

        QStringList paths;
        for (const Launch& launch : launches)
            paths << launch.Path;
        QStringList want;
        for (const QString& place : launched)
            want << PlaceOf(place);
        QCOMPARE(paths, want);
        QCOMPARE(messages().size(), qsizetype(message.isEmpty() ? 0 : 1));
        if (!message.isEmpty())
            QCOMPARE(messages().front().Text, message);
    }

private:
    QList<Platform::Message>& messages() { return window->Messages(); }

    static bool WriteHelpFile()
    {
        QFile file(HelpPath());
        return file.open(QIODevice::WriteOnly) && file.write("ITSF") == 4;
    }

    std::optional<WindowFixture> window;
    TForm1* form = nullptr;
    std::vector<Launch> launches;
    Platform::DocumentLauncher previousLauncher;
};

QTEST_MAIN(TestHelp)
#include "QtHelpTest.moc"
