// The main window: its controls, keys, and the encrypt and decrypt commands.

#include "tests/window/WindowFixture.h"

#include "app/Command.h"
#include "app/Error.h"
#include "cipher/Cipher.h"
#include "platform/Application.h"
#include "platform/TextCodec.h"
#include "tests/support/MailText.h"
#include "text/CodePage1252.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>

using Platform::Message;
using Platform::MessageIcon;

namespace {

// Drives the real main window through its controls and keys and checks the text area, the messages
// and the cipher's shared strings. Each test function, and each row of its data, gets a new window
// from init, which cleanup destroys. Commands run by a click, a mnemonic or Space, and their
// messages are read from the fixture's list. Cipher::KeyText, Cipher::WorkText and StayOnTop live
// outside the window, so several tests fill them beforehand or check what a command leaves in
// them.
QByteArray Bytes(const Base::SecureBytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.Data()), static_cast<qsizetype>(bytes.Size()));
}

// Gives 253 characters: bytes 1 to 255 without CR and LF. A zero byte would cut the result in the
// text area, and the two line breaks would not come back as single characters.
QString EveryCharacter()
{
    QString text;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            text.append(QChar(CodePage::ToUnicode(static_cast<std::uint8_t>(b))));
    return text;
}

// The range from ; to z holds 64 characters, so a line break, a space or any other white space
// fails the test. An empty text fails too, as the loop alone would let it pass.
bool IsOneLineOfCipherCharacters(const QString& text)
{
    for (const QChar ch : text)
        if (ch < u';' || ch > u'z')
            return false;
    return !text.isEmpty();
}

// What the text area holds after an accelerator.
enum class TextAfter { Ciphertext, Plaintext, Closed };
// How a ciphertext picked up white space.
enum class Spacing { TrailingLineBreak, Wrapped, SpacesAndTabs };

// Counts the key presses a widget receives.
class KeySpy : public QObject {
public:
    // The spy installs itself on the widget and so sees its events before the widget does. It is a
    // local of the test, and Qt drops a filter when the filter object is destroyed.
    explicit KeySpy(QObject* watched) { watched->installEventFilter(this); }
    QList<int> keys;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        // The type is tested before the cast below, which is valid only for key events. Returning
        // false lets the event go on to the widget, so that watching changes nothing.
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Modifier presses are left out, so Shift+F12 records F12 alone and a row can expect
        // exactly one key whatever it holds down.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt)
            keys.append(key);
        return false;
    }
};

} // namespace

// QtTest calls the private slots by name: a slot ending in _data builds the table, and its partner
// runs once for each row, between init and cleanup.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void windowDescription();
    void startsEmpty();
    void resizeKeepsPanelOnTop();
    void tabOrder_data();
    void tabOrder();
    void ctrlTabTypesTab();
    void accelerators_data();
    void accelerators();
    void keyPreview_data();
    void keyPreview();

    void emptyInputsDoNothing_data();
    void emptyInputsDoNothing();
    void roundTrip_data();
    void roundTrip();
    void encodedLength_data();
    void encodedLength();
    void twiceAndWrongKey();
    void undoAndRedo_data();
    void undoAndRedo();
    void undoFromEveryControl_data();
    void undoFromEveryControl();
    void focusStaysAfterCommand_data();
    void focusStaysAfterCommand();
    void keyFingerprint();
    void showKey();
    void keyBoxButtonsFromKeyboard();
    void unencodableIsRefused_data();
    void unencodableIsRefused();
    void whiteSpaceInCiphertext_data();
    void whiteSpaceInCiphertext();
    void mailMangledCiphertext_data();
    void mailMangledCiphertext();
    void warningPutsFocusInText_data();
    void warningPutsFocusInText();
    void zeroByteCutsTheResult();
    void longCiphertextCopiesAsOneLine();
    void quitClosesTheWindow();

    void errorReportShowsException();
    void messageBoxPlacement_data();
    void messageBoxPlacement();

private:
    // click() runs the button's command at once and leaves the focus where it was; on a disabled
    // button it does nothing. Tests about focus or keys press real keys instead.
    void Encrypt() { window_->Button("Button1")->click(); }
    void Decrypt() { window_->Button("Button2")->click(); }

    // Optional, so that each test can build and destroy its window while the test object itself
    // lives through the whole run.
    std::optional<WindowFixture> window_;
};

// Runs once, before the first window is made.
void TestWindow::initTestCase() { Platform::InitApplication(); }

void TestWindow::init()
{
    // A failed check in init makes QtTest skip the test function, so the tests can rely on a
    // valid, active window.
    window_.emplace();
    QVERIFY(window_->Valid());
    QVERIFY(window_->Activate());
}

void TestWindow::cleanup() { window_.reset(); }

// In the geometries, -1 marks a size that is not fixed and is left unchecked, such as a width that
// follows the window or the font. The position is compared in each row.
void TestWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // What a screen reader says: what a sighted user sees, never the
    // control's name in the code.
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QAccessible::Role>("role");

    QTest::newRow("Label1") << "Label1"
                            << "Panel1" << QRect(8, 21, -1, -1) << QStringLiteral("Clé :") << QStringLiteral("Clé :")
                            << QAccessible::StaticText;
    QTest::newRow("MDP") << "MDP"
                         << "Panel1" << QRect(32, 13, 153, 21) << QString() << QStringLiteral("Clé")
                         << QAccessible::EditableText;
    QTest::newRow("Button1") << "Button1"
                             << "Panel1" << QRect(200, 9, 75, 25) << "&Encrypter"
                             << "Encrypter" << QAccessible::Button;
    QTest::newRow("Button2") << "Button2"
                             << "Panel1" << QRect(291, 9, 75, 25) << QStringLiteral("&Décrypter")
                             << QStringLiteral("Décrypter") << QAccessible::Button;
    QTest::newRow("Button3") << "Button3"
                             << "Panel1" << QRect(383, 9, 75, 25) << "&Quitter"
                             << "Quitter" << QAccessible::Button;
    QTest::newRow("Panel1") << "Panel1"
                            << "Form1" << QRect(0, 0, -1, 41) << QString() << QString() << QAccessible::Pane;
    QTest::newRow("Memo1") << "Memo1"
                           << "Form1" << QRect(0, 41, -1, -1) << QString() << "Texte" << QAccessible::EditableText;
}

void TestWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, spoken);
    QFETCH(QAccessible::Role, role);

    auto* widget = window_->Find<QWidget>(name.toLatin1().constData());
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    // The spoken name differs from the caption: the mnemonic's & is dropped, and the key box,
    // which has no caption, must still be given a name.
    QCOMPARE(accessible->text(QAccessible::Name), spoken);
    QCOMPARE(accessible->role(), role);
    // Every control that takes the focus says what it is for.
    if (widget->focusPolicy() != Qt::NoFocus)
        QVERIFY(!accessible->text(QAccessible::Description).isEmpty());
    QCOMPARE(widget->pos(), geometry.topLeft());
    if (geometry.width() > 0)
        QCOMPARE(widget->width(), geometry.width());
    if (geometry.height() > 0)
        QCOMPARE(widget->height(), geometry.height());
    if (auto* button = qobject_cast<QPushButton*>(widget))
        QCOMPARE(button->text(), caption);
    // The label's size depends on the font, so it is bounded instead of compared: wide enough for
    // its caption, and ending left of the key box.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), caption);
        // The caption fits and stops short of the key box.
        QVERIFY(label->width() >= label->sizeHint().width());
        QVERIFY(label->geometry().right() < window_->Key()->x());
    }
}

void TestWindow::windowDescription()
{
    // A screen reader names the window by its caption.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window_->Form());
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Window);
    QCOMPARE(accessible->text(QAccessible::Name), window_->Form()->windowTitle());
    QVERIFY(window_->Form()->windowTitle().startsWith(QStringLiteral("Korvanote v250")));
    QCOMPARE(window_->Form()->Bounds().size(), QSize(493, 537));
    QCOMPARE(window_->Form()->windowState(), Qt::WindowNoState);
    QVERIFY(window_->Form()->windowFlags() & Qt::WindowMinMaxButtonsHint);
    QVERIFY(window_->Form()->windowFlags() & Qt::WindowSystemMenuHint);

    const QIcon icon = window_->Form()->windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    QVERIFY(!QApplication::windowIcon().isNull());
    // The window and the application carry different icons; comparing the images at 32 pixels
    // shows that one isn't merely inherited from the other.
    QVERIFY(icon.pixmap(32).toImage() != QApplication::windowIcon().pixmap(32).toImage());

    QCOMPARE(window_->Key()->echoMode(), QLineEdit::Password);
    window_->Key()->setText(QStringLiteral("clé"));
    // Password mode shows one # for each character, so three letters give ###, the accented one
    // counting once.
    QCOMPARE(window_->Key()->displayText(), QStringLiteral("###"));
    // A QLineEdit cuts its text at 32767 characters unless told otherwise, so getting 100000 back
    // shows that the key box has a higher limit.
    const QString longKey(100000, u'k');
    window_->Key()->setText(longKey);
    QCOMPARE(window_->Key()->text(), longKey);

    QCOMPARE(window_->Memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(window_->Memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(window_->Memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(window_->Form()->font().families().startsWith(QStringLiteral("MS Sans Serif")));
}

void TestWindow::startsEmpty()
{
    // The cipher's strings outlive the window. They are filled while no window exists, so that
    // finding them empty afterwards shows that making a window clears them.
    window_->Close();
    Cipher::KeyText.Assign(std::string_view("old key"));
    Cipher::WorkText.Assign(std::string_view("old text"));
    window_->Create();
    QVERIFY(window_->Memo()->IsEmpty());
    QVERIFY(window_->Key()->text().isEmpty());
    QVERIFY(Cipher::KeyText.Empty());
    QVERIFY(Cipher::WorkText.Empty());
    QVERIFY(!StayOnTop);
}

void TestWindow::resizeKeepsPanelOnTop()
{
    window_->Form()->resize(700, 300);
    // The window system may apply a new size later, hence the waiting comparison. The panel keeps
    // its height of 41, and the text area takes the rest: 300 - 41 = 259.
    QTRY_COMPARE(window_->Form()->size(), QSize(700, 300));
    auto* panel = window_->Find<QWidget>("Panel1");
    QCOMPARE(panel->geometry(), QRect(0, 0, 700, 41));
    QCOMPARE(window_->Memo()->geometry(), QRect(0, 41, 700, 259));
}

void TestWindow::tabOrder_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("order");

    // The fingerprint shows only once there is a key.
    QTest::newRow("no key") << QString() << QStringList{"ShowKey", "Button1", "Button2", "Button3", "Memo1", "MDP"};
    // With a key set, the fingerprint is one more stop, right after the key box. Both lists end
    // with MDP, so the round is followed until it closes.
    QTest::newRow("a key") << QStringLiteral("clé")
                           << QStringList{"KeyFingerprint", "ShowKey", "Button1", "Button2", "Button3", "Memo1", "MDP"};
}

void TestWindow::tabOrder()
{
    QFETCH(QString, key);
    QFETCH(QStringList, order);
    window_->Key()->setText(key);
    window_->Key()->setFocus();
    // The focus starts in the key box, and each Tab must land on the next name. Where a failure
    // shows depends on the stops before it, since the walk isn't restarted.
    for (const QString& next : order) {
        window_->Press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
}

void TestWindow::ctrlTabTypesTab()
{
    window_->Memo()->setFocus();
    QTest::keyClick(window_->Form()->windowHandle(), 'a');
    // A plain Tab leaves the text area, as the tab order test shows, so Ctrl+Tab is how a tab gets
    // into the text. The letters typed before and after it show that the focus stayed.
    window_->Press(Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(window_->Form()->windowHandle(), 'b');
    QCOMPARE(window_->Memo()->Text(), QStringLiteral("a\tb"));
    QCOMPARE(QApplication::focusWidget(), window_->Memo());
}

void TestWindow::accelerators_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<TextAfter>("textAfter");

    QTest::newRow("Alt+E encrypts") << Qt::Key_E << TextAfter::Ciphertext;
    QTest::newRow("Alt+D decrypts") << Qt::Key_D << TextAfter::Plaintext;
    QTest::newRow("Alt+Q quits") << Qt::Key_Q << TextAfter::Closed;
}

void TestWindow::accelerators()
{
    QFETCH(Qt::Key, key);
    QFETCH(TextAfter, textAfter);

    const QString plain = QStringLiteral("Texte à chiffrer");
    window_->Key()->setText(QStringLiteral("clé"));
    window_->Memo()->SetText(plain);
    Encrypt();
    const QString cipher = window_->Memo()->Text();
    // The command must find the right text. For Alt+E the plaintext is put back, and encrypting it
    // again with the same key must give the same ciphertext; for Alt+D and Alt+Q the ciphertext
    // stays in place.
    if (textAfter == TextAfter::Ciphertext)
        window_->Memo()->SetText(plain);
    window_->Key()->setFocus();
    window_->Press(key, Qt::AltModifier);
    // A mnemonic clicks its button the way a mouse click would, on release.
    QTRY_COMPARE(window_->Form()->isVisible(), textAfter != TextAfter::Closed);
    // The text is awaited for the two commands, whose result may come after the key press. After
    // quitting, the ciphertext must still be there unchanged.
    switch (textAfter) {
    case TextAfter::Ciphertext: QTRY_COMPARE(window_->Memo()->Text(), cipher); break;
    case TextAfter::Plaintext: QTRY_COMPARE(window_->Memo()->Text(), plain); break;
    case TextAfter::Closed: QCOMPARE(window_->Memo()->Text(), cipher); break;
    }
}

void TestWindow::keyPreview_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("toggles");
    QTest::addColumn<int>("helpMessages");

    // F12 and F1 are tried from a line edit, a button and the text area, since each handles keys
    // in its own way. The rows after the loop show that a modifier, or another function key,
    // triggers neither action.
    for (const char* focus : {"MDP", "Button2", "Memo1"}) {
        const QString f = QLatin1StringView(focus);
        QTest::addRow("F12 in %s", focus) << f << Qt::Key_F12 << Qt::KeyboardModifiers() << true << 0;
        QTest::addRow("F1 in %s", focus) << f << Qt::Key_F1 << Qt::KeyboardModifiers() << false << 1;
    }
    QTest::newRow("Shift+F12") << "Memo1" << Qt::Key_F12 << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << 0;
    QTest::newRow("Ctrl+F12") << "MDP" << Qt::Key_F12 << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 0;
    QTest::newRow("Alt+F12") << "MDP" << Qt::Key_F12 << Qt::KeyboardModifiers(Qt::AltModifier) << false << 0;
    QTest::newRow("Ctrl+F1") << "Memo1" << Qt::Key_F1 << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 0;
    QTest::newRow("Shift+F1") << "MDP" << Qt::Key_F1 << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << 0;
    QTest::newRow("Alt+F1") << "MDP" << Qt::Key_F1 << Qt::KeyboardModifiers(Qt::AltModifier) << false << 0;
    QTest::newRow("F11") << "MDP" << Qt::Key_F11 << Qt::KeyboardModifiers() << false << 0;
}

void TestWindow::keyPreview()
{
    QFETCH(QString, focus);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, toggles);
    QFETCH(int, helpMessages);

    auto* control = window_->Find<QWidget>(focus.toLatin1().constData());
    control->setFocus();
    QCOMPARE(QApplication::focusWidget(), control);
    // The spy is installed after the focus is set and watches only the focused control, so it
    // records what reaches that control once the window has had its look.
    KeySpy spy(control);
    const bool before = StayOnTop;
    window_->Press(key, modifiers);
    // Compared with the state before the press, not with a fixed value, since StayOnTop is a
    // global.
    QCOMPARE(StayOnTop, toggles ? !before : before);
    QCOMPARE(window_->Messages().size(), helpMessages);
    // Previewed, not taken: the control gets the key as well.
    QCOMPARE(spy.keys, QList<int>{key});
    if (toggles) {
        // The second press shows that the key switches back as well as on, and leaves the global
        // as the row found it.
        window_->Press(key, modifiers);
        QCOMPARE(StayOnTop, before);
    }
}

