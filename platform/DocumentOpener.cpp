#include "platform/DocumentOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

namespace Platform {

namespace {

// Hands the outcome to `done` from the event loop, never from inside the call
// that asked for it, and not at all once `context` is gone.
void Report(QObject* context, const OpenDone& done, bool opened)
{
    QObject* receiver = context ? context : QCoreApplication::instance();
    QTimer::singleShot(0, receiver, [done, opened] { done(opened); });
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// xdg-open, for a document of a type the desktop has a viewer for. Left to
// itself, xdg-open hands any other document to the web browser, which offers
// to download it; web pages go there anyway.
constexpr auto ViewerCheck = R"sh(type=$(xdg-mime query filetype "$1" 2>/dev/null)
case $type in
text/html|application/xhtml+xml) ;;
*) [ -n "$type" ] && [ -n "$(xdg-mime query default "$type" 2>/dev/null)" ] || exit 3 ;;
esac
exec xdg-open "$1")sh";

DocumentLauncher DesktopLauncher()
{
    return ProcessLauncher(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"), QLatin1StringView(ViewerCheck), QStringLiteral("xdg-open")});
}
#else
// Here the desktop services say at once whether the viewer was started.
DocumentLauncher DesktopLauncher()
{
    return [](const QString& path, QObject* context, OpenDone done) {
        Report(context, done, QDesktopServices::openUrl(QUrl::fromLocalFile(path)));
    };
}
#endif

DocumentLauncher& CurrentLauncher()
{
    static DocumentLauncher launcher = DesktopLauncher();
    return launcher;
}

} // namespace

void OpenDocument(const QString& path, QObject* context, OpenDone done)
{
    CurrentLauncher()(path, context, std::move(done));
}

DocumentLauncher SetDocumentLauncher(DocumentLauncher launcher)
{
    DocumentLauncher previous = std::move(CurrentLauncher());
    CurrentLauncher() = launcher ? std::move(launcher) : DesktopLauncher();
    return previous;
}

DocumentLauncher ProcessLauncher(const QString& program, std::chrono::milliseconds settle)
{
    return ProcessLauncher(program, {}, settle);
}

DocumentLauncher ProcessLauncher(const QString& program, const QStringList& arguments, std::chrono::milliseconds settle)
{
    return [program, arguments, settle](const QString& path, QObject* context, OpenDone done) {
        // Owned by the application, not by the caller: closing a window must
        // not end the opener while it is still looking for a viewer.
        auto* process = new QProcess(QCoreApplication::instance());
        process->setProgram(program);
        process->setArguments(arguments + QStringList{path});
        // What the opener and the viewer say is no business of this program's
        // output; a failure shows in the exit status.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());

        const bool guarded = context != nullptr;
        const QPointer<QObject> guard(context);
        auto reported = std::make_shared<bool>(false);
        auto settleOnce = [guarded, guard, done, reported](bool opened) {
            if (*reported)
                return;
            *reported = true;
            if (guarded && !guard)
                return;
            Report(guard, done, opened);
        };

        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, settleOnce](QProcess::ProcessError error) {
                             if (error != QProcess::FailedToStart)
                                 return; // a crash also ends in finished()
                             settleOnce(false);
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::finished, process,
                         [process, settleOnce](int exitCode, QProcess::ExitStatus status) {
                             settleOnce(status == QProcess::NormalExit && exitCode == 0);
                             process->deleteLater();
                         });
        QTimer::singleShot(settle, process, [settleOnce] { settleOnce(true); });
        // The opener ends with the program; a viewer it started stays.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process, [process] {
            process->kill();
            process->waitForFinished(1000);
        });
        process->start();
    };
}

} // namespace Platform
