#include "ui/pushbutton.h"

#include <QKeyEvent>

namespace zentavo {

PushButton::PushButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

void PushButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat())
        click(); // one click for one stroke, however long the key is held
}

} // namespace zentavo