void TestWindow::emptyInputsDoNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("encrypt");
    // Either input missing is enough to stop either command, which makes four rows.
    QTest::newRow("no key, encrypt") << ""
                                     << "abc" << true;
    QTest::newRow("no key, decrypt") << ""
                                     << "abc" << false;
    QTest::newRow("no text, encrypt") << "clé"
                                      << "" << true;
    QTest::newRow("no text, decrypt") << "clé"
                                      << "" << false;
}

void TestWindow::emptyInputsDoNothing()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(bool, encrypt);

    window_->Key()->setText(key);
    window_->Memo()->SetText(text);
    // The count of undo steps shows that the text was not rewritten, even with the same content,
    // which comparing the text alone would miss.
    const int undoSteps = window_->Memo()->document()->availableUndoSteps();
    encrypt ? Encrypt() : Decrypt();
    QCOMPARE(window_->Memo()->Text(), text);
    QCOMPARE(window_->Memo()->document()->availableUndoSteps(), undoSteps);
    // The cipher's strings are empty in a new window and must stay so: the command gives up before
    // it copies the key or the text there, and without a message.
    QVERIFY(Cipher::KeyText.Empty());
    QVERIFY(Cipher::WorkText.Empty());
    QVERIFY(window_->Messages().isEmpty());
    QVERIFY(window_->Button(encrypt ? "Button1" : "Button2")->isEnabled());
}

