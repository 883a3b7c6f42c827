#pragma once

// Image2, the board view: the 320 x 320 board picture with its drawing
// operations, the presses on it, and the keyboard cursor over it.

#include "core/game.h"
#include "ui/picture.h"
#include "ui/pieces.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace zentavo {

inline constexpr int CellPixels = 40;
inline constexpr int BoardPixels = BoardSize * CellPixels;

// The cell under a pixel of the board picture: column X div 40, row Y div 40.
[[nodiscard]] constexpr QPoint cellAt(QPoint pixel)
{
    return {pixel.x() / CellPixels, pixel.y() / CellPixels};
}

// The board view takes the keyboard focus by Tab, never by a click. The
// arrow keys move a cursor from cell to cell, stopping at the edges; Home and
// End go to the first and last column of the row, Page Up and Page Down to
// the first and last row of the column; the letters A to H jump to that
// column of the row, the digits 1 to 8 to that row of the column. Enter,
// Return or Space presses the cell under the cursor exactly as a mouse button
// would; S asks for a summary of the game (summaryAsked), P passes
// (passAsked).
//
// The cursor is an overlay: it is drawn over the picture on the screen, never
// into it, and only while the view has the focus and the keyboard was the
// last thing used on it (a key, Tab onto the board included), so a player who
// uses the mouse sees the picture alone. A mouse press hides it again and
// moves it to the cell pressed.
//
// For assistive technologies the view is a table of 64 cells (ui/boardtable.h),
// each named after its place and what it holds, "D4, your piece": columns A
// to H from left to right, rows 1 to 8 from top to bottom. Each move of the
// cursor while the view has the focus is told as the focus going to the
// cell. The table's description tells what lies over the pieces: the
// highlighted move and the result banner.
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

    // Marks over the picture, drawn on the screen like the cursor and never
    // into the picture: a small grey dot on each cell where the player may
    // move, and a larger aqua ring on the cell of a hint. Each cell's
    // accessible name says so ("E3, empty, you may move here").
    void setMarks(const QList<QPoint> &cells);
    void setHint(std::optional<QPoint> cell);
    [[nodiscard]] const QList<QPoint> &marks() const { return m_marks; }
    [[nodiscard]] std::optional<QPoint> hint() const { return m_hint; }

    // ImageList1, at the picture's pixel ratio.
    [[nodiscard]] const ImageList &images() const { return m_images; }

    // The cell under the keyboard cursor (D4 at first), and whether the
    // cursor is drawn now.
    [[nodiscard]] QPoint cursorCell() const { return m_cursor; }
    [[nodiscard]] bool cursorShown() const;

    // Takes the focus for the next move, the cursor shown or not.
    void takeFocus(bool showCursor);

    // "E4, empty": the cell's place and what is drawn on it.
    [[nodiscard]] QString cellText(QPoint cell) const;

Q_SIGNALS:
    // A press on the cell at pixel (x, y) of the picture: a mouse button, or
    // Enter, Return or Space on the cursor's cell (then `button` is
    // Qt::NoButton and the pixel is the cell's centre). The view is larger
    // than the picture only in a maximised window; presses beside the
    // picture are not reported, so every reported pixel lies on a cell.
    void pressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

    // S was pressed: the player asks where the game stands.
    void summaryAsked();
    // P was pressed: the player passes, as with Skip Turn.
    void passAsked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void moveCursor(QPoint cell);
    void setKeyboardInUse(bool inUse);
    void updateAccessibleText();
    // Tells assistive technologies that the focus is on the cursor's cell.
    void tellCursorFocus();

    ImageList m_images;

    // What the picture shows, for assistive technologies: the piece code
    // drawn on each cell ([column][row]), the highlighted move and the banner.
    struct Highlight {
        QPoint cell;
        PieceImageIndex image;
    };
    std::array<std::array<std::uint8_t, BoardSize>, BoardSize> m_shown{};
    std::optional<Highlight> m_highlight;
    std::optional<Outcome> m_banner;

    QList<QPoint> m_marks;
    std::optional<QPoint> m_hint;

    QPoint m_cursor{3, 3};
    bool m_keyboardInUse = false;
    // What the cursor's cell was last told to hold.
    QString m_cursorText;
};

} // namespace zentavo
