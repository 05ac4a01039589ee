#include "cipher/Cipher.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "window/MainWindow.h"
#include "window/QtTexts.h"

#include <QApplication>

#include <memory>
#include <string>

int main(int argc, char* argv[])
{
    const std::string refusal = Platform::StartProgram();
    QApplication application(argc, argv);
    Platform::InitApplication();
#ifdef KORVANOTE_DESKTOP_ID
    // Lets the desktop match the window with its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANOTE_DESKTOP_ID));
#endif
    InstallQtTranslations();
    // A set of vector loops forced through the environment that this
    // processor lacks: said before any work, as the command-line tool does.
    if (!refusal.empty()) {
        Platform::ShowMessage({.Text = QString::fromStdString(refusal), .Icon = Platform::MessageIcon::Error});
        return 2;
    }
    // Made first, it becomes the main window (Form1).
    auto form = std::make_unique<TForm1>();
    form->show();
    const int status = application.exec();
    // The cipher lets go of its strings first, then the window goes.
    Cipher::Release();
    form.reset();
    return status;
}