void TestWindow::roundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    // Control characters throughout make a text that looks like what a wrong
    // key gives: the result is right, and the warning says it may not be.
    QTest::addColumn<bool>("warns");

    // The rows gather what a text area could lose or change: empty lines at both ends, tabs,
    // no-break spaces, and a line of 20000 characters. The page's whole set serves once as text
    // and once as key, and only as text does it bring the warning.
    QTest::newRow("word") << "k"
                          << "abc" << false;
    QTest::newRow("lines") << "clé"
                           << "première ligne\ndeuxième\n\nquatrième" << false;
    QTest::newRow("trailing and empty lines") << "k"
                                              << "\n\nfin\n\n"
                                              << false;
    QTest::newRow("only a line break") << "k"
                                       << "\n"
                                       << false;
    QTest::newRow("tabs and spaces") << "k"
                                     << "\tun\t deux  \n  \t" << false;
    QTest::newRow("accents and euro") << "€uro" << QStringLiteral("Ça coûte 5 € ; « déjà » Œuvre Ÿ ß") << false;
    QTest::newRow("no-break spaces") << "k" << QStringLiteral("100\u00A0€\u00A0!") << false;
    QTest::newRow("the whole code page") << "k" << EveryCharacter() << true;
    QTest::newRow("whole code page as key") << EveryCharacter() << "abc" << false;
    QTest::newRow("long line and lines") << "k"
                                         << QString(20000, u'x') + QStringLiteral("\n")
                                                + QStringLiteral("mot ").repeated(3000)
                                         << false;
}

void TestWindow::roundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(bool, warns);

    window_->Key()->setText(key);
    window_->Memo()->SetText(text);
    Encrypt();
    const QString cipher = window_->Memo()->Text();
    QVERIFY(cipher != text);
    // A plaintext of several lines still gives one line of ciphertext, because its line breaks are
    // encrypted along with the rest.
    QVERIFY(IsOneLineOfCipherCharacters(cipher));
    Decrypt();
    QCOMPARE(window_->Memo()->Text(), text);
    QCOMPARE(window_->Key()->text(), key);
    // The count is taken after both commands, so it also shows that encrypting brought no message
    // of its own.
    QCOMPARE(window_->Messages().size(), warns ? 1 : 0);
}

void TestWindow::encodedLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("characters");
    // Three bytes become 4 characters, and a remainder is rounded up: 1 byte gives 2 characters, 4
    // bytes give 6. The accented letter is a single byte in the code page, so 30 of them give 40
    // characters.
    QTest::newRow("3 bytes") << "abc" << 3 << 4;
    QTest::newRow("1 byte") << "a" << 1 << 2;
    QTest::newRow("30 bytes") << QString(30, u'é') << 30 << 40;
    QTest::newRow("a line break is 2 bytes") << "a\nb" << 4 << 6;
}

void TestWindow::encodedLength()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QFETCH(int, characters);

    window_->Key()->setText(QStringLiteral("clé"));
    window_->Memo()->SetText(text);
    Encrypt();
    const QString cipher = window_->Memo()->Text();
    QCOMPARE(cipher.size(), characters);
    QVERIFY(IsOneLineOfCipherCharacters(cipher));
    // The cipher's strings keep the key and the result.
    QCOMPARE(Bytes(Cipher::KeyText), QByteArray("cl\xE9"));
    // WorkText is replaced in place: after a command it holds the result as bytes, the same
    // characters that the text area shows.
    QCOMPARE(Bytes(Cipher::WorkText), cipher.toLatin1());
    Decrypt();
    // The decrypted bytes keep CR LF, while the text area holds the break as one character. "a\nb"
    // is therefore 4 bytes here and 3 characters there.
    QCOMPARE(Cipher::WorkText.Size(), std::size_t(bytes));
    QCOMPARE(window_->Memo()->Text(), text);
}

void TestWindow::twiceAndWrongKey()
{
    const QString text = QStringLiteral("Deux fois\nchiffré");
    window_->Key()->setText(QStringLiteral("clé"));
    window_->Memo()->SetText(text);
    // The second encryption takes the first one's ciphertext as its text, so two decryptions are
    // needed to peel both layers off.
    Encrypt();
    Encrypt();
    const QString twice = window_->Memo()->Text();
    Decrypt();
    Decrypt();
    QCOMPARE(window_->Memo()->Text(), text);

    // A wrong key still replaces the text, as one step that undo takes
    // back, and says so.
    window_->Memo()->SetText(twice);
    window_->Key()->setText(QStringLiteral("autre"));
    Decrypt();
    QVERIFY(window_->Memo()->Text() != text);
    QCOMPARE(window_->Messages().size(), 1);
    QCOMPARE(window_->Messages()[0].Icon, MessageIcon::Warning);
    // The expected text is the App constant itself. The check for Ctrl+Z below it holds the
    // constant to naming the way back.
    QCOMPARE(window_->Messages()[0].Text, Platform::ToQString(App::NoTextWarning));
    QVERIFY(window_->Messages()[0].Text.contains(QStringLiteral("Ctrl+Z")));
    // A single undo must be enough, which shows that replacing the whole text counts as one step.
    window_->Memo()->undo();
    QCOMPARE(window_->Memo()->Text(), twice);
}

void TestWindow::undoAndRedo_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QKeyCombination>("redo");
    QTest::newRow("encrypt, Ctrl+Y") << true << QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
    QTest::newRow("decrypt, Ctrl+Shift+Z")
        << false << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

