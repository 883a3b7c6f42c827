#include "ui/label.h"

#include <QMouseEvent>

namespace zentavo {

Label::Label(const QString &text, const QFont &font, QColor color, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setMargin(0);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
    setCaption(text);
}

QColor Label::color() const
{
    return palette().color(QPalette::WindowText);
}

void Label::setCaption(const QString &text)
{
    setText(text);
    adjustSize();
}

// The label keeps a left-button press for itself, so that the release comes
// back to it.
void Label::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
    }
}

void Label::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked();
}

} // namespace zentavo
