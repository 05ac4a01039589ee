// The window's settings file: what the window takes from it when created and
// what it leaves in it when destroyed.

#include "tests/window/WindowFixture.h"

#include "platform/Application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <optional>

#include <sys/resource.h>

using Platform::Message;
using Platform::MessageIcon;

namespace {

// The size the window is designed with.
constexpr QSize DesignSize(493, 537);

// In a table of expected bounds: the axis is centred on the primary screen
// for the designed size.
constexpr int Centred = INT_MIN;

QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }

int CentredLeft() { return Screen().x() + (Screen().width() - DesignSize.width()) / 2; }

int CentredTop() { return Screen().y() + (Screen().height() - DesignSize.height()) / 2; }

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Files larger than `limit` bytes can't be written while this lives: a write
// that would grow one past it fails (instead of ending the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = limit;
        ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void load_data();
    void load();
    void save_data();
    void save();
    void restartsKeepTheWindow();
    void closedOutOfItsNormalState_data();
    void closedOutOfItsNormalState();
    void outOfReach_data();
    void outOfReach();
    void failedWrite_data();
    void failedWrite();
    void failedWriteStopsAtItsKey();
    void besideTheExecutable();

private:
    std::optional<WindowFixture> window_;
};

void TestSettings::initTestCase()
{
    Platform::InitApplication();
    // The centred default must differ from the window's designed place.
    QVERIFY(CentredLeft() != 841 || CentredTop() != 138);
}

void TestSettings::init()
{
    window_.emplace();
    QVERIFY(window_->Valid());
}

void TestSettings::cleanup() { window_.reset(); }

void TestSettings::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("onTop");

    QTest::newRow("no file") << QByteArray() << Centred << Centred << 493 << 537 << false;
    QTest::newRow("all five keys") << QByteArray(
        "[Form1]\r\nGauche=100\r\nHaut=50\r\nLargeur=600\r\nHauteur=400\r\nTJD=1\r\n")
                                   << 100 << 50 << 600 << 400 << true;
    QTest::newRow("other section only") << QByteArray("[Form2]\r\nGauche=100\r\nHaut=50\r\nTJD=1\r\n") << Centred
                                        << Centred << 493 << 537 << false;
    // The centred place is worked out before the size is applied.
    QTest::newRow("Largeur without Gauche")
        << QByteArray("[Form1]\r\nLargeur=800\r\n") << Centred << Centred << 800 << 537 << false;
    QTest::newRow("Hauteur without Haut")
        << QByteArray("[Form1]\r\nHauteur=300\r\n") << Centred << Centred << 493 << 300 << false;
    QTest::newRow("Gauche 0x20") << QByteArray("[Form1]\r\nGauche=0x20\r\n") << 32 << Centred << 493 << 537 << false;
    QTest::newRow("Gauche $20") << QByteArray("[Form1]\r\nGauche=$20\r\n") << 32 << Centred << 493 << 537 << false;
    QTest::newRow("Gauche abc") << QByteArray("[Form1]\r\nGauche=abc\r\nHaut=7\r\n") << Centred << 7 << 493 << 537
                                << false;
    QTest::newRow("Gauche with a trailing comment")
        << QByteArray("[Form1]\r\nGauche=12 ; left\r\n") << Centred << Centred << 493 << 537 << false;
    QTest::newRow("negative place") << QByteArray("[Form1]\r\nGauche=-100\r\nHaut=-20\r\n") << -100 << -20 << 493 << 537
                                    << false;
    QTest::newRow("names in any case, blanks around")
        << QByteArray("[form1]\nGAUCHE = 12\n  haut\t=\t34\n") << 12 << 34 << 493 << 537 << false;
    QTest::newRow("TJD 1") << QByteArray("[Form1]\r\nTJD=1\r\n") << Centred << Centred << 493 << 537 << true;
    QTest::newRow("TJD 5") << QByteArray("[Form1]\r\nTJD=5\r\n") << Centred << Centred << 493 << 537 << true;
    QTest::newRow("TJD 0") << QByteArray("[Form1]\r\nTJD=0\r\n") << Centred << Centred << 493 << 537 << false;
    QTest::newRow("TJD empty") << QByteArray("[Form1]\r\nTJD=\r\n") << Centred << Centred << 493 << 537 << false;
    QTest::newRow("TJD abc") << QByteArray("[Form1]\r\nTJD=abc\r\n") << Centred << Centred << 493 << 537 << false;
}

