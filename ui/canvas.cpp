/*
 * Draws rectangles, lines, masked images and text into an in-memory picture. Each drawing method
 * hands a lambda to paint(), which runs it on the open batch's painter or on one made for that
 * single call. Brush, pen and font live in the canvas, not the painter, so they outlast both.
 */
#include "ui/canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <cmath>
#include <utility>

namespace zentavo {

MaskedImage::MaskedImage(QImage colour, QImage mask)
    : m_colour(std::move(colour))
    , m_mask(std::move(mask))
    , m_masked(m_colour.convertToFormat(QImage::Format_ARGB32))
{
    for (int y = 0; y < m_masked.height(); ++y) {
        for (int x = 0; x < m_masked.width(); ++x) {
            // The walk covers the colour image's size, so a smaller mask would be read out of
            // range.
            if (m_mask.pixelIndex(x, y) == 0)
                m_masked.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    // The mask is one bit, so premultiplying changes no pixel; it is the
    // format the painter blends fastest.
    m_masked.convertTo(QImage::Format_ARGB32_Premultiplied);
}

// Rounding up keeps a fractional last pixel: 101 logical pixels at ratio 1.5 give 151.5, so 152.
Canvas::Canvas(QSize size, qreal devicePixelRatio)
    : m_size(size)
    , m_image(QSize(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                    static_cast<int>(std::ceil(size.height() * devicePixelRatio))),
              QImage::Format_RGB32)
{
    m_image.setDevicePixelRatio(devicePixelRatio);
    m_image.fill(Qt::white);
}

Canvas::Batch::Batch(Canvas &canvas) : m_canvas(canvas)
{
    // A nested batch leaves its own painter empty, which tells its destructor to leave the outer
    // batch's pointer alone.
    if (m_canvas.m_painter)
        return;
    m_painter.emplace(&m_canvas.m_image);
    m_canvas.m_painter = &*m_painter;
}

Canvas::Batch::~Batch()
{
    if (m_painter)
        m_canvas.m_painter = nullptr;
}

template <typename Paint>
void Canvas::paint(Paint &&paint)
{
    // An image takes only one active painter at a time, so an open batch's painter must be reused.
    if (m_painter) {
        paint(*m_painter);
        return;
    }
    QPainter painter(&m_image);
    paint(painter);
}

void Canvas::setFont(const QFont &font, QColor color)
{
    m_font = font;
    m_fontColor = color;
}

// The outline is four one-pixel bands rather than a stroked path: a stroke
// one pixel wide would shrink to one device pixel on a dense screen, bands
// scale with the picture.
void Canvas::rectangle(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    // This QRect constructor includes both corners, hence the minus one: left 10 and right 14
    // cover columns 10 to 13.
    const QRect area(QPoint(left, top), QPoint(right - 1, bottom - 1));
    paint([&](QPainter &painter) {
        if (m_brushStyle == BrushStyle::Solid)
            painter.fillRect(area, m_brushColor);
        painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), m_penColor);
        painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), m_penColor);
        painter.fillRect(QRect(area.left(), area.top(), 1, area.height()), m_penColor);
        painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), m_penColor);
    });
}

void Canvas::horizontalLine(int left, int right, int y)
{
    if (right <= left)
        return;
    paint(
        [&](QPainter &painter) { painter.fillRect(QRect(left, y, right - left, 1), m_penColor); });
}

void Canvas::draw(int x, int y, const MaskedImage &image)
{
    paint([&](QPainter &painter) { painter.drawImage(QPoint(x, y), image.masked()); });
}

void Canvas::textOut(int x, int y, const QString &text)
{
    const QFontMetrics metrics(m_font);
    paint([&](QPainter &painter) {
        if (m_brushStyle == BrushStyle::Solid)
            painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()),
                             m_brushColor);
        painter.setFont(m_font);
        painter.setPen(m_fontColor);
        // drawText() places the baseline, so the ascent is added: y 5 with ascent 10 draws at 15.
        painter.drawText(QPoint(x, y + metrics.ascent()), text);
    });
}

} // namespace zentavo
