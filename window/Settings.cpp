#include "Unit1.h"

#include "IniFile.h"
#include "Places.h"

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

const QString Section = QStringLiteral("Form1");
const QString LeftKey = QStringLiteral("Gauche");
const QString TopKey = QStringLiteral("Haut");
const QString WidthKey = QStringLiteral("Largeur");
const QString HeightKey = QStringLiteral("Hauteur");
const QString OnTopKey = QStringLiteral("TJD");

// Set by tests; empty means beside the executable.
QString& PathOverride()
{
    static QString path;
    return path;
}

// `path` with the extension of its file name replaced by `extension`, or
// with `extension` appended when the name has none.
QString WithExtension(const QString& path, QLatin1StringView extension)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    return (dot > slash ? path.first(dot) : path) + extension;
}

// Window systems keep coordinates within 16 bits; beyond, a place would wrap
// around to the other side.
int PlaceWithinReach(int value)
{
    return std::clamp(value, -32768, 32767);
}

// A window is no smaller than its controls need, and no larger than the
// whole desktop (past that its buffers would take gigabytes): a size outside
// those bounds would not be the size the window gets.
int SizeWithinReach(int value, int smallest, int desktop)
{
    return std::clamp(value, smallest, std::max(desktop, smallest));
}

QRect PrimaryScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// All screens together.
QSize DesktopSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualSize() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// Takes new files: a write bit (root may write anything, but a folder
// without one is meant to stay as it is) and the system's leave.
bool Writable(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    return stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
        && access(name.constData(), W_OK | X_OK) == 0;
}

std::string FromEnvironment(const char* name)
{
    return qEnvironmentVariable(name).toStdString();
}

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

} // namespace

QString TForm1::SettingsPath()
{
    if (!PathOverride().isEmpty())
        return PathOverride();
    const QString beside = WithExtension(QCoreApplication::applicationFilePath(), QLatin1StringView(".ini"));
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

void TForm1::SetSettingsPath(const QString& path)
{
    PathOverride() = path;
}

void TForm1::LoadSettings()
{
    const Platform::TIniFile ini(SettingsPath());
    const QRect screen = PrimaryScreen();
    const QSize desktop = DesktopSize();
    const QSize smallest = minimumSizeHint().expandedTo(minimumSize());
    // Each value takes effect before the next is read, so the centred
    // defaults use the size the window has before the file's size applies.
    QRect bounds = Bounds();
    const int left = ini.ReadInteger(Section, LeftKey,
                                     screen.x() + (screen.width() - bounds.width()) / 2);
    bounds.moveLeft(PlaceWithinReach(left));
    SetBounds(bounds);
    bounds = Bounds();
    const int top = ini.ReadInteger(Section, TopKey,
                                    screen.y() + (screen.height() - bounds.height()) / 2);
    bounds.moveTop(PlaceWithinReach(top));
    SetBounds(bounds);
    bounds = Bounds();
    const int width = ini.ReadInteger(Section, WidthKey, bounds.width());
    bounds.setWidth(SizeWithinReach(width, smallest.width(), desktop.width()));
    SetBounds(bounds);
    bounds = Bounds();
    const int height = ini.ReadInteger(Section, HeightKey, bounds.height());
    bounds.setHeight(SizeWithinReach(height, smallest.height(), desktop.height()));
    SetBounds(bounds);
    StayOnTop = ini.ReadBool(Section, OnTopKey, false);
}

void TForm1::SaveSettings()
{
    // A failed write throws and leaves the later keys unwritten.
    const QString path = SettingsPath();
    // The user's configuration folder is made when needed; the executable's
    // folder, or one a test chose, is there or the write fails.
    if (PathOverride().isEmpty()
        && path != WithExtension(QCoreApplication::applicationFilePath(), QLatin1StringView(".ini")))
        MakeFolders(path);
    Platform::TIniFile ini(path);
    const QRect bounds = Bounds();
    ini.WriteInteger(Section, LeftKey, bounds.left());
    ini.WriteInteger(Section, TopKey, bounds.top());
    ini.WriteInteger(Section, WidthKey, bounds.width());
    ini.WriteInteger(Section, HeightKey, bounds.height());
    ini.WriteBool(Section, OnTopKey, StayOnTop);
}