void TestWindow::undoAndRedo()
{
    QFETCH(bool, encrypt);
    QFETCH(QKeyCombination, redo);

    window_->Key()->setText(QStringLiteral("clé"));
    const QString plain = QStringLiteral("Une ligne\net une autre\n");
    window_->Memo()->SetText(plain);
    Encrypt();
    const QString cipher = window_->Memo()->Text();
    if (!encrypt) {
        // A wrong key: undo brings the ciphertext back.
        window_->Key()->setText(QStringLiteral("erreur"));
        Decrypt();
    }
    // The two rows go through the same keys with other texts: plaintext and ciphertext when
    // encrypting, ciphertext and unreadable result when decrypting. What follows the command is
    // read from the text area, as the wrong key's result has no expected value.
    const QString before = encrypt ? plain : cipher;
    const QString after = window_->Memo()->Text();
    window_->Memo()->setFocus();
    // Real key presses with the focus in the text area, where the shortcuts must reach its
    // history. Redo must bring back exactly what undo took away.
    window_->Press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window_->Memo()->Text(), before);
    window_->Press(redo.key(), redo.keyboardModifiers());
    QCOMPARE(window_->Memo()->Text(), after);
}

// Ctrl+Z and the redo keys take the text area's history back and forth
// wherever the focus is, but in the key box, which keeps its own.
void TestWindow::undoFromEveryControl_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QKeyCombination>("redo");
    QTest::addColumn<bool>("actsOnText");
    const QKeyCombination ctrlY(Qt::ControlModifier, Qt::Key_Y);
    const QKeyCombination ctrlShiftZ(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
    QTest::newRow("Encrypter, Ctrl+Y") << "Button1" << ctrlY << true;
    QTest::newRow("Décrypter, Ctrl+Shift+Z") << "Button2" << ctrlShiftZ << true;
    QTest::newRow("Quitter, Ctrl+Y") << "Button3" << ctrlY << true;
    QTest::newRow("text area, Ctrl+Shift+Z") << "Memo1" << ctrlShiftZ << true;
    // The one row where the shortcut must leave the text area alone and act on the key's typing
    // instead.
    QTest::newRow("key box, Ctrl+Y") << "MDP" << ctrlY << false;
}

void TestWindow::undoFromEveryControl()
{
    QFETCH(QString, focus);
    QFETCH(QKeyCombination, redo);
    QFETCH(bool, actsOnText);

    const QString plain = QStringLiteral("Le texte à chiffrer");
    window_->Memo()->SetText(plain);
    window_->Key()->setFocus();
    // The key is typed, not set: QLineEdit::setText clears the undo history, and there would be
    // nothing for Ctrl+Z to take back in the key box.
    QTest::keyClicks(window_->Key(), QStringLiteral("clef"));
    Encrypt();
    const QString cipher = window_->Memo()->Text();
    window_->Find<QWidget>(qPrintable(focus))->setFocus();
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);

    window_->Press(Qt::Key_Z, Qt::ControlModifier);
    // Outside the key box, the encryption is undone and the key stays. Inside it, the ciphertext
    // stays and the typed key goes.
    QCOMPARE(window_->Memo()->Text(), actsOnText ? plain : cipher);
    // In the key box, the key's own typing is taken back (as one step).
    QCOMPARE(window_->Key()->text(), actsOnText ? QStringLiteral("clef") : QString());
    window_->Press(redo.key(), redo.keyboardModifiers());
    // The ciphertext is expected in each row: redo brings it back where undo had removed it, and
    // in the key box it was never touched.
    QCOMPARE(window_->Memo()->Text(), cipher);
    QVERIFY(window_->Form()->isVisible());
}

// Space on a command button runs it; the focus stays on the button, so that
// pressing Space again never walks on to « Quitter ».
void TestWindow::focusStaysAfterCommand_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Encrypter") << "Button1";
    QTest::newRow("Décrypter") << "Button2";
}

void TestWindow::focusStaysAfterCommand()
{
    QFETCH(QString, button);

    window_->Key()->setText(QStringLiteral("clé"));
    window_->Memo()->SetText(QStringLiteral("Un texte"));
    // Three decryptions that end without a warning (which would take the
    // focus to the text area): of a text encrypted three times.
    if (button == QStringLiteral("Button2")) {
        // Each of the three decryptions below removes one of these layers. With fewer layers, a
        // later press would decrypt plain text and could bring a warning, which moves the focus.
        for (int i = 0; i < 3; ++i)
            Encrypt();
        window_->Memo()->SetText(window_->Memo()->Text());
    }
    // Taken after the preparation, so it is the plain text for one row and the triple ciphertext
    // for the other. The three undos at the end must return to it.
    const QString start = window_->Memo()->Text();
    QWidget* target = window_->Find<QWidget>(qPrintable(button));
    target->setFocus();
    // The focus is checked after each press: had it moved on, the next Space would press another
    // button.
    for (int i = 0; i < 3; ++i) {
        window_->Press(Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), target);
    }
    QVERIFY(window_->Form()->isVisible());
    QVERIFY(window_->Messages().isEmpty());
    // Three encryptions (or decryptions), each undone in turn.
    for (int i = 0; i < 3; ++i)
        window_->Memo()->undo();
    QCOMPARE(window_->Memo()->Text(), start);
}

