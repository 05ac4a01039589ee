#include "Unit1.h"

#include "DocumentOpener.h"
#include "MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

constexpr auto HelpFileName = "Aide Korvanote v250.chm";
// Where the help's messages open, from the window's top-left corner.
constexpr int MessageOffset = 40;

// The executable's folder with its trailing separator, then the file's name.
QString HelpPath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + u'/')
           + QLatin1StringView(HelpFileName);
}

// A message box without an icon, 40 pixels right of and below the window's
// outer top-left corner; an axis that would come out negative stays centred.
void ShowHelpMessage(TForm1* window, const QString& text)
{
    Platform::Message message;
    message.Owner = window;
    message.Text = text;
    message.Icon = Platform::MessageIcon::None;
    const QPoint corner = window->Bounds().topLeft();
    if (const int left = corner.x() + MessageOffset; left >= 0)
        message.Left = left;
    if (const int top = corner.y() + MessageOffset; top >= 0)
        message.Top = top;
    Platform::ShowMessage(message);
}

} // namespace

void TForm1::ShowHelp()
{
    const QString Path = HelpPath();
    if (!QFileInfo(Path).isFile()) {
        ShowHelpMessage(this, Path + QStringLiteral(" introuvable."));
        return;
    }
    const QString failure = QStringLiteral("Impossible d'afficher le fichier ") + Path;
    // The viewer's fate is known only later; the window goes on meanwhile.
    const QPointer<TForm1> self(this);
    try {
        Platform::OpenDocument(Path, this, [self, failure](bool opened) {
            if (!opened && self)
                ShowHelpMessage(self, failure);
        });
    } catch (...) {
        ShowHelpMessage(this, failure);
    }
}
