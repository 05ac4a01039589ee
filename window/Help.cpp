#include "Unit1.h"

#include "DocumentOpener.h"
#include "Help.h"
#include "MessageBox.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

// The help file beside the executable, with the system's separators.
QString HelpPath()
{
    const QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    return Platform::ToQString(App::HelpPath(Platform::ToUtf16(folder), QDir::separator().unicode()));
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

} // namespace

void TForm1::ShowHelp()
{
    const QString Path = HelpPath();
    const std::u16string path = Platform::ToUtf16(Path);
    if (!QFileInfo(Path).isFile()) {
        ShowHelpMessage(this, App::HelpNotFoundMessage(path));
        return;
    }
    const std::u16string failure = App::HelpNotShownMessage(path);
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
