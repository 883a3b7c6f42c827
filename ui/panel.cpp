/*
 * Paints a panel in three layers, each over the last: the face, the four bevel edges, then the
 * caption. The setters store a value and schedule a repaint, and a changed caption is also
 * reported to assistive technologies.
 */
#include "ui/panel.h"

#include <QAccessible>
#include <QPainter>

namespace zentavo {

namespace {

// The bevel's two shades: lit edges top and left of a raised panel, shaded
// ones bottom and right; a lowered panel swaps them.
const QColor Highlight(0xFF, 0xFF, 0xFF);
const QColor Shadow(0x80, 0x80, 0x80);

} // namespace

Panel::Panel(const QString &caption, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_caption(caption)
    , m_color(color)
{
    setFocusPolicy(Qt::NoFocus);
    // Qt skips erasing the background, so paintEvent has to cover the whole area itself; its first
    // fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Panel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
    // With an accessible name of its own the panel is not read by its caption, so no name has
    // changed.
    if (accessibleName().isEmpty()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void Panel::setColor(QColor color)
{
    m_color = color;
    update();
}

void Panel::setFontColor(QColor color)
{
    m_fontColor = color;
    update();
}

void Panel::setBevel(Bevel bevel)
{
    m_bevel = bevel;
    update();
}

void Panel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, m_color);

    const bool raised = m_bevel == Bevel::Raised;
    const QColor &lit = raised ? Highlight : Shadow;
    const QColor &shaded = raised ? Shadow : Highlight;
    painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), lit);
    painter.fillRect(QRect(area.left(), area.top(), 1, area.height()), lit);
    // QRect's bottom() and right() are the last pixels inside: at height 20, bottom() is 19. Drawn
    // last, the shaded edges also take the bottom-left and top-right corners.
    painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), shaded);
    painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), shaded);

    if (m_caption.isEmpty())
        return;
    painter.setPen(m_fontColor);
    painter.setFont(font());
    painter.drawText(area, Qt::AlignCenter, m_caption);
}

} // namespace zentavo
