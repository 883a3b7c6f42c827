#include "ui/pushbutton.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace zentavo {

PushButton::PushButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

void PushButton::mousePressEvent(QMouseEvent *event)
{
    m_pressedByKeyboard = false;
    QPushButton::mousePressEvent(event);
}

void PushButton::keyPressEvent(QKeyEvent *event)
{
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