void TestSettings::load()
{
    QFETCH(QByteArray, file);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, onTop);

    if (!file.isNull())
        QVERIFY(WriteAll(window_->SettingsPath(), file));
    StayOnTop = !onTop;
    window_->Create();

    const QRect want(left == Centred ? CentredLeft() : left, top == Centred ? CentredTop() : top, width, height);
    QCOMPARE(window_->Form()->Bounds(), want);
    QCOMPARE(StayOnTop, onTop);
    QVERIFY(window_->Show());
    // The offscreen platform keeps a window's frame from leaving the screen
    // to the left or top; on a real desktop it goes where it is put.
    if (want.left() >= 0 && want.top() >= 0)
        QCOMPARE(window_->Form()->frameGeometry(), want);
    QCOMPARE(window_->Form()->frameGeometry().size(), want.size());
    QCOMPARE(bool(window_->Form()->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    QVERIFY(window_->Messages().isEmpty());
    // Reading leaves the file as it was.
    QCOMPARE(ReadAll(window_->SettingsPath()), file);
}

void TestSettings::save_data()
{
    QTest::addColumn<QByteArray>("before");
    // Where the window is moved before it is destroyed; null to leave it.
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<bool>("toggleOnTop");
    // {L} and {T} stand for the centred left and top edges.
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("no file") << QByteArray() << QRect() << false
                             << QByteArray("[Form1]\r\nGauche={L}\r\nHaut={T}\r\nLargeur=493\r\n"
                                           "Hauteur=537\r\nTJD=0\r\n");
    QTest::newRow("moved, resized, on top")
        << QByteArray("[Form1]\r\nGauche=1\r\nHaut=2\r\nLargeur=300\r\nHauteur=200\r\nTJD=0\r\n")
        << QRect(40, 60, 700, 450) << true
        << QByteArray("[Form1]\r\nGauche=40\r\nHaut=60\r\nLargeur=700\r\nHauteur=450\r\nTJD=1\r\n");
    QTest::newRow("values in hexadecimal are written in decimal")
        << QByteArray("[Form1]\r\nGauche=0x20\r\nHaut=$10\r\nLargeur=300\r\nHauteur=200\r\nTJD=5\r\n") << QRect()
        << false << QByteArray("[Form1]\r\nGauche=32\r\nHaut=16\r\nLargeur=300\r\nHauteur=200\r\nTJD=1\r\n");
    // Everything but the five values stays exactly as it was: comments, other
    // sections and keys, blank lines, line ends, the order of the keys.
    QTest::newRow("the rest of the file kept")
        << QByteArray("; Korvanote\n\n[Autre]\nGauche=9\n[Form1]\nTJD=0\nInconnu = x\nHaut=2\n"
                      "\n[Fin]\r\nz=1")
        << QRect(10, 20, 300, 200) << false
        << QByteArray("; Korvanote\n\n[Autre]\nGauche=9\n[Form1]\nTJD=0\nInconnu = x\nHaut=20\n"
                      "Gauche=10\r\nLargeur=300\r\nHauteur=200\r\n\n[Fin]\r\nz=1");
    QTest::newRow("section written after others")
        << QByteArray("[Autre]\r\ncle=valeur\r\n") << QRect(10, 20, 300, 200) << false
        << QByteArray("[Autre]\r\ncle=valeur\r\n[Form1]\r\nGauche=10\r\nHaut=20\r\nLargeur=300\r\n"
                      "Hauteur=200\r\nTJD=0\r\n");
}

void TestSettings::save()
{
    QFETCH(QByteArray, before);
    QFETCH(QRect, bounds);
    QFETCH(bool, toggleOnTop);
    QFETCH(QByteArray, after);

    if (!before.isNull())
        QVERIFY(WriteAll(window_->SettingsPath(), before));
    QVERIFY(window_->Open());
    if (!bounds.isNull()) {
        window_->Form()->SetBounds(bounds);
        QTRY_COMPARE(window_->Form()->frameGeometry(), bounds);
    }
    if (toggleOnTop)
        QTest::keyClick(window_->Form()->windowHandle(), Qt::Key_F12);
    window_->Close();

    after.replace("{L}", QByteArray::number(CentredLeft()));
    after.replace("{T}", QByteArray::number(CentredTop()));
    QCOMPARE(ReadAll(window_->SettingsPath()), after);
    QVERIFY(window_->Messages().isEmpty());
}

// A window left as it opened leaves the file as it found it, however often.
void TestSettings::restartsKeepTheWindow()
{
    const QByteArray file("[Form1]\r\nGauche=7\r\nHaut=45\r\nLargeur=612\r\nHauteur=333\r\nTJD=1\r\n");
    QVERIFY(WriteAll(window_->SettingsPath(), file));
    for (int run = 0; run < 5; ++run) {
        QVERIFY(window_->Open());
        QCOMPARE(window_->Form()->frameGeometry(), QRect(7, 45, 612, 333));
        window_->Close();
        QCOMPARE(ReadAll(window_->SettingsPath()), file);
    }
}

void TestSettings::closedOutOfItsNormalState_data()
{
    QTest::addColumn<Qt::WindowState>("state");
    QTest::newRow("maximised") << Qt::WindowMaximized;
    QTest::newRow("minimised") << Qt::WindowMinimized;
    QTest::newRow("full screen") << Qt::WindowFullScreen;
}

// Closed maximised or minimised, the window keeps the bounds it had before,
// which it takes again once restored.
void TestSettings::closedOutOfItsNormalState()
{
    QFETCH(Qt::WindowState, state);
    const QByteArray file("[Form1]\r\nGauche=40\r\nHaut=60\r\nLargeur=700\r\nHauteur=450\r\nTJD=0\r\n");
    QVERIFY(WriteAll(window_->SettingsPath(), file));
    QVERIFY(window_->Open());
    QTRY_COMPARE(window_->Form()->frameGeometry(), QRect(40, 60, 700, 450));
    window_->Form()->setWindowState(state);
    QTRY_VERIFY(window_->Form()->windowHandle()->windowStates() & state);
    if (state != Qt::WindowMinimized)
        QTRY_VERIFY(window_->Form()->frameGeometry() != QRect(40, 60, 700, 450));
    window_->Close();
    QCOMPARE(ReadAll(window_->SettingsPath()), file);
}

// Places beyond 16 bits, sizes beyond the desktop or below what the controls
// need: the window takes the nearest it can have, and keeps it from then on.
namespace {
constexpr int FarEdge = 99999;
} // namespace

void TestSettings::outOfReach_data()
{
    QTest::addColumn<QByteArray>("values");
    // Left, top, width, height; a size of -1 stands for the smallest, -2 for
    // the whole desktop; a place of FarEdge for against the screen's right or
    // bottom edge. Places beyond any screen bring the window onto the
    // nearest one.
    QTest::addColumn<QRect>("want");

    QTest::newRow("places beyond 16 bits")
        << QByteArray("Gauche=100000\r\nHaut=70000\r\n") << QRect(FarEdge, FarEdge, 493, 537);
    QTest::newRow("places below 16 bits")
        << QByteArray("Gauche=-2147483648\r\nHaut=-32769\r\n") << QRect(0, 0, 493, 537);
    QTest::newRow("largest places") << QByteArray("Gauche=32767\r\nHaut=-32768\r\n") << QRect(FarEdge, 0, 493, 537);
    QTest::newRow("sizes beyond the desktop")
        << QByteArray("Gauche=0\r\nHaut=0\r\nLargeur=100000\r\nHauteur=2147483647\r\n") << QRect(0, 0, -2, -2);
    QTest::newRow("sizes below the smallest")
        << QByteArray("Gauche=0\r\nHaut=0\r\nLargeur=-5\r\nHauteur=0\r\n") << QRect(0, 0, -1, -1);
    QTest::newRow("largest and smallest ints")
        << QByteArray("Gauche=$7FFFFFFF\r\nHaut=0\r\nLargeur=$80000000\r\nHauteur=$7FFFFFFF\r\n")
        << QRect(FarEdge, 0, -1, -2);
}

void TestSettings::outOfReach()
{
    QFETCH(QByteArray, values);
    QFETCH(QRect, want);

    QVERIFY(WriteAll(window_->SettingsPath(), "[Form1]\r\n" + values));
    window_->Create();
    const QSize smallest = window_->Form()->minimumSizeHint();
    const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
    const auto size = [](int value, int smallest, int desktop) {
        return value == -1 ? smallest : value == -2 ? desktop : value;
    };
    want.setWidth(size(want.width(), smallest.width(), desktop.width()));
    want.setHeight(size(want.height(), smallest.height(), desktop.height()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (want.left() == FarEdge)
        want.moveLeft(screen.right() + 1 - want.width());
    if (want.top() == FarEdge)
        want.moveTop(screen.bottom() + 1 - want.height());
    QCOMPARE(window_->Form()->Bounds(), want);

    // The offscreen platform pulls a frame left or above the screen back in.
    if (want.left() < 0 || want.top() < 0)
        return;
    // What the window really got is saved, and then stays as it is.
    QVERIFY(window_->Show());
    window_->Close();
    const QByteArray saved = ReadAll(window_->SettingsPath());
    QVERIFY(window_->Open());
    const QRect second = window_->Form()->frameGeometry();
    window_->Close();
    QCOMPARE(ReadAll(window_->SettingsPath()), saved);
    QVERIFY(window_->Open());
    QCOMPARE(window_->Form()->frameGeometry(), second);
}

void TestSettings::failedWrite_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("folder missing") << QStringLiteral("absent/Korvanote.ini");
    QTest::newRow("folder is a file") << QStringLiteral("plain/Korvanote.ini");
    QTest::newRow("file is a folder") << QStringLiteral("folder.ini");
}

// The error report shows the failure as the window is destroyed; the
// destruction goes on and the program with it.
void TestSettings::failedWrite()
{
    QFETCH(QString, path);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QVERIFY(WriteAll(scratch.filePath(QStringLiteral("plain")), "not a folder"));
    QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("folder.ini")));
    const QString full = scratch.filePath(path);
    TForm1::SetSettingsPath(full);

    QVERIFY(window_->Open());
    QCOMPARE(window_->Form()->frameGeometry(), QRect(QPoint(CentredLeft(), CentredTop()), DesignSize));
    window_->Close();

    QCOMPARE(window_->Messages().size(), 1);
    const Message& report = window_->Messages().front();
    // The report adds a full stop after the path's last character.
    QCOMPARE(report.Text, QStringLiteral("Impossible d'écrire dans %1.").arg(full));
    QCOMPARE(report.Icon, MessageIcon::Error);
    QCOMPARE(report.Left, std::nullopt);
    QCOMPARE(report.Top, std::nullopt);
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Korvanote"));
    QVERIFY(!QFileInfo(full).isFile());

    // The program carries on: another window opens and saves normally.
    TForm1::SetSettingsPath(window_->SettingsPath());
    window_->Messages().clear();
    QVERIFY(window_->Open());
    window_->Close();
    QVERIFY(window_->Messages().isEmpty());
    QVERIFY(ReadAll(window_->SettingsPath()).startsWith("[Form1]\r\nGauche="));
}

