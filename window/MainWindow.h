#pragma once

#include "app/Command.h"

#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class TForm1;
}
class QKeyEvent;
class QPushButton;
class KeyBox;

// The program's only window: the key box, the three buttons and the text area.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds the window from its description and runs FormCreate. The first
    // window made becomes Form1.
    explicit TForm1(QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;

    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void FormResize(QObject* Sender);
    // Key is a Qt key code, Shift the modifiers held.
    void FormKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // Opens the help file beside the executable or in the installation's data
    // folder, or its pages where no viewer takes it, or says why it can't.
    void ShowHelp();

    // The window's position, size and stay-on-top state, kept in the
    // settings file.
    void LoadSettings();
    void SaveSettings();

    // The settings file: the executable's path with the extension ".ini"
    // when the file is there or the executable's folder is the program's own;
    // otherwise Korvanote.ini in the user's configuration folder. Tests point
    // it elsewhere with SetSettingsPath before creating a window.
    static QString SettingsPath();
    // The installation's data folder (help, pages) beside the executable's
    // folder, with a trailing '/'; empty for a copy that is not installed.
    static QString InstalledDataFolder();
    static void SetSettingsPath(const QString& path);

    // The window's outer rectangle, frame included, in screen pixels. Until
    // the window manager has framed the window it is the rectangle last set
    // (the design's 841, 138, 493 x 537 at first); then the real one, or,
    // while minimised or maximised, the one it had last in its normal state.
    QRect Bounds() const;
    void SetBounds(const QRect& bounds);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Runs one command, Button1Click's or Button2Click's, on the key box and
    // the text area, `button` being the command's.
    void RunCommand(App::Command command, QPushButton* button);
    // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z take the text area's history back and
    // forth wherever the focus is, but in the key box (which keeps its own)
    // and in the text area (which does it itself).
    bool UndoOrRedoText(const QKeyEvent* key);
    QMargins FrameMargins() const;
    void AdoptFrame();

    std::unique_ptr<Ui::TForm1> ui;
    KeyBox* keyBox_ = nullptr;
    QRect bounds_;
    QMargins frame_;
    bool frameKnown_ = false;
};

extern TForm1* Form1;
extern bool StayOnTop;
