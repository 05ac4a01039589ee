/*
 * Runs Platform::ProcessLauncher against shell scripts in a temporary folder and checks what it
 * reports through its callback: opened or not, once, and after the call has returned. A test
 * launches an opener with a context object and an Outcome that counts reports, then lets the event
 * loop run until a report comes or a wait runs out. The last test swaps the launcher behind
 * Platform::OpenDocument for a lambda, and has to put the earlier one back.
 */
#include "platform/DocumentOpener.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Writes an executable shell script that stands in for the desktop's opener,
// under a new name each time: an earlier one may still be running.
QString WriteOpener(const QTemporaryDir& dir, const QString& body)
{
    // Shared by all calls in the process, so scripts are numbered opener1, opener2 and so on
    // across tests and data rows.
    static int count = 0;
    const QString path = dir.filePath(QStringLiteral("opener%1").arg(++count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body.toUtf8() + '\n');
    // Closed before anyone runs it: the bytes must reach the file, and Linux refuses to execute a
    // file still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Collects what a launcher reports.
struct Outcome {
    std::optional<bool> Opened;
    // Counted apart from Opened, since a second report with the same answer would leave Opened
    // looking right.
    int Reports = 0;

    // The callback keeps a bare pointer to this Outcome, which must outlive any report. Tests
    // declare it before the context, so the context is destroyed first.
    Platform::OpenDone Callback()
    {
        return [this](bool opened) {
            Opened = opened;
            ++Reports;
        };
    }
};

} // namespace

class TestDocumentOpener : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir.isValid()); }

    void processOutcome_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("settleMs");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("endsAfterMs"); // when the opener ends after reporting

        QTest::newRow("viewer shown and closed") << "exit 0" << 5000 << true << 0;
        QTest::newRow("no viewer for the file") << "exit 3" << 5000 << false << 0;
        QTest::newRow("viewer failed") << "exit 1" << 5000 << false << 0;
        // $$ is the shell's own process id, so the script dies by a signal and has no exit status
        // of its own.
        QTest::newRow("opener crashed") << "kill -SEGV $$" << 5000 << false << 0;
        QTest::newRow("failure after a while, before settling") << "sleep 0.5; exit 3" << 5000 << false << 0;
        // exec turns the shell itself into sleep, leaving one process. It is still running at 200
        // ms, which counts as opened.
        QTest::newRow("viewer still running") << "exec sleep 30" << 200 << true << 0;
        // True is reported at about 200 ms and the script exits with 3 at about 1 s. The further
        // wait of 1500 ms covers that exit, and Reports must still be 1.
        QTest::newRow("failure after settling is not reported") << "sleep 1; exit 3" << 200 << true << 1500;
    }

    void processOutcome()
    {
        QFETCH(QString, script);
        QFETCH(int, settleMs);
        QFETCH(bool, opened);
        QFETCH(int, endsAfterMs);

        const QString opener = WriteOpener(dir, script);
        QVERIFY(!opener.isEmpty());
        const auto launch = Platform::ProcessLauncher(opener, std::chrono::milliseconds(settleMs));
        Outcome outcome;
        QObject context;
        launch(dir.filePath(QStringLiteral("doc.chm")), &context, outcome.Callback());
        QCOMPARE(outcome.Reports, 0); // never from inside the call
        // The wait runs the event loop, which delivers the report. Its limit is twice the longest
        // settling time used, 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.Opened.has_value(), 10000);
        QCOMPARE(*outcome.Opened, opened);
        // An opener that ends later, whatever its status, changes nothing.
        QTest::qWait(endsAfterMs);
        QCOMPARE(outcome.Reports, 1);
    }

    void openerThatCannotStartFails_data()
    {
        QTest::addColumn<bool>("exists");
        // This row has to come first: the next one leaves a file of that name in the folder, which
        // all rows share.
        QTest::newRow("missing") << false;
        QTest::newRow("not executable") << true;
    }

    void openerThatCannotStartFails()
    {
        QFETCH(bool, exists);
        QString opener = dir.filePath(QStringLiteral("no-such-opener"));
        if (exists) {
            QFile file(opener);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nexit 0\n");
        }
        Outcome outcome;
        QObject context;
        Platform::ProcessLauncher(opener)(QStringLiteral("/tmp/doc.chm"), &context, outcome.Callback());
        QCOMPARE(outcome.Reports, 0);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.Opened.has_value(), 5000);
        QCOMPARE(*outcome.Opened, false);
        QCOMPARE(outcome.Reports, 1);
    }

    // The path reaches the opener whole, as one argument, with nothing in it
    // read by a shell.
    void pathIsOneArgument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << "Aide Korvanote v250.chm";
        QTest::newRow("shell characters") << "a;b $(touch pwned) `x` 'q' \"d\" *.chm";
        QTest::newRow("accents") << "Aide é à ç.chm";
        QTest::newRow("leading dash") << "-h.chm";
    }

    void pathIsOneArgument()
    {
        QFETCH(QString, name);
        const QString record = dir.filePath(QStringLiteral("arguments"));
        // The script records its argument count and first argument. arg() fills in only %1 and
        // leaves printf's %s alone.
        const QString opener = WriteOpener(dir, QStringLiteral("printf '%s\\n%s' \"$#\" \"$1\" > '%1'").arg(record));
        const QString path = dir.filePath(name);
        Outcome outcome;
        QObject context;
        Platform::ProcessLauncher(opener)(path, &context, outcome.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.Opened.has_value(), 5000);
        QVERIFY(*outcome.Opened);

        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("1\n") + path);
        // A shell reading the name would run its touch, probably in the current folder; the
        // temporary one is checked as well.
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    }

    void nothingReportedOnceTheContextIsGone()
    {
        const QString opener = WriteOpener(dir, QStringLiteral("sleep 0.3; exit 3"));
        Outcome outcome;
        auto context = std::make_unique<QObject>();
        Platform::ProcessLauncher(opener)(QStringLiteral("/tmp/doc.chm"), context.get(), outcome.Callback());
        // Destroyed while the opener still sleeps. The script ends after 0.3 s, and the wait of
        // 1.5 s leaves time for a wrong report to show.
        context.reset();
        QTest::qWait(1500);
        QCOMPARE(outcome.Reports, 0);
    }

    void openDocumentGoesThroughTheLauncher()
    {
        QString seenPath;
        QObject* seenContext = nullptr;
        auto previous = Platform::SetDocumentLauncher(
            [&](const QString& path, QObject* context, Platform::OpenDone done) {
                seenPath = path;
                seenContext = context;
                // Answers inside the call, so outcome is already filled when OpenDocument returns
                // and no waiting is needed.
                done(false);
            });
        Outcome outcome;
        QObject context;
        Platform::OpenDocument(QStringLiteral("/x/y.chm"), &context, outcome.Callback());
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave a launcher holding references to dead locals.
        Platform::SetDocumentLauncher(std::move(previous));
        QCOMPARE(seenPath, QStringLiteral("/x/y.chm"));
        QCOMPARE(seenContext, &context);
        QCOMPARE(outcome.Opened, std::optional<bool>(false));
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestDocumentOpener)
#include "DocumentOpenerTest.moc"
