#include "Application.h"
#include "Cipher.h"
#include "Unit1.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Platform::InitApplication();
#ifdef KORVANOTE_DESKTOP_ID
    // Lets the desktop match the window with its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANOTE_DESKTOP_ID));
#endif
    // The program speaks French whatever the locale, and so do Qt's own texts
    // (the text area's menu, say) where their translation is installed.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    // Made first, it becomes the main window (Form1).
    auto form = std::make_unique<TForm1>();
    form->show();
    const int status = application.exec();
    // The cipher lets go of its strings first, then the window goes.
    Cipher::Release();
    form.reset();
    return status;
}
