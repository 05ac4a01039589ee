#include "window/MainWindow.h"

#include "app/Places.h"
#include "app/Settings.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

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
    {}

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

    std::vector<App::Rect> Screens() const override
    {
        std::vector<App::Rect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back(ToRect(screen->availableGeometry()));
        if (screens.empty())
            screens.push_back(PrimaryScreen());
        return screens;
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

// Takes new files: a write bit (root may write anything, but a folder
// without one is meant to stay as it is) and the system's leave.
bool Writable(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    return stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(name.constData(), W_OK | X_OK) == 0;
}

std::string FromEnvironment(const char* name) { return qEnvironmentVariable(name).toStdString(); }

// The user's configuration folder may not be there yet; it is made private,
// as configuration folders are.
void MakeFolders(const QString& path)
{
    const auto missing = Places::MissingFolders(QFile::encodeName(path).toStdString(), [](const std::string& folder) {
        struct stat status {};
        return stat(folder.c_str(), &status) == 0;
    });
    for (const std::string& folder : missing)
        mkdir(folder.c_str(), 0700); // a failure shows in the write that follows
}

// The executable's path with the extension ".ini".
QString BesidePath()
{
    return Platform::ToQString(App::SettingsPathFor(Platform::ToUtf16(QCoreApplication::applicationFilePath())));
}

} // namespace

QString TForm1::SettingsPath()
{
    if (!PathOverride().isEmpty())
        return PathOverride();
    const QString beside = BesidePath();
    const QFileInfo file(beside);
    Places::SettingsFacts facts;
    facts.BesidePath = QFile::encodeName(beside).toStdString();
    facts.ExistsBeside = file.exists() || file.isSymLink();
    facts.FolderWritable = Writable(file.absolutePath());
    facts.Installed = !InstalledDataFolder().isEmpty();
    facts.XdgConfigHome = FromEnvironment("XDG_CONFIG_HOME");
    facts.Home = FromEnvironment("HOME");
    return QFile::decodeName(Places::SettingsPath(facts).c_str());
}

QString TForm1::InstalledDataFolder()
{
#ifdef KORVANOTE_DATA_FROM_BIN
    const auto folders = Places::HelpFolders(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                                             KORVANOTE_DATA_FROM_BIN);
    if (folders.size() > 1) {
        const QString data = QFile::decodeName(folders.back().c_str());
        if (QFileInfo(data).isDir())
            return data;
    }
#endif
    return {};
}

void TForm1::SetSettingsPath(const QString& path) { PathOverride() = path; }

void TForm1::LoadSettings()
{
    const Platform::TIniFile ini(SettingsPath());
    FormPlace place(*this);
    StayOnTop = App::LoadSettings(ini, place);
}

void TForm1::SaveSettings()
{
    const QString path = SettingsPath();
    // The user's configuration folder is made when needed; the executable's
    // folder, or one a test chose, is there or the write fails.
    if (PathOverride().isEmpty() && path != BesidePath())
        MakeFolders(path);
    Platform::TIniFile ini(path);
    App::SaveSettings(ini, FormPlace(*this), StayOnTop);
}
