#include "Cipher.h"
#include "MessageBox.h"
#include "Unit1.h"

#include <windows.h>

#include <commctrl.h>

#include <memory>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/)
{
    // The application: the common controls (version 6, from the manifest).
    // Its title, "Korvanote", is the caption of every message box.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    if (!TForm1::RegisterClasses(instance)) {
        Win::ShowMessage({.Text = u"Impossible de cr\u00e9er la fen\u00eatre de Korvanote.",
                          .Icon = Win::MessageIcon::Error});
        return 1;
    }
    // Made first, it becomes the main window (Form1); FormCreate runs here.
    std::unique_ptr<TForm1> form = TForm1::Create(instance);
    if (!form) {
        Win::ShowMessage({.Text = u"Impossible de cr\u00e9er la fen\u00eatre de Korvanote.",
                          .Icon = Win::MessageIcon::Error});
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
