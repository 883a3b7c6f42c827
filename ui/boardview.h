#pragma once

// Image2, the board view: the 320 x 320 board picture with its drawing
// operations, and the presses on it.

#include "core/game.h"
#include "ui/picture.h"
#include "ui/pieces.h"

#include <QColor>
#include <QPoint>

namespace zentavo {

inline constexpr int CellPixels = 40;
inline constexpr int BoardPixels = BoardSize * CellPixels;

// The cell under a pixel of the board picture: column X div 40, row Y div 40.
[[nodiscard]] constexpr QPoint cellAt(QPoint pixel)
{
    return {pixel.x() / CellPixels, pixel.y() / CellPixels};
}

class BoardView : public Picture {
    Q_OBJECT
public:
    explicit BoardView(QWidget *parent = nullptr);

    // All 64 cells from the game's Map: black with a teal outline, and the
    // piece image of a cell holding 1 or 2. Wipes out whatever was drawn.
    void paintBoard(const Game &game);

    // Cell (x, y) outlined in `outline` over black, with piece image `image`
    // on it. A cell off the board lies outside the picture and shows nothing.
    void highlight(int x, int y, QColor outline, PieceImageIndex image);

    // "You Win!", "You Lost!" or "Equals!" in large yellow letters over the
    // middle of the board.
    void drawBanner(Outcome outcome);

    // ImageList1, at the picture's pixel ratio.
    [[nodiscard]] const ImageList &images() const { return m_images; }

Q_SIGNALS:
    // A mouse button pressed at pixel (x, y) of the picture. The view is
    // larger than the picture only in a maximised window; presses beside the
    // picture are not reported, so every reported pixel lies on a cell.
    void pressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    ImageList m_images;
};

} // namespace zentavo
