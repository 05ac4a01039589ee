#include "Application.h"
#include "Cipher.h"
#include "Process.h"
#include "Unit1.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    Platform::ProtectProcessMemory();
    QApplication application(argc, argv);
    Platform::InitApplication();
    // Made first, it becomes the main window (Form1).
    auto form = std::make_unique<TForm1>();
    form->show();
    const int status = application.exec();
    // The cipher lets go of its strings first, then the window goes.
    Cipher::Release();
    form.reset();
    return status;
}
