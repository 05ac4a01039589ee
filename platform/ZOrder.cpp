#include "platform/ZOrder.h"

#include <QWidget>
#include <QWindow>

namespace Platform {

void SetStayOnTop(WindowHandle Window, bool OnTop)
{
    if (!Window)
        return;
    QWidget* window = Window->window();
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, OnTop);
    // QWidget::setWindowFlags would destroy and re-create the native window
    // (a new X window, a hide and a show). Set the hint on the native window
    // itself, which the X11 platform turns into _NET_WM_STATE_ABOVE on the
    // window as it is, and only record the new flags on the widget.
    if (QWindow* handle = window->windowHandle())
        handle->setFlags(flags);
    window->overrideWindowFlags(flags);
    if (!window->isVisible())
        window->show();
}

} // namespace Platform
