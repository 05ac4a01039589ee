#pragma once

#include "platform/MessageBox.h"
#include "window/MainWindow.h"
#include "window/TextArea.h"

#include <QApplication>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>
#include <utility>

// The main window as the window tests drive it: its settings file in a
// folder of the fixture's own, and every message box recorded instead of
// shown. Made afresh for each test function.
class WindowFixture {
public:
    WindowFixture()
        : settingsPath_(dir_.filePath(QStringLiteral("Korvanote.ini")))
    {
        TForm1::SetSettingsPath(settingsPath_);
        previous_ = Platform::SetMessageHandler([this](const Platform::Message& m) {
            messages_.append(m);
            const QWidget* focus = QApplication::focusWidget();
            focusAtMessages_.append(focus ? focus->objectName() : QString());
        });
    }
    ~WindowFixture()
    {
        Close();
        Platform::SetMessageHandler(std::move(previous_));
        TForm1::SetSettingsPath({});
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    bool Valid() const { return dir_.isValid(); }
    QString Folder() const { return dir_.path(); }
    // A path in the fixture's folder; the settings file is "Korvanote.ini".
    QString FilePath(const QString& name) const { return dir_.filePath(name); }
    const QString& SettingsPath() const { return settingsPath_; }

    // Creates the window, which reads the settings (a window still open is
    // closed first).
    void Create()
    {
        Close();
        form_ = std::make_unique<TForm1>();
    }
    // Shows the window and waits until it is on the screen.
    [[nodiscard]] bool Show()
    {
        form_->show();
        return QTest::qWaitForWindowExposed(form_.get());
    }
    [[nodiscard]] bool Open()
    {
        Create();
        return Show();
    }
    // Shows the window and gives it the keyboard.
    [[nodiscard]] bool Activate()
    {
        if (!Open())
            return false;
        form_->activateWindow();
        return QTest::qWaitForWindowActive(form_.get());
    }
    // Destroys the window, which writes the settings.
    void Close() { form_.reset(); }

    TForm1* Form() const { return form_.get(); }

    template <class T>
    T* Find(const char* name) const
    {
        T* widget = form_->findChild<T*>(QLatin1StringView(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    TextArea* Memo() const { return Find<TextArea>("Memo1"); }
    QLineEdit* Key() const { return Find<QLineEdit>("MDP"); }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }

    // A key pressed and released on the window, reaching its focused control.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(form_->windowHandle(), key, modifiers);
    }

    // The message boxes asked for, in order, and the objectName of the
    // control that had the focus as each was asked for.
    QList<Platform::Message>& Messages() { return messages_; }
    const QList<QString>& FocusAtMessages() const { return focusAtMessages_; }

private:
    QTemporaryDir dir_;
    QString settingsPath_;
    std::unique_ptr<TForm1> form_;
    QList<Platform::Message> messages_;
    QList<QString> focusAtMessages_;
    Platform::MessageHandler previous_;
};
