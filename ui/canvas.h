#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>

#include <optional>

namespace zentavo {

// An image with a one-bit transparency mask: drawn, it covers only the pixels
// where its mask is set.
class MaskedImage {
public:
    MaskedImage() = default;
    // `colour` and `mask` have the same size and pixel ratio; the mask is a
    // one-bit image whose index 1 marks the opaque pixels.
    MaskedImage(QImage colour, QImage mask);

    [[nodiscard]] const QImage &colour() const { return m_colour; }
    [[nodiscard]] const QImage &mask() const { return m_mask; }
    // The colour pixels where the mask is set, fully transparent elsewhere.
    [[nodiscard]] const QImage &masked() const { return m_masked; }

private:
    QImage m_colour;
    QImage m_mask;
    QImage m_masked;
};

enum class BrushStyle { Solid, Clear };

// A picture with a drawing state that lasts from one drawing to the next:
// a brush (colour, solid or clear), a pen (one pixel wide, solid, a colour)
// and a font with its colour. Operations read the state as earlier calls
// left it and never change it.
//
// Coordinates are logical pixels. The image behind them has the canvas's size
// times the device pixel ratio, so drawing stays sharp on dense screens; at a
// ratio of 1 every operation is exact to the pixel.
class Canvas {
public:
    // A blank (white) picture of `size` logical pixels.
    Canvas(QSize size, qreal devicePixelRatio);

    [[nodiscard]] const QImage &image() const { return m_image; }
    [[nodiscard]] QSize size() const { return m_size; }

    void setBrushColor(QColor color) { m_brushColor = color; }
    void setBrushStyle(BrushStyle style) { m_brushStyle = style; }
    void setPenColor(QColor color) { m_penColor = color; }
    void setFont(const QFont &font, QColor color);

    [[nodiscard]] QColor brushColor() const { return m_brushColor; }
    [[nodiscard]] BrushStyle brushStyle() const { return m_brushStyle; }
    [[nodiscard]] QColor penColor() const { return m_penColor; }
    [[nodiscard]] const QFont &font() const { return m_font; }
    [[nodiscard]] QColor fontColor() const { return m_fontColor; }

    // The rectangle from (left, top) to (right, bottom), the right and bottom
    // edges exclusive: a solid brush fills it, then the pen outlines it on
    // its own outermost pixels. A rectangle with no width or height draws
    // nothing.
    void rectangle(int left, int top, int right, int bottom);

    // A one-pixel line in the pen colour from (left, y) up to, not
    // including, (right, y).
    void horizontalLine(int left, int right, int y);

    // `image` through its mask, its top-left corner at (x, y).
    void draw(int x, int y, const MaskedImage &image);

    // `text` in the font and its colour, the top-left corner of its character
    // cells at (x, y). A solid brush fills the cells behind the text first; a
    // clear one leaves what is there.
    void textOut(int x, int y, const QString &text);

    // Keeps one painter open on the picture while it lives, for a run of
    // operations (a whole board, a gradient); each operation otherwise opens
    // and ends its own. Nested batches share the outer one's painter.
    class Batch {
    public:
        explicit Batch(Canvas &canvas);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        Canvas &m_canvas;
        std::optional<QPainter> m_painter;
    };

private:
    // Runs `paint` with the batch's painter, or with one of its own.
    template <typename Paint>
    void paint(Paint &&paint);

    QPainter *m_painter = nullptr;
    QSize m_size;
    QImage m_image;
    QColor m_brushColor = Qt::white;
    BrushStyle m_brushStyle = BrushStyle::Solid;
    QColor m_penColor = Qt::black;
    QFont m_font;
    QColor m_fontColor = Qt::black;
};

} // namespace zentavo
