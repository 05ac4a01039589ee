#include "Application.h"

#include "Error.h"
#include "MessageBox.h"

#include <QApplication>
#include <QIcon>

namespace Platform {

void InitApplication()
{
    // The name only: a display name would be appended to every caption.
    QCoreApplication::setApplicationName(QString::fromUtf16(ApplicationTitle));
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/application-%1.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
}

QString ErrorReportText(const QString& text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

void ShowException(const std::exception& error)
{
    QString text;
    if (const auto* own = dynamic_cast<const Error*>(&error))
        text = own->Text();
    else
        text = QString::fromUtf8(error.what());
    ShowMessage({.Text = ErrorReportText(text), .Icon = MessageIcon::Error});
}

void ShowUnknownException()
{
    ShowMessage({.Text = ErrorReportText(QStringLiteral("Erreur inconnue")),
                 .Icon = MessageIcon::Error});
}

} // namespace Platform
