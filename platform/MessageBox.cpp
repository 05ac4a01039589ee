#include "platform/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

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
        : QMessageBox(BoxIcon(message.Icon), QCoreApplication::applicationName(), message.Text, QMessageBox::Ok,
                      message.Owner)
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
        if (!windowHandle()->frameMargins().isNull()) {
            move(Corner(frameGeometry().size()));
            return;
        }
        // An X11 window manager frames the box only once it is on the
        // screen, and until then move() places the client area: take the
        // owner's frame, drawn by the same window manager, as the box's.
        // (Correcting afterwards is unreliable: while the box is being
        // framed, Qt reports passing margins.)
        QMargins frame;
        if (const QWidget* owner = parentWidget(); owner && owner->window()->windowHandle())
            frame = owner->window()->windowHandle()->frameMargins();
        const QPoint corner = Corner(size().grownBy(frame));
        move(corner.x() + frame.left(), corner.y() + frame.top());
    }

private:
    // A given axis places the outer top-left corner; an axis left unset
    // centres the box on the primary screen.
    QPoint Corner(QSize outer) const
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return {left_ ? *left_ : screen.x() + (screen.width() - outer.width()) / 2,
                top_ ? *top_ : screen.y() + (screen.height() - outer.height()) / 2};
    }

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

MessageHandler SetMessageHandler(MessageHandler handler) { return std::exchange(Handler(), std::move(handler)); }

} // namespace Platform
