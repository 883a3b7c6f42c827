#include "ui/boardview.h"

#include "ui/colors.h"
#include "ui/fonts.h"

#include <QMouseEvent>
#include <QRect>
#include <QtMath>

namespace zentavo {

using namespace colors;

BoardView::BoardView(QWidget *parent)
    : Picture(parent)
    , m_images(PieceImages(devicePixelRatioF()))
{
}

void BoardView::paintBoard(const Game &game)
{
    Canvas &canvas = this->canvas();
    const Canvas::Batch batch(canvas);
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            const int left = x * CellPixels;
            const int top = y * CellPixels;
            canvas.setBrushColor(Black);
            canvas.setPenColor(Teal);
            canvas.rectangle(left, top, left + CellPixels, top + CellPixels);
            switch (game.cell(x, y)) {
            case Mine: canvas.draw(left, top, m_images[BlueDisc]); break;
            case Theirs: canvas.draw(left, top, m_images[RedDisc]); break;
            default: break; // any other code is an empty cell
            }
        }
    }
}

void BoardView::highlight(int x, int y, QColor outline, PieceImageIndex image)
{
    Canvas &canvas = this->canvas();
    canvas.setBrushColor(Black);
    canvas.setPenColor(outline);
    if (!Game::onBoard(x, y))
        return;
    const int left = x * CellPixels;
    const int top = y * CellPixels;
    canvas.rectangle(left, top, left + CellPixels, top + CellPixels);
    canvas.draw(left, top, m_images[image]);
}

void BoardView::drawBanner(Outcome outcome)
{
    Canvas &canvas = this->canvas();
    canvas.setFont(fonts::arial(53), Yellow); // 40 points at 96 dpi
    canvas.setBrushStyle(BrushStyle::Clear);
    switch (outcome) {
    case Outcome::Win: canvas.textOut(50, 140, QStringLiteral("You Win!")); break;
    case Outcome::Loss: canvas.textOut(50, 140, QStringLiteral("You Lost!")); break;
    case Outcome::Draw: canvas.textOut(60, 140, QStringLiteral("Equals!")); break;
    }
    canvas.setBrushStyle(BrushStyle::Solid);
}

void BoardView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pixel(qFloor(event->position().x()), qFloor(event->position().y()));
    if (!QRect(0, 0, BoardPixels, BoardPixels).contains(pixel))
        return;
    Q_EMIT pressed(event->button(), event->modifiers(), pixel.x(), pixel.y());
}

} // namespace zentavo
