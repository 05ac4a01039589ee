/*
 * Gives two widgets their accessible roles through a factory that Qt calls with an object's class
 * name.
 */
#include "window/Accessible.h"

#include "window/MainWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>

namespace {

QAccessibleInterface* WindowRoles(const QString& className, QObject* object)
{
    if (className == QLatin1StringView(TForm1::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<TForm1*>(object), QAccessible::Window);
    if (className == QLatin1StringView("QFrame") && object->objectName() == QLatin1StringView("Panel1"))
        return new QAccessibleWidget(static_cast<QFrame*>(object), QAccessible::Pane);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

void InstallAccessibleRoles()
{
    // A static local is initialised once, so further calls install nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(WindowRoles);
        return true;
    }();
    (void)installed;
}