// The key's fingerprint changes with every character typed and is the one
// korvanote-cli shows for the same key.
void TestWindow::keyFingerprint()
{
    QAction* print = window_->Form()->findChild<QAction*>(QStringLiteral("KeyFingerprint"));
    QVERIFY(print);
    QVERIFY(!print->isVisible());
    // Each of the 15 letters typed makes a longer key, and the set shows that none of their
    // fingerprints repeats. A fingerprint this short can't be unique for all keys, but the key
    // typed here is fixed, so the outcome is too.
    QSet<QString> seen;
    for (const QChar c : QStringLiteral("une clé de test")) {
        // Typed as a keyboard gives it, accented letters included.
        QTest::sendKeyEvent(QTest::Click, window_->Key(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QVERIFY(print->isVisible());
        QVERIFY2(!seen.contains(print->toolTip()), qPrintable(print->toolTip()));
        seen.insert(print->toolTip());
    }
    // The expected value belongs to this exact key; it changes if the key's conversion to bytes or
    // the fingerprint's computation does.
    QCOMPARE(print->toolTip(), QStringLiteral("Empreinte de la clé\u00a0: B8F5"));
    // A key the code page can't hold has no fingerprint; neither has none.
    window_->Key()->setText(QStringLiteral("\U0001F600"));
    QVERIFY(!print->isVisible());
    // Hidden again for an empty key, as at the start, where no fingerprint is shown before the
    // first letter.
    window_->Key()->clear();
    QVERIFY(!print->isVisible());
}

// The eye shows the key in clear; it is masked again when the window loses
// the focus.
void TestWindow::showKey()
{
    QAction* eye = window_->Form()->findChild<QAction*>(QStringLiteral("ShowKey"));
    QVERIFY(eye);
    QCOMPARE(window_->Key()->echoMode(), QLineEdit::Password);
    // Each trigger flips the state, and the action's text names what the next one will do: once
    // the key is in clear, it offers to mask it.
    eye->trigger();
    QCOMPARE(window_->Key()->echoMode(), QLineEdit::Normal);
    QCOMPARE(eye->text(), QStringLiteral("Masquer la clé"));
    eye->trigger();
    QCOMPARE(window_->Key()->echoMode(), QLineEdit::Password);
    // The third trigger leaves the key in clear, so that the masking below can come only from the
    // other window taking the focus.
    eye->trigger();
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Awaited, since the change of active window reaches the form as an event. The eye must be
    // unchecked along with it, or its next press would act against what is shown.
    QTRY_COMPARE(window_->Key()->echoMode(), QLineEdit::Password);
    QVERIFY(!eye->isChecked());
}

// The fingerprint and the eye are reached with the Tab key, and a screen
// reader reads their names; Space presses the eye.
void TestWindow::keyBoxButtonsFromKeyboard()
{
    window_->Key()->setFocus();
    window_->Key()->setText(QStringLiteral("une clé de test"));
    // Reads the name of whichever widget has the focus at the time of the call, and gives an empty
    // text, which fails the comparison, when it has no accessible interface.
    const auto spoken = [] {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    window_->Press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("KeyFingerprint"));
    QCOMPARE(spoken(), QStringLiteral("Empreinte de la clé\u00a0: B8F5"));
    window_->Press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ShowKey"));
    QCOMPARE(spoken(), QStringLiteral("Afficher la clé"));
    window_->Press(Qt::Key_Space);
    QCOMPARE(window_->Key()->echoMode(), QLineEdit::Normal);
    // The name follows the state while the focus stays on the eye, so a screen reader can tell
    // which way the next press goes.
    QCOMPARE(spoken(), QStringLiteral("Masquer la clé"));
    window_->Press(Qt::Key_Space);
    QCOMPARE(window_->Key()->echoMode(), QLineEdit::Password);
    // Space went to the eye and not into the key box, whose text is as it was set.
    QCOMPARE(window_->Key()->text(), QStringLiteral("une clé de test"));
}

void TestWindow::unencodableIsRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QStringList>("unnamed");

    QTest::newRow("emoji in the text") << "clé" << QStringLiteral("ab\ncd\U0001F600") << true
                                       << QStringList{"Le texte", "U+1F600", "ligne 2", "colonne 3",
                                                      QStringLiteral("\U0001F600")}
                                       << QStringList{};
    // Decrypting refuses such a text as well. The two digits before the letter place it in column
    // 3.
    QTest::newRow("Greek letter in the text, decrypt")
        << "clé" << QStringLiteral("12\u03A9000") << false << QStringList{"Le texte", "U+03A9", "ligne 1", "colonne 3"}
        << QStringList{};
    QTest::newRow("arrow in the key") << QStringLiteral("a\u2192b") << "texte" << true
                                      << QStringList{QStringLiteral("La clé"), QStringLiteral("utilisé"), "position 2"}
                                      // The key box masks every character; so does its message.
                                      << QStringList{"U+2192", QStringLiteral("\u2192"), "2192"};
}

void TestWindow::unencodableIsRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(bool, encrypt);
    QFETCH(QStringList, named);
    QFETCH(QStringList, unnamed);

    // The cipher's strings hold values from an earlier command, so that finding them unchanged
    // below shows that the refusal comes before either one is overwritten.
    Cipher::KeyText.Assign(std::string_view("previous key"));
    Cipher::WorkText.Assign(std::string_view("previous text"));
    window_->Key()->setText(key);
    window_->Memo()->SetText(text);
    // As with empty inputs, an equal count shows that the text was left alone and not replaced by
    // a copy of itself.
    const int undoSteps = window_->Memo()->document()->availableUndoSteps();
    encrypt ? Encrypt() : Decrypt();

    QCOMPARE(window_->Messages().size(), 1);
    QCOMPARE(window_->Messages()[0].Icon, MessageIcon::Warning);
    for (const QString& part : named)
        QVERIFY2(window_->Messages()[0].Text.contains(part), qPrintable(window_->Messages()[0].Text));
    for (const QString& part : unnamed)
        QVERIFY2(!window_->Messages()[0].Text.contains(part), qPrintable(window_->Messages()[0].Text));
    QCOMPARE(window_->Memo()->Text(), text);
    QCOMPARE(window_->Key()->text(), key);
    QCOMPARE(window_->Memo()->document()->availableUndoSteps(), undoSteps);
    QCOMPARE(Bytes(Cipher::KeyText), QByteArray("previous key"));
    QCOMPARE(Bytes(Cipher::WorkText), QByteArray("previous text"));
    QVERIFY(window_->Button(encrypt ? "Button1" : "Button2")->isEnabled());
}

void TestWindow::whiteSpaceInCiphertext_data()
{
    QTest::addColumn<Spacing>("spacing");
    QTest::newRow("trailing line break") << Spacing::TrailingLineBreak;
    QTest::newRow("wrapped by a mail program") << Spacing::Wrapped;
    QTest::newRow("spaces and tabs inside") << Spacing::SpacesAndTabs;
}

