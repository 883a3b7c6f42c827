/*
 * Creates its canvas on first request and paints that image, or nothing before then.
 */
#include "ui/picture.h"

#include <QPainter>

namespace zentavo {

Picture::Picture(QWidget *parent) : QWidget(parent) {}

Canvas &Picture::canvas()
{
    if (!m_canvas)
        m_canvas.emplace(size(), devicePixelRatioF());
    // Scheduled before the caller draws, yet shows the drawing: painting waits for the event loop.
    update();
    return *m_canvas;
}

QImage Picture::image() const
{
    return m_canvas ? m_canvas->image() : QImage();
}

void Picture::paintEvent(QPaintEvent *)
{
    if (!m_canvas)
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_canvas->image());
}

} // namespace zentavo
