#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;

// Opening a document with the program the desktop associates with it.
namespace Platform {

// Runs once, on the user-interface thread, with whether the viewer could be
// started for the document.
using OpenDone = std::function<void(bool opened)>;

// Asks the desktop to open the document at `path` and returns at once; the
// outcome arrives later through `done`, unless `context` has been destroyed
// by then. It fails when the desktop has no viewer for the document's type
// (a web page goes to the web browser all the same).
void OpenDocument(const QString& path, QObject* context, OpenDone done);

// What OpenDocument hands the work to. Tests replace it to drive each
// outcome; an empty launcher restores the desktop's. Returns the launcher in
// force before.
using DocumentLauncher = std::function<void(const QString& path, QObject* context, OpenDone done)>;
DocumentLauncher SetDocumentLauncher(DocumentLauncher launcher);

// How long an opener that is still running is waited for before it counts as
// having shown the document. The desktop's opener (xdg-open) returns only when
// the viewer closes, but gives up within about a second when it finds no
// viewer.
inline constexpr std::chrono::milliseconds OpenerSettleTime{5000};

// A launcher that runs `program` with the document's path as its one argument,
// without a shell. It fails when the program can't be started, crashes or
// exits with a status other than 0 before `settle` has passed; still running
// then counts as success, and its later end is not reported.
DocumentLauncher ProcessLauncher(const QString& program, std::chrono::milliseconds settle = OpenerSettleTime);
// The same with `arguments` before the document's path.
DocumentLauncher ProcessLauncher(const QString& program, const QStringList& arguments,
                                 std::chrono::milliseconds settle = OpenerSettleTime);

} // namespace Platform
