// F12 and F1 on the window: stay-on-top, and the help file beside the
// executable with its two messages.

#include "DocumentOpener.h"
#include "VisibilityLog.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString HelpName = QStringLiteral("Aide Korvanote v250.chm");

QString HelpPath()
{
    return QCoreApplication::applicationDirPath() + u'/' + HelpName;
}

bool NativeOnTop(const TForm1& form)
{
    return form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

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
#include "HelpTest.moc"
