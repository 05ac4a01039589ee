#include "cipher/Cipher.h"
#include "platform/Process.h"
#include "platform/Wide_win.h"
#include "winwindow/MainWindow.h"
#include "winwindow/MessageBox.h"

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>

namespace {

constexpr int RefusedStatus = 2;

std::u16string FromUtf8(const std::string& utf8)
{
    const std::wstring wide = Platform::Wide(utf8);
    return {wide.begin(), wide.end()};
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/)
{
    const std::string refusal = Platform::StartProgram();
    // The application: the common controls (version 6, from the manifest).
    // Its title, "Korvanote", is the caption of every message box.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // A set of vector loops forced through the environment that this
    // processor lacks: said before any work, as the command-line tool does.
    if (!refusal.empty()) {
        Win::ShowMessage({.Text = FromUtf8(refusal), .Icon = Win::MessageIcon::Error});
        return RefusedStatus;
    }
    if (!TForm1::RegisterClasses(instance)) {
        Win::ShowMessage(
            {.Text = u"Impossible de cr\u00e9er la fen\u00eatre de Korvanote.", .Icon = Win::MessageIcon::Error});
        return 1;
    }
    // Made first, it becomes the main window (Form1); FormCreate runs here.
    std::unique_ptr<TForm1> form = TForm1::Create(instance);
    if (!form) {
        Win::ShowMessage(
            {.Text = u"Impossible de cr\u00e9er la fen\u00eatre de Korvanote.", .Icon = Win::MessageIcon::Error});
        return 1;
    }
    form->Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (form->PreTranslateMessage(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The cipher lets go of its strings first, then the window goes and
    // saves the settings.
    Cipher::Release();
    form.reset();
    return 0;
}
