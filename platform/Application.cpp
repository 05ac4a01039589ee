/*
 * Gives the application its name and window icon, and shows exceptions as error boxes. Both
 * reporting functions take their text from App and hand it to one helper.
 */
#include "platform/Application.h"

#include "app/Error.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QIcon>

namespace Platform {

namespace {

void ShowErrorReport(const std::u16string& text) { ShowMessage({.Text = ToQString(text), .Icon = MessageIcon::Error}); }

} // namespace

void InitApplication()
{
    // The name only: a display name would be appended to every caption.
    QCoreApplication::setApplicationName(ToQString(App::ApplicationTitle));
    QIcon icon;
    // One icon holds all three sizes, so Qt can pick the one that fits.
    for (const int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/application-%1.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
}

void ShowException(const std::exception& error) { ShowErrorReport(App::ErrorReportText(error)); }

void ShowUnknownException() { ShowErrorReport(App::UnknownErrorReportText()); }

} // namespace Platform
