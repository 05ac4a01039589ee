#include "MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <utility>

namespace Platform {

namespace {

MessageHandler& Handler()
{
    static MessageHandler handler;
    return handler;
}

QMessageBox::Icon BoxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

void ShowDialog(const Message& message)
{
    QMessageBox box(BoxIcon(message.Icon), QCoreApplication::applicationName(),
                    message.Text, QMessageBox::Ok, message.Owner);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // A given axis places the box's top-left corner; an axis left unset
    // centres the box on the primary screen.
    box.adjustSize();
    const QSize size = box.frameGeometry().size();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int x = message.Left ? *message.Left : screen.x() + (screen.width() - size.width()) / 2;
    const int y = message.Top ? *message.Top : screen.y() + (screen.height() - size.height()) / 2;
    box.move(x, y);
    box.exec();
}

} // namespace

void ShowMessage(const Message& message)
{
    if (const MessageHandler& handler = Handler())
        handler(message);
    else
        ShowDialog(message);
}

MessageHandler SetMessageHandler(MessageHandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}

} // namespace Platform
