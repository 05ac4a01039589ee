#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Every message box of the program goes through here, so that tests can
// answer them without a dialog blocking.
namespace Platform {

enum class MessageIcon { None, Information, Warning, Error };

struct Message {
    QWidget* Owner = nullptr;
    QString Text;
    MessageIcon Icon = MessageIcon::None;
    // Top-left corner on the screen; an axis left unset stays centred.
    std::optional<int> Left;
    std::optional<int> Top;
};

// Shows a modal message box with one OK button, captioned with the
// application's title, and waits until it is closed.
void ShowMessage(const Message& message);

// Replaces the dialog by `handler` (tests); an empty handler restores it.
// Returns the handler in force before.
using MessageHandler = std::function<void(const Message&)>;
MessageHandler SetMessageHandler(MessageHandler handler);

} // namespace Platform
