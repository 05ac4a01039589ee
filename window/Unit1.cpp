#include "Unit1.h"

#include "ui_Unit1.h"

#include "Accessible.h"
#include "Application.h"
#include "Cipher.h"
#include "MessageBox.h"
#include "TextCodec.h"
#include "Wintop.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <utility>

TForm1* Form1 = nullptr;
bool StayOnTop = false;

namespace {

// The window's outer rectangle as designed.
constexpr QRect DesignBounds(841, 138, 493, 537);

// Texts this long take a noticeable time; the busy cursor shows meanwhile.
constexpr int BusyTextLength = 1 << 18;

// "MS Sans Serif" comes first; where it is missing the next ones stand in.
const QStringList FontFamilies = {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                  QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                                  QStringLiteral("DejaVu Sans")};
// Height -11 at 96 pixels per inch.
constexpr int FontPixelSize = 11;

class BusyCursor {
public:
    explicit BusyCursor(bool busy)
        : busy_(busy)
    {
        if (busy_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (busy_)
            QApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool busy_;
};

// Enables the command's button again on every way out.
class DisabledWhileRunning {
public:
    explicit DisabledWhileRunning(QWidget* button)
        : button_(button)
    {
        button_->setEnabled(false);
    }
    ~DisabledWhileRunning() { button_->setEnabled(true); }
    DisabledWhileRunning(const DisabledWhileRunning&) = delete;
    DisabledWhileRunning& operator=(const DisabledWhileRunning&) = delete;

private:
    QWidget* button_;
};

// The message that refuses a text the code page can't hold.
QString RefusalText(bool inKey, bool encrypt, const Platform::UnencodableCharacter& bad)
{
    const QString what = inKey ? QStringLiteral("La clé") : QStringLiteral("Le texte");
    const QString verb = inKey ? QStringLiteral("utilisé")
                               : encrypt ? QStringLiteral("chiffré") : QStringLiteral("déchiffré");
    QString code = QString::number(static_cast<uint>(bad.Character), 16).toUpper();
    code = QStringLiteral("U+") + code.rightJustified(4, u'0');
    QString where = inKey ? QStringLiteral("position %1").arg(bad.Column)
                          : QStringLiteral("ligne %1, colonne %2").arg(bad.Line).arg(bad.Column);
    return QStringLiteral("%1 contient un caractère qui ne peut pas être %2\u00a0: «\u00a0%3\u00a0» (%4), %5. "
                          "Rien n'a été modifié.")
        .arg(what, verb, QString::fromUcs4(&bad.Character, 1), code, where);
}

// The six-bit text never holds white space; a ciphertext may have picked
// some up on its way (a trailing line break, a mail program's wrapping).
void RemoveWhiteSpace(Cipher::SecureBytes& bytes)
{
    std::uint8_t* data = bytes.Data();
    const auto end = std::remove_if(data, data + bytes.Size(), [](std::uint8_t b) {
        return b == ' ' || b == '\t' || b == '\r' || b == '\n';
    });
    bytes.ResizeForOverwrite(static_cast<std::size_t>(end - data));
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm1>())
{
    // The first window made is the main window, known as such from the start.
    if (!Form1)
        Form1 = this;
    InstallAccessibleRoles();
    ui->setupUi(this);
    QFont font = this->font();
    font.setFamilies(FontFamilies);
    font.setPixelSize(FontPixelSize);
    setFont(font);
    // A label fits its caption in whatever font stands in.
    ui->Label1->adjustSize();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/window-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/window-32.png"), QSize(32, 32));
    setWindowIcon(icon);
    setBackgroundRole(QPalette::Button);
    SetBounds(DesignBounds);

    connect(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(ui->Button1); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { Button2Click(ui->Button2); });
    connect(ui->Button3, &QPushButton::clicked, this, [this] { Button3Click(ui->Button3); });
    // Key preview: the application sees each key before the focused control.
    qApp->installEventFilter(this);

    FormCreate(this);
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    try {
        FormDestroy(this);
    } catch (const std::exception& error) {
        Platform::ShowException(error);
    } catch (...) {
        Platform::ShowUnknownException();
    }
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(QObject* /*Sender*/)
{
    StayOnTop = false;
    LoadSettings();
    ui->Memo1->clear();
    Cipher::WorkText.Clear();
    Cipher::KeyText.Clear();
    ui->MDP->clear();
}

void TForm1::FormShow(QObject* /*Sender*/)
{
    SetStayOnTop(this, StayOnTop);
}

void TForm1::FormResize(QObject* /*Sender*/)
{
    ui->Memo1->viewport()->update();
}

void TForm1::FormKeyDown(QObject* /*Sender*/, int Key, Qt::KeyboardModifiers Shift)
{
    const bool plain = !(Shift & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
    if (Key == Qt::Key_F1 && plain)
        ShowHelp();
    if (Key == Qt::Key_F12 && plain) {
        StayOnTop = !StayOnTop;
        SetStayOnTop(this, StayOnTop);
    }
}

void TForm1::Button1Click(QObject* /*Sender*/)
{
    RunCommand(ui->Button1, true);
}

void TForm1::Button2Click(QObject* /*Sender*/)
{
    RunCommand(ui->Button2, false);
}

void TForm1::RunCommand(QWidget* button, bool encrypt)
{
    if (ui->MDP->text().isEmpty())
        return;
    if (ui->Memo1->IsEmpty())
        return;
    std::optional<QString> refusal;
    try {
        DisabledWhileRunning disabled(button);
        BusyCursor busy(ui->Memo1->document()->characterCount() > BusyTextLength);
        // Both are converted before anything changes, so that a refusal
        // leaves the key, the text and the cipher's strings as they were.
        Cipher::SecureBytes key;
        Cipher::SecureBytes text;
        if (const auto bad = Platform::TextToAnsi(ui->MDP->text(), key))
            refusal = RefusalText(true, encrypt, *bad);
        else if (const auto bad = ui->Memo1->ReadBytes(text))
            refusal = RefusalText(false, encrypt, *bad);
        if (!refusal) {
            Cipher::KeyText = std::move(key);
            Cipher::WorkText = std::move(text);
            if (encrypt) {
                Cipher::Encrypt();
            } else {
                RemoveWhiteSpace(Cipher::WorkText);
                Cipher::Decrypt();
            }
            ui->Memo1->WriteBytes(Cipher::WorkText.Bytes());
        }
    } catch (const std::exception& error) {
        Platform::ShowException(error);
        return;
    }
    if (refusal)
        Platform::ShowMessage({.Owner = this, .Text = *refusal, .Icon = Platform::MessageIcon::Warning});
}

void TForm1::Button3Click(QObject* /*Sender*/)
{
    close();
}

void TForm1::FormDestroy(QObject* /*Sender*/)
{
    SaveSettings();
}

QRect TForm1::Bounds() const
{
    return isVisible() ? frameGeometry() : bounds_;
}

void TForm1::SetBounds(const QRect& bounds)
{
    bounds_ = bounds;
    move(bounds.topLeft());
    resize(bounds.size().shrunkBy(frame_));
}

void TForm1::AdoptFrame()
{
    // The frame's size is known once the window manager has framed the
    // window; the outer size asked for then still holds.
    if (frameKnown_ || !windowHandle())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    frameKnown_ = true;
    if (frame == frame_)
        return;
    frame_ = frame;
    SetBounds(bounds_);
}

bool TForm1::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        if (isVisible()) {
            AdoptFrame();
            bounds_ = frameGeometry();
        }
        break;
    default:
        break;
    }
    return handled;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Every key reaches the window once before its focused control.
    if (event->type() == QEvent::KeyPress && watched == windowHandle() && watched) {
        const auto* key = static_cast<QKeyEvent*>(event);
        FormKeyDown(this, key->key(), key->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown, not merely brought back from the taskbar.
    if (!event->spontaneous())
        FormShow(this);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize(this);
}
