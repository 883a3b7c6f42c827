#include "ui/label.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace zentavo {

Label::Label(const QString &text, const QFont &font, QColor color, QWidget *parent) : QLabel(parent)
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

void Label::setLink(bool link)
{
    m_link = link;
    setFocusPolicy(link ? Qt::TabFocus : Qt::NoFocus);
}

void Label::click()
{
    Q_EMIT clicked();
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
    const bool clickedHere = m_pressed && event->button() == Qt::LeftButton
                             && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (clickedHere)
        click();
}

void Label::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_link) {
            if (!event->isAutoRepeat())
                click();
            return;
        }
        break;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

// QLabel gives a label that takes the focus a text layout of its own, which
// sets the letters a pixel higher for good; the focus must not move them, so
// QLabel never sees it come or go.
void Label::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event); // NOLINT(bugprone-parent-virtual-call)
}

void Label::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event); // NOLINT(bugprone-parent-virtual-call)
}

void Label::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
}

} // namespace zentavo