void TestWindow::whiteSpaceInCiphertext()
{
    QFETCH(Spacing, spacing);

    const QString plain = QStringLiteral("Un message un peu plus long, à lire\net à relire.");
    window_->Key()->setText(QStringLiteral("clé"));
    window_->Memo()->SetText(plain);
    Encrypt();
    QString cipher = window_->Memo()->Text();
    switch (spacing) {
    case Spacing::TrailingLineBreak: cipher += QStringLiteral("\n"); break;
    case Spacing::Wrapped:
        // Each inserted break lengthens the text by one, so the step is 21 for lines of 20
        // characters: breaks go in at 20, 41, 62 and so on. The size is read again on each turn
        // because it grows.
        for (qsizetype i = 20; i < cipher.size(); i += 21)
            cipher.insert(i, u'\n');
        break;
    case Spacing::SpacesAndTabs:
        // The inner spaces go in before the leading one, so index 10 still counts from the
        // ciphertext's own start.
        cipher.insert(10, QStringLiteral("  \t "));
        cipher.prepend(u' ');
        break;
    }
    window_->Memo()->SetText(cipher);
    Decrypt();
    QCOMPARE(window_->Memo()->Text(), plain);
}

void TestWindow::mailMangledCiphertext_data()
{
    using namespace MailText;
    // The kind is an index into the array of altered texts in the test, so both must keep the same
    // order. A damage line of 0 means that no damage is expected.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("damageLine");
    QTest::addColumn<int>("damageColumn");
    QTest::newRow("wrapped at 76, no-break space at line ends") << 0 << 0 << 0;
    QTest::newRow("quoted with \"> \"") << 1 << 0 << 0;
    QTest::newRow("quoted with \">> \"") << 2 << 0 << 0;
    QTest::newRow("zero-width spaces and a byte-order mark") << 3 << 0 << 0;
    QTest::newRow("the mail's line before the quote") << 4 << 1 << int(ReplyHeaderFirstForeign);
}

// What a mail program hands on decrypts as the ciphertext itself; with the
// mail's own text around it, the result still replaces the text, and the
// warning names the damage and its place rather than the key.
void TestWindow::mailMangledCiphertext()
{
    using namespace MailText;
    QFETCH(int, kind);
    QFETCH(int, damageLine);
    QFETCH(int, damageColumn);

    QString plain;
    // At least 300 characters of plaintext give a ciphertext of at least 400, so wrapping at 76
    // yields several lines and each quote mark appears more than once.
    for (int i = 0; plain.size() < 300; ++i)
        plain += QStringLiteral("Ligne %1 d'un message à relire\n").arg(i);
    window_->Key()->setText(QStringLiteral("clé"));
    window_->Memo()->SetText(plain);
    Encrypt();
    // The ciphertext is ASCII, so each byte here is one character and can be cut anywhere. The
    // marks added below take several bytes in UTF-8, which fromStdString decodes again.
    const std::string cipher = window_->Memo()->Text().toStdString();
    const auto lines = Wrapped(cipher, 76, NoBreakSpace);
    const std::string mangled[] = {
        Joined(lines),
        Joined(Quoted(lines)),
        Joined(Quoted(lines, ">> ")),
        std::string(ByteOrderMark) + Sprinkled(cipher, 9, ZeroWidthSpace) + std::string(WordJoiner),
        std::string(ReplyHeader) + "\n" + Joined(Quoted(lines)),
    };
    // The five texts are built for each row, and the row's kind picks one of them.
    const QString text = QString::fromStdString(mangled[kind]);
    window_->Memo()->SetText(text);
    Decrypt();
    // The rows without damage end here: the marks and quotes must vanish without a trace or a
    // message. Only the row with the mail's own line goes on to the warning.
    if (damageLine == 0) {
        QCOMPARE(window_->Memo()->Text(), plain);
        QCOMPARE(window_->Messages().size(), 0);
        return;
    }
    // Only a change is checked, as the mail's line makes the result hard to foretell. The undo at
    // the end must bring back the altered text, not the clean ciphertext.
    QVERIFY(window_->Memo()->Text() != text);
    QCOMPARE(window_->Messages().size(), 1);
    QCOMPARE(window_->Messages()[0].Icon, MessageIcon::Warning);
    QCOMPARE(window_->Messages()[0].Text,
             Platform::ToQString(App::DamageWarning({std::uint64_t(damageLine), std::uint64_t(damageColumn)})));
    window_->Memo()->undo();
    QCOMPARE(window_->Memo()->Text(), text);
}

void TestWindow::warningPutsFocusInText_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("a wrong key") << false;
    QTest::newRow("a damaged ciphertext") << true;
}

// The warning offers Ctrl+Z: the focus is in the text area as it shows, and
// Ctrl+Z there takes the result back, though the command came from the key
// box with Alt+D.
void TestWindow::warningPutsFocusInText()
{
    QFETCH(bool, damaged);
    const QString plain = QStringLiteral("Rendez-vous à la gare à midi.");
    window_->Key()->setText(QStringLiteral("clé"));
    window_->Memo()->SetText(plain);
    Encrypt();
    QString cipher = window_->Memo()->Text();
    // The exclamation mark lies below ; and so is not a cipher character: it makes the text
    // damaged under the right key. The other row leaves the ciphertext whole and changes the key
    // instead.
    if (damaged)
        cipher.insert(5, u'!');
    else
        window_->Key()->setText(QStringLiteral("autre clé"));
    window_->Memo()->SetText(cipher);
    window_->Key()->setFocus();
    QCOMPARE(QApplication::focusWidget(), window_->Key());
    window_->Press(Qt::Key_D, Qt::AltModifier);
    // A mnemonic clicks its button on release.
    QTRY_COMPARE(window_->Messages().size(), 1);
    QVERIFY(window_->Memo()->Text() != cipher);
    // The fixture notes which control had the focus as each message came up. Checking the focus
    // afterwards would not show that it had moved before the message.
    QCOMPARE(window_->FocusAtMessages(), QList<QString>{QStringLiteral("Memo1")});
    QVERIFY(window_->Messages()[0].Text.contains(QStringLiteral("Ctrl+Z")));
    // Pressed without setting the focus first: it works only if the command left the focus where
    // the message says it is.
    window_->Press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window_->Memo()->Text(), cipher);
}

