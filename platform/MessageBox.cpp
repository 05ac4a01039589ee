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

// A message box that takes its place once its size is known, as it is shown.
class PlacedMessageBox : public QMessageBox {
public:
    PlacedMessageBox(const Message& message)
        : QMessageBox(BoxIcon(message.Icon), QCoreApplication::applicationName(), message.Text,
                      QMessageBox::Ok, message.Owner)
        , left_(message.Left)
        , top_(message.Top)
    {
        setTextFormat(Qt::PlainText);
        setWindowModality(Qt::ApplicationModal);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        // A given axis places the top-left corner; an axis left unset centres
        // the box on the primary screen.
        const QSize size = frameGeometry().size();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        move(left_ ? *left_ : screen.x() + (screen.width() - size.width()) / 2,
             top_ ? *top_ : screen.y() + (screen.height() - size.height()) / 2);
    }

private:
    std::optional<int> left_;
    std::optional<int> top_;
};

void ShowDialog(const Message& message)
{
    PlacedMessageBox box(message);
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
