/*
 * Puts a fingerprint picture and a show-key eye inside a line edit, as two actions whose tool
 * buttons join the Tab order. Each change of the text recomputes the fingerprint, and each toggle
 * of the eye switches the echo mode, icon and label together. The eye's checked state decides
 * whether the key is shown, so Mask only unchecks it. The icons are painted in code on a shared
 * kind of canvas.
 */
#include "window/KeyBox.h"

#include "app/Fingerprint.h"
#include "base/SecureBytes.h"
#include "cipher/Cipher.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include <optional>

namespace {

constexpr int IconSize = 16;

// A pixmap drawn at the screen's scale, so the picture stays crisp.
QPixmap Canvas()
{
    // At a scale of 2 the pixmap holds 32 x 32 device pixels, while the painter still works in 16
    // x 16 units. Without an application object the scale is 1.
    const qreal scale = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(IconSize, IconSize) * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon FingerprintIcon(const App::Fingerprint& print)
{
    QPixmap pixmap = Canvas();
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF4, 0xF4, 0xF4));
    painter.drawRect(0, 0, IconSize, IconSize);
    const QColor colour = QColor::fromRgb(print.Colour);
    // Cells of 3 x 3 pixels, the grid centred in a 1-pixel frame.
    constexpr int cellWidth = 3;
    constexpr int cellHeight = 3;
    constexpr int left = (IconSize - App::Fingerprint::Columns * cellWidth) / 2;
    constexpr int top = (IconSize - App::Fingerprint::Rows * cellHeight) / 2;
    painter.setBrush(colour);
    for (int row = 0; row < App::Fingerprint::Rows; ++row)
        for (int column = 0; column < App::Fingerprint::Columns; ++column)
            if (print.Cell(row, column))
                painter.drawRect(left + column * cellWidth, top + row * cellHeight, cellWidth, cellHeight);
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    // The one-unit pen is centred on its path, so running from 0.5 to 15.5 covers exactly the
    // outermost units. Drawn last, the frame lies over the cells.
    painter.drawRect(QRectF(0.5, 0.5, IconSize - 1, IconSize - 1));
    return QIcon(pixmap);
}

// An eye, crossed out while the key is masked.
QIcon EyeIcon(bool crossed)
{
    QPixmap pixmap = Canvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = qApp ? qApp->palette().color(QPalette::Text) : QColor(Qt::black);
    painter.setPen(QPen(ink, 1.3));
    // Two curves between the same corners; each reaches halfway to its control point, so the lids
    // peak at y = 4.75 and y = 11.25.
    QPainterPath lids;
    lids.moveTo(1.5, 8);
    lids.quadTo(8, 1.5, 14.5, 8);
    lids.quadTo(8, 14.5, 1.5, 8);
    painter.drawPath(lids);
    // Set only after the lids are drawn, so that they stay an outline and the pupil alone is
    // filled.
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
    if (crossed) {
        painter.setPen(QPen(ink, 1.6));
        painter.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
    }
    return QIcon(pixmap);
}

} // namespace

KeyBox::KeyBox(QLineEdit* box)
    : QObject(box)
    , box_(box)
    , fingerprint_(new QAction(box))
    , eye_(new QAction(box))
{
    fingerprint_->setObjectName(QStringLiteral("KeyFingerprint"));
    eye_->setObjectName(QStringLiteral("ShowKey"));
    eye_->setCheckable(true);
    // The first trailing action takes the outer end, so the eye sits rightmost with the
    // fingerprint to its left; the loop below follows that order.
    box_->addAction(eye_, QLineEdit::TrailingPosition);
    box_->addAction(fingerprint_, QLineEdit::TrailingPosition);
    // Each is a button inside the box: the Tab key reaches them after the
    // key box, in the order they sit, and Space presses the eye. Their
    // actions' texts name them for screen readers.
    QWidget* previous = box_;
    for (QAction* action : {fingerprint_, eye_}) {
        for (QObject* object : action->associatedObjects()) {
            // The action is also associated with the line edit itself, which this cast skips.
            auto* button = qobject_cast<QToolButton*>(object);
            if (!button)
                continue;
            button->setObjectName(action->objectName());
            button->setFocusPolicy(Qt::TabFocus);
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
    connect(eye_, &QAction::toggled, this, &KeyBox::SetShown);
    connect(box_, &QLineEdit::textChanged, this, &KeyBox::UpdateFingerprint);
    // Neither signal fires for the state the box starts in, so both updates are called once by
    // hand.
    SetShown(false);
    UpdateFingerprint();
}

// Unchecking emits toggled, which runs SetShown(false); when the key is already masked nothing is
// emitted.
void KeyBox::Mask() { eye_->setChecked(false); }

void KeyBox::SetShown(bool shown)
{
    box_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    eye_->setIcon(EyeIcon(!shown));
    eye_->setText(Platform::ToQString(App::ShowKeyLabel(shown)));
    eye_->setToolTip(eye_->text());
}

void KeyBox::UpdateFingerprint()
{
    // Not const, since Wipe overwrites this copy of the key once the fingerprint is taken.
    std::u16string key = Platform::ToUtf16(box_->text());
    const std::optional<App::Fingerprint> print = App::KeyTextFingerprint(key);
    Base::Wipe(key.data(), key.size() * sizeof(char16_t));
    // Without a fingerprint the picture is hidden and its tooltip emptied, so the previous key's
    // code doesn't linger there.
    fingerprint_->setVisible(print.has_value());
    if (!print) {
        fingerprint_->setToolTip({});
        return;
    }
    fingerprint_->setIcon(FingerprintIcon(*print));
    fingerprint_->setText(Platform::ToQString(App::FingerprintLabel(*print)));
    fingerprint_->setToolTip(fingerprint_->text());
}
