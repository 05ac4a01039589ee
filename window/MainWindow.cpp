#include "window/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/Keys.h"
#include "cipher/Cipher.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/ZOrder.h"
#include "window/Accessible.h"
#include "window/KeyBox.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <exception>

TForm1* Form1 = nullptr;
bool StayOnTop = false;

namespace {

// The window's outer rectangle as designed.
constexpr QRect DesignBounds(841, 138, 493, 537);
// Minimised, maximised or full screen, the window keeps as its bounds those
// it last had in its normal state, which it takes again once restored.
constexpr Qt::WindowStates NotNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// "MS Sans Serif" comes first; where it is missing the next ones stand in.
const QStringList FontFamilies = {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                  QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                                  QStringLiteral("DejaVu Sans")};
// Height -11 at 96 pixels per inch.
constexpr int FontPixelSize = 11;

// The key box and the text area as a command sees them. While the command
// runs its button is disabled, and a long text shows the busy cursor.
class FormControls : public App::CommandControls {
public:
    FormControls(const QLineEdit* key, TextArea* text, QPushButton* button)
        : key_(key)
        , text_(text)
        , button_(button)
    {}

    std::u16string Key() const override { return Platform::ToUtf16(key_->text()); }
    bool TextIsEmpty() const override { return text_->IsEmpty(); }
    // The document counts a separator after every block, display-only
    // breaks included.
    std::size_t TextLength() const override { return static_cast<std::size_t>(text_->document()->characterCount()); }
    void ReadText(const App::TextSink& take) const override { text_->ReadPieces(take); }
    void WriteText(std::span<const std::uint8_t> bytes) override { text_->WriteBytes(bytes); }

    void SetRunning(bool running) override
    {
        if (running) {
            button_->setEnabled(false);
            busy_ = TextLength() > App::BusyTextLength;
            if (busy_)
                QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            if (busy_)
                QApplication::restoreOverrideCursor();
            busy_ = false;
            button_->setEnabled(true);
        }
    }

private:
    const QLineEdit* key_;
    TextArea* text_;
    QPushButton* button_;
    bool busy_ = false;
};

App::FunctionKey FunctionKeyOf(int key)
{
    switch (key) {
    case Qt::Key_F1: return App::FunctionKey::F1;
    case Qt::Key_F12: return App::FunctionKey::F12;
    default: return App::FunctionKey::Other;
    }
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
    keyBox_ = new KeyBox(ui->MDP);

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

void TForm1::FormShow(QObject* /*Sender*/) { Platform::SetStayOnTop(this, StayOnTop); }

void TForm1::FormResize(QObject* /*Sender*/) { ui->Memo1->viewport()->update(); }

void TForm1::FormKeyDown(QObject* /*Sender*/, int Key, Qt::KeyboardModifiers Shift)
{
    switch (App::KeyDownAction(FunctionKeyOf(Key), Shift.testFlag(Qt::ShiftModifier), Shift.testFlag(Qt::AltModifier),
                               Shift.testFlag(Qt::ControlModifier))) {
    case App::KeyAction::ShowHelp: ShowHelp(); break;
    case App::KeyAction::ToggleStayOnTop:
        StayOnTop = !StayOnTop;
        Platform::SetStayOnTop(this, StayOnTop);
        break;
    case App::KeyAction::None: break;
    }
}

void TForm1::Button1Click(QObject* /*Sender*/) { RunCommand(App::Command::Encrypt, ui->Button1); }

void TForm1::Button2Click(QObject* /*Sender*/) { RunCommand(App::Command::Decrypt, ui->Button2); }

void TForm1::RunCommand(App::Command command, QPushButton* button)
{
    // Disabling the button while the command runs moves the focus on to the
    // next control; it comes back where it was, or a second Space on the
    // button would land on « Quitter ».
    const QPointer<QWidget> focus = QApplication::focusWidget();
    FormControls controls(ui->MDP, ui->Memo1, button);
    App::CommandResult result;
    try {
        result = App::RunCommand(command, controls);
    } catch (const std::exception& error) {
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
        Platform::ShowException(error);
        return;
    }
    if (result.Outcome == App::CommandOutcome::Done && !result.Warning.empty()) {
        // The warning offers Ctrl+Z: in the text area it takes the result
        // back, where in the key box it would act on the key.
        ui->Memo1->setFocus(Qt::OtherFocusReason);
        Platform::ShowMessage(
            {.Owner = this, .Text = Platform::ToQString(result.Warning), .Icon = Platform::MessageIcon::Warning});
        return;
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    if (result.Outcome == App::CommandOutcome::Refused)
        Platform::ShowMessage(
            {.Owner = this, .Text = Platform::ToQString(result.Message), .Icon = Platform::MessageIcon::Warning});
}

bool TForm1::UndoOrRedoText(const QKeyEvent* key)
{
    const bool ctrlY = key->key() == Qt::Key_Y && key->modifiers() == Qt::ControlModifier;
    const QWidget* focus = QApplication::focusWidget();
    if (focus == ui->MDP || focus == ui->Memo1 || (focus && ui->Memo1->isAncestorOf(focus)))
        return false;
    if (key->matches(QKeySequence::Undo)) {
        ui->Memo1->undo();
        return true;
    }
    if (key->matches(QKeySequence::Redo) || ctrlY) {
        ui->Memo1->redo();
        return true;
    }
    return false;
}

void TForm1::Button3Click(QObject* /*Sender*/) { close(); }

void TForm1::FormDestroy(QObject* /*Sender*/) { SaveSettings(); }

QRect TForm1::Bounds() const { return isVisible() && !(windowState() & NotNormal) ? frameGeometry() : bounds_; }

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
        if (isVisible() && !(windowState() & NotNormal)) {
            AdoptFrame();
            bounds_ = frameGeometry();
        }
        break;
    case QEvent::WindowDeactivate:
        // A key shown in clear is masked again once the person looks away.
        keyBox_->Mask();
        break;
    default: break;
    }
    return handled;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Every key reaches the window once before its focused control.
    if (event->type() == QEvent::KeyPress && watched == windowHandle() && watched) {
        const auto* key = static_cast<QKeyEvent*>(event);
        FormKeyDown(this, key->key(), key->modifiers());
        if (UndoOrRedoText(key))
            return true;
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
