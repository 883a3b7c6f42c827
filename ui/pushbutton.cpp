/*
 * Extends the stock button with Enter as a click and a focus frame for keyboard users. Two flags
 * carry the state: one records how the last press came, the other whether focus arrived by
 * keyboard, and painting reads the second.
 */
#include "ui/pushbutton.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace zentavo {

PushButton::PushButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

namespace {

// The keyboard focus frame: two pixels wide, two in from the button's edge,
// inside the style's own bevel and clear of the caption.
constexpr int FocusInset = 2;
constexpr int FocusWidth = 2;

} // namespace

void PushButton::mousePressEvent(QMouseEvent *event)
{
    m_pressedByKeyboard = false;
    // Clicking a button that already has the focus brings no focus event, so the frame is cleared
    // here, with a repaint only if the flag was set.
    if (std::exchange(m_keyboardFocus, false))
        update();
    QPushButton::mousePressEvent(event);
}

void PushButton::focusInEvent(QFocusEvent *event)
{
    // Other reasons, such as a mouse click or the window being activated again, clear the flag.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason
                      || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

void PushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    // The flag is not reset when focus leaves, so hasFocus() is what hides the frame then.
    if (!m_keyboardFocus || !hasFocus())
        return;
    const QRect frame = rect().adjusted(FocusInset, FocusInset, -FocusInset, -FocusInset);
    QPainter painter(this);
    const QColor black(Qt::black);
    painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), FocusWidth), black);
    painter.fillRect(
        QRect(frame.left(), frame.bottom() + 1 - FocusWidth, frame.width(), FocusWidth), black);
    // On a button 75 wide the frame spans 2 to 72, so the right strip starts at 72 + 1 - 2 = 71
    // and fills 71 and 72.
    painter.fillRect(QRect(frame.left(), frame.top(), FocusWidth, frame.height()), black);
    painter.fillRect(QRect(frame.right() + 1 - FocusWidth, frame.top(), FocusWidth, frame.height()),
                     black);
}

void PushButton::keyPressEvent(QKeyEvent *event)
{
    // Set before the click, so a handler asking pressedByKeyboard() already gets the right answer.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter)
        m_pressedByKeyboard = true;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat())
        click(); // one click for one stroke, however long the key is held
}

} // namespace zentavo