void TestWindow::zeroByteCutsTheResult()
{
    // A ciphertext whose plaintext holds a zero byte.
    const std::string_view plain("avant\0apr\xE8s", 11);
    Cipher::KeyText.Assign(std::string_view("cl\xE9"));
    Cipher::WorkText.Assign(plain);
    // Encrypt takes the key and text from the shared strings and puts the ciphertext in WorkText.
    // Going around the window is what lets a zero byte into the plaintext.
    Cipher::Encrypt();
    const QString cipher = QString::fromLatin1(Cipher::WorkText.View());

    window_->Key()->setText(QStringLiteral("clé"));
    window_->Memo()->SetText(cipher);
    Decrypt();
    QCOMPARE(window_->Memo()->Text(), QStringLiteral("avant"));
    // Only the display stops at the zero: WorkText still holds all 11 bytes after the decryption.
    QCOMPARE(Cipher::WorkText.View(), plain);
    window_->Memo()->undo();
    QCOMPARE(window_->Memo()->Text(), cipher);
}

void TestWindow::longCiphertextCopiesAsOneLine()
{
    QString plain;
    for (int i = 0; plain.size() < 60000; ++i)
        plain += QStringLiteral("ligne %1 : données\n").arg(i);
    window_->Key()->setText(QStringLiteral("clé"));
    window_->Memo()->SetText(plain);
    Encrypt();
    // The text area holds a ciphertext this long in several blocks. This check keeps the test
    // meaningful: with a single block, the copy below would be one line anyway.
    QVERIFY(window_->Memo()->document()->blockCount() > 1);
    window_->Memo()->selectAll();
    window_->Memo()->copy();
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(IsOneLineOfCipherCharacters(copied));
    // The copied text goes back in and must decrypt, so joining the blocks has neither lost nor
    // added a character.
    window_->Memo()->SetText(copied);
    Decrypt();
    QCOMPARE(window_->Memo()->Text(), plain);
}

void TestWindow::quitClosesTheWindow()
{
    window_->Button("Button3")->click();
    QVERIFY(!window_->Form()->isVisible());
}

void TestWindow::errorReportShowsException()
{
    // The first error carries a path with an accent, which must reach the message intact. The
    // second is a plain standard exception, whose text "plain" is shown with a full stop added.
    Platform::ShowException(App::CannotWriteError(u"/tmp/é.ini"));
    Platform::ShowException(std::runtime_error("plain"));
    QCOMPARE(window_->Messages().size(), 2);
    QCOMPARE(window_->Messages()[0].Text, QStringLiteral("Impossible d'écrire dans /tmp/é.ini."));
    QCOMPARE(window_->Messages()[0].Icon, MessageIcon::Error);
    QCOMPARE(window_->Messages()[1].Text, QStringLiteral("plain."));
}

void TestWindow::messageBoxPlacement_data()
{
    // An axis without a value is left to the box, which centres it on the screen. The rows fix
    // both axes, one, and none.
    QTest::addColumn<std::optional<int>>("left");
    QTest::addColumn<std::optional<int>>("top");
    QTest::addColumn<MessageIcon>("icon");
    QTest::newRow("both axes") << std::optional<int>(120) << std::optional<int>(80) << MessageIcon::None;
    QTest::newRow("left only") << std::optional<int>(50) << std::optional<int>() << MessageIcon::Warning;
    QTest::newRow("neither") << std::optional<int>() << std::optional<int>() << MessageIcon::Error;
}

void TestWindow::messageBoxPlacement()
{
    QFETCH(std::optional<int>, left);
    QFETCH(std::optional<int>, top);
    QFETCH(MessageIcon, icon);

    // With an empty handler, ShowMessage puts up a real QMessageBox for the timer below to
    // inspect, and nothing is added to the fixture's list.
    Platform::SetMessageHandler({});
    QRect shownAt;
    QString caption;
    int buttons = 0;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    // Closes the box once it is up; the context ends the closer with the test.
    QObject context;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &context, [&] {
        // The cast gives null while no message box is up, and the timer then simply tries again at
        // its next tick.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // All is read before accept() closes the box, since the box may be gone once ShowMessage
        // returns.
        shownAt = box->frameGeometry();
        caption = box->windowTitle();
        buttons = static_cast<int>(box->buttons().size());
        shownIcon = box->icon();
        box->accept();
    });
    // Started beforehand, because ShowMessage does not return until the box is closed. The timer
    // fires inside the box's own event loop; without it the test would hang here.
    closer.start(10);
    Platform::ShowMessage(
        {.Owner = window_->Form(), .Text = QStringLiteral("Bonjour"), .Icon = icon, .Left = left, .Top = top});
    closer.stop();

    QCOMPARE(caption, QStringLiteral("Korvanote"));
    QCOMPARE(buttons, 1);
    const QMap<MessageIcon, QMessageBox::Icon> icons = {{MessageIcon::None, QMessageBox::NoIcon},
                                                        {MessageIcon::Warning, QMessageBox::Warning},
                                                        {MessageIcon::Error, QMessageBox::Critical}};
    QCOMPARE(shownIcon, icons[icon]);
    // A centred axis is compared by its middle, with one pixel allowed, because halving an odd
    // width or height rounds.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (left)
        QCOMPARE(shownAt.left(), *left);
    else
        QVERIFY(qAbs(shownAt.center().x() - screen.center().x()) <= 1);
    if (top)
        QCOMPARE(shownAt.top(), *top);
    else
        QVERIFY(qAbs(shownAt.center().y() - screen.center().y()) <= 1);
}

// The class is declared with Q_OBJECT in a source file, so the file that moc generates must be
// included here, after the class, for its slots to be found.
QTEST_MAIN(TestWindow)
#include "MainWindowTest.moc"
