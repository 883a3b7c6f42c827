/*
 * Draws one line of text in a sunken box and tells assistive technologies when the text changes,
 * unless an accessible name hides it.
 */
#include "ui/statusbar.h"

#include <QAccessible>
#include <QPainter>

namespace zentavo {

StatusBar::StatusBar(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // paintEvent draws just lines and text, so Qt must fill the background first or old text would
    // show through.
    setAutoFillBackground(true);
}

void StatusBar::setSimpleText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
    if (accessibleName().isEmpty()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// The text sits in a sunken box across the whole bar, below a two-pixel gap
// at the bar's top.
void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect box = rect().adjusted(0, 2, 0, 0);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    // Drawn after the dark lines, the light ones take the shared bottom-left and top-right
    // corners.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());

    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    // The inset keeps the text off the box's lines; TextSingleLine turns line breaks into spaces.
    painter.drawText(box.adjusted(2, 1, -2, -1),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

} // namespace zentavo
