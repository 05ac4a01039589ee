#pragma once

#include "app/Fingerprint.h"

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

// The program's only window: the key box, the three buttons and the text
// area, made of the Windows API's own controls.
class TForm1 {
public:
    // Registers the window classes; once, before the first window.
    static bool RegisterClasses(HINSTANCE instance);

    // Creates the window from its description and runs FormCreate. The first
    // window made becomes Form1. Nothing when the window can't be created.
    static std::unique_ptr<TForm1> Create(HINSTANCE instance);
    // Runs FormDestroy (a failure is shown by the default error report),
    // then destroys the window.
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Shows the window in its normal state and runs FormShow.
    void Show();
    // Gives the window a look at a message before it is dispatched: key
    // preview, dialog navigation (Tab, Alt+E, Alt+D, Alt+Q) and undo from
    // the buttons. True when the message was handled and goes no further.
    bool PreTranslateMessage(MSG& message);

    void FormCreate();
    void FormShow();
    void FormResize();
    // Key is a virtual-key code; the modifiers held with it.
    void FormKeyDown(WORD Key, bool shift, bool alt, bool ctrl);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void FormDestroy();

    // Opens the help file beside the executable, or says why it can't.
    void ShowHelp();

    void LoadSettings();
    void SaveSettings();

    HWND Handle() const { return handle_; }
    HWND KeyBox() const { return mdp_; }
    HWND TextArea() const { return memo1_; }

private:
    TForm1() = default;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void ApplyDpi(UINT dpi);
    void Layout();
    void RunCommand(HWND button, bool encrypt);
    // Shows the key in clear, or masks it.
    void ShowKey(bool shown);
    // The fingerprint of the key now in the key box, or none.
    void UpdateFingerprint();
    void SetToolTip(HWND tool, const std::wstring& text);

    HWND handle_ = nullptr;
    HWND memo1_ = nullptr;
    HWND panel1_ = nullptr;
    HWND label1_ = nullptr;
    HWND mdp_ = nullptr;
    HWND button1_ = nullptr;
    HWND button2_ = nullptr;
    HWND button3_ = nullptr;
    HWND fingerprint_ = nullptr;
    HWND showKey_ = nullptr;
    HWND tooltip_ = nullptr;
    std::optional<App::Fingerprint> print_;
    // The eye crossed out (masked), then open (shown).
    std::array<HBITMAP, 2> eyes_{};
    HFONT font_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    // The control that had the focus when the window was last deactivated.
    HWND focus_ = nullptr;
    // A command put the focus somewhere on purpose (the text area, after a
    // warning): the Alt key that ran it leaves it there.
    bool focusMoved_ = false;
};

extern TForm1* Form1;
extern bool StayOnTop;
