#include "window/MainWindow.h"

#include "app/Help.h"
#include "app/Places.h"
#include "platform/DocumentOpener.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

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
    for (const std::string& folder :
         Places::HelpFolders(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(), dataFromBin))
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

// A message box without an icon, placed from the window's outer top-left
// corner.
void ShowHelpMessage(TForm1* window, const std::u16string& text)
{
    const QPoint corner = window->Bounds().topLeft();
    const App::MessagePlace place = App::HelpMessagePlace(corner.x(), corner.y());
    Platform::ShowMessage({.Owner = window,
                           .Text = Platform::ToQString(text),
                           .Icon = Platform::MessageIcon::None,
                           .Left = place.Left,
                           .Top = place.Top});
}

// Opens the first document of `paths` that the desktop can show, trying the
// next one when it can't; `failure` is said when none could be shown. The
// viewer's fate is known only later: the window goes on meanwhile.
void OpenFirst(TForm1* window, QStringList paths, const std::u16string& failure)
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
    const QString file = Find(folders, QStringView(App::HelpFileName).toString());
    // Most desktops have no viewer for the compiled help; its pages open in
    // the web browser.
    const QString pages = Find(folders, QLatin1StringView(Places::HelpPagesIndex));
    if (file.isEmpty() && pages.isEmpty()) {
        const QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
        const std::u16string path = App::HelpPath(Platform::ToUtf16(folder), QDir::separator().unicode());
        ShowHelpMessage(this, App::HelpNotFoundMessage(path));
        return;
    }
    QStringList paths;
    if (!file.isEmpty())
        paths << file;
    if (!pages.isEmpty())
        paths << pages;
    OpenFirst(this, paths, App::HelpNotShownMessage(Platform::ToUtf16(paths.front())));
}
