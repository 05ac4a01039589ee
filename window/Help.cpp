#include "Unit1.h"

#include "DocumentOpener.h"
#include "MessageBox.h"
#include "Places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

// Where the help's messages open, from the window's top-left corner.
constexpr int MessageOffset = 40;

// The folders the help is looked for in, each with its trailing separator:
// the executable's first, then the installation's data folder.
QStringList HelpFolders()
{
#ifdef KORVANOTE_DATA_FROM_BIN
    constexpr auto dataFromBin = KORVANOTE_DATA_FROM_BIN;
#else
    constexpr auto dataFromBin = "";
#endif
    QStringList folders;
    for (const std::string& folder : Places::HelpFolders(
             QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(), dataFromBin))
        folders << QDir::toNativeSeparators(QFile::decodeName(folder.c_str()));
    return folders;
}

// The first folder's `name` that is a file, or an empty text.
QString Find(const QStringList& folders, const QString& name)
{
    for (const QString& folder : folders) {
        const QString path = folder + QDir::toNativeSeparators(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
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

// Opens the first document of `paths` that the desktop can show, trying the
// next one when it can't; `failure` is said when none could be shown. The
// viewer's fate is known only later: the window goes on meanwhile.
void OpenFirst(TForm1* window, QStringList paths, const QString& failure)
{
    if (paths.isEmpty()) {
        ShowHelpMessage(window, failure);
        return;
    }
    const QString path = paths.takeFirst();
    const QPointer<TForm1> self(window);
    try {
        Platform::OpenDocument(path, window, [self, paths, failure](bool opened) {
            if (!opened && self)
                OpenFirst(self, paths, failure);
        });
    } catch (...) {
        OpenFirst(window, paths, failure);
    }
}

} // namespace

void TForm1::ShowHelp()
{
    const QStringList folders = HelpFolders();
    const QString file = Find(folders, QLatin1StringView(Places::HelpFileName));
    // Most desktops have no viewer for the compiled help; its pages open in
    // the web browser.
    const QString pages = Find(folders, QLatin1StringView(Places::HelpPagesIndex));
    if (file.isEmpty() && pages.isEmpty()) {
        const QString Path = folders.front() + QLatin1StringView(Places::HelpFileName);
        ShowHelpMessage(this, Path + QStringLiteral(" introuvable."));
        return;
    }
    QStringList paths;
    if (!file.isEmpty())
        paths << file;
    if (!pages.isEmpty())
        paths << pages;
    OpenFirst(this, paths, QStringLiteral("Impossible d'afficher le fichier ") + paths.front());
}
