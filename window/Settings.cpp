#include "Unit1.h"

#include "IniFile.h"
#include "Settings.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Set by tests; empty means beside the executable.
QString& PathOverride()
{
    static QString path;
    return path;
}

App::Rect ToRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The window as the settings see it.
class FormPlace : public App::WindowPlace {
public:
    explicit FormPlace(TForm1& form)
        : form_(form)
    {
    }

    App::Rect Bounds() const override { return ToRect(form_.Bounds()); }
    void SetBounds(const App::Rect& b) override { form_.SetBounds(QRect(b.Left, b.Top, b.Width, b.Height)); }

    App::Size Smallest() const override
    {
        const QSize smallest = form_.minimumSizeHint().expandedTo(form_.minimumSize());
        return {smallest.width(), smallest.height()};
    }

    App::Rect PrimaryScreen() const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? ToRect(screen->geometry()) : App::Rect{};
    }

    App::Size Desktop() const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
        return {screen->virtualSize().width(), screen->virtualSize().height()};
    }

private:
    TForm1& form_;
};

} // namespace

QString TForm1::SettingsPath()
{
    if (!PathOverride().isEmpty())
        return PathOverride();
    return Platform::ToQString(App::SettingsPathFor(Platform::ToUtf16(QCoreApplication::applicationFilePath())));
}

void TForm1::SetSettingsPath(const QString& path)
{
    PathOverride() = path;
}

void TForm1::LoadSettings()
{
    const Platform::TIniFile ini(SettingsPath());
    FormPlace place(*this);
    StayOnTop = App::LoadSettings(ini, place);
}

void TForm1::SaveSettings()
{
    Platform::TIniFile ini(SettingsPath());
    App::SaveSettings(ini, FormPlace(*this), StayOnTop);
}
