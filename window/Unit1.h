#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class TForm1;
}

// The program's only window: the key box, the three buttons and the text area.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds the window from its description and runs FormCreate.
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

    // Opens the help file beside the executable, or says why it can't.
    void ShowHelp();

    // The window's position, size and stay-on-top state, kept in the
    // settings file.
    void LoadSettings();
    void SaveSettings();

    // The settings file: the executable's path with the extension ".ini".
    // Tests point it elsewhere with SetSettingsPath before creating a window.
    static QString SettingsPath();
    static void SetSettingsPath(const QString& path);

private:
    std::unique_ptr<Ui::TForm1> ui;
};

extern TForm1* Form1;
extern bool StayOnTop;
