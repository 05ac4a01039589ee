#include "Application.h"

#include "Error.h"
#include "MessageBox.h"

#include <QApplication>
#include <QIcon>

namespace Platform {

void InitApplication()
{
    const QString title = QString::fromUtf16(ApplicationTitle);
    QCoreApplication::setApplicationName(title);
    QGuiApplication::setApplicationDisplayName(title);
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/application.svg")));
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