// A write that fails part way leaves the keys before it written, and none
// after it.
void TestSettings::failedWriteStopsAtItsKey()
{
    QVERIFY(window_->Open());
    window_->Form()->SetBounds(QRect(10, 20, 300, 200));
    QTRY_COMPARE(window_->Form()->frameGeometry(), QRect(10, 20, 300, 200));
    const QByteArray twoKeys("[Form1]\r\nGauche=10\r\nHaut=20\r\n");
    {
        // The third key, "Largeur=300\r\n", would pass the limit.
        FileSizeLimit limit(twoKeys.size() + 5);
        QVERIFY(limit.Ok());
        window_->Close();
    }
    QCOMPARE(ReadAll(window_->SettingsPath()), twoKeys);
    QCOMPARE(window_->Messages().size(), 1);
    QCOMPARE(window_->Messages().front().Text,
             QStringLiteral("Impossible d'écrire dans %1.").arg(window_->SettingsPath()));
    QCOMPARE(window_->Messages().front().Icon, MessageIcon::Error);
    // Nothing but the settings file was left in the folder.
    QCOMPARE(QDir(window_->Folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"Korvanote.ini"});
}

void TestSettings::besideTheExecutable()
{
    TForm1::SetSettingsPath({});
    // This test's executable has no extension.
    QCOMPARE(TForm1::SettingsPath(), QCoreApplication::applicationFilePath() + QStringLiteral(".ini"));
    QVERIFY(QDir::isAbsolutePath(TForm1::SettingsPath()));
}

QTEST_MAIN(TestSettings)
#include "QtSettingsTest.moc"
