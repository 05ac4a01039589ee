#pragma once

#include <QEvent>
#include <QObject>

// Counts the hide and show events a window receives.
class VisibilityLog : public QObject {
public:
    int Shows = 0;
    int Hides = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++Shows;
        else if (event->type() == QEvent::Hide)
            ++Hides;
        return QObject::eventFilter(watched, event);
    }
};
