/*
 * Presents the board view as a flat list of cell objects, made when first asked for and then kept.
 * A cell stores only its coordinates and a guarded pointer to the view, so its name, place and
 * state are worked out afresh at each query. Lookups by screen point and by focus both reduce to a
 * column and row, turn that into an index and go through child(), so they yield the same object
 * for the same cell.
 */
#include "ui/boardtable.h"

#include "ui/boardview.h"

#include <QPointer>

namespace zentavo {

// One cell of the board: no object of its own, its place and contents read
// from the board view each time it is asked.
class BoardCellInterface final : public QAccessibleInterface {
public:
    BoardCellInterface(BoardView *board, QPoint cell) : m_board(board), m_cell(cell) {}

    // The guarded pointer turns null once the view is destroyed; from then on the cell reports
    // itself invalid and its other queries give empty answers.
    bool isValid() const override { return !m_board.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        const QAccessibleInterface *board = parent();
        return board ? board->window() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        BoardView *board = m_board.data();
        return board ? QAccessible::queryAccessibleInterface(board) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text kind) const override
    {
        const BoardView *board = m_board.data();
        if (kind != QAccessible::Name || !board)
            return {};
        return board->cellText(m_cell);
    }

    QRect rect() const override
    {
        const BoardView *board = m_board.data();
        if (!board)
            return {};
        // Cell (4, 3) starts at pixel (160, 120) of the view and is 40 pixels square; the next
        // line shifts it to screen coordinates.
        const QRect local(m_cell * CellPixels, QSize(CellPixels, CellPixels));
        return local.translated(board->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        state.selectable = true;
        const BoardView *board = m_board.data();
        // Returning here keeps a hidden board from reporting a selected or focused cell.
        if (!board || !board->isVisible()) {
            state.invisible = true;
            return state;
        }
        if (board->cursorCell() == m_cell) {
            state.selected = true;
            state.focused = board->hasFocus();
        }
        return state;
    }

private:
    QPointer<BoardView> m_board;
    QPoint m_cell;
};

BoardTableInterface::BoardTableInterface(BoardView *board)
    : QAccessibleWidget(board, QAccessible::Table)
{}

BoardTableInterface::~BoardTableInterface()
{
    for (BoardCellInterface *cell : m_cells) {
        // Entries never asked for are still null. For the others, this call drops the cell from
        // Qt's cache and deletes it, so no separate delete may follow.
        if (cell)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cell));
    }
}

BoardView *BoardTableInterface::board() const
{
    return static_cast<BoardView *>(widget());
}

// The board's own name stays "Board" (the cells say the rest); a name given
// to the view overrides it as for any widget.
QString BoardTableInterface::text(QAccessible::Text kind) const
{
    const QString text = QAccessibleWidget::text(kind);
    if (kind == QAccessible::Name && text.isEmpty())
        return QStringLiteral("Board");
    return text;
}

int BoardTableInterface::childCount() const
{
    return BoardSize * BoardSize;
}

QAccessibleInterface *BoardTableInterface::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    auto &cell = m_cells[static_cast<std::size_t>(index)];
    if (!cell) {
        // The inverse of indexOfCell(): index 28 gives column 4, row 3, and 3 * 8 + 4 is 28 again.
        cell = new BoardCellInterface(board(), {index % BoardSize, index / BoardSize});
        // A cell has no QObject for Qt to find it by, so it has to be registered by hand to get an
        // id, which the destructor uses to remove it.
        QAccessible::registerAccessibleInterface(cell);
    }
    return cell;
}

int BoardTableInterface::indexOfChild(const QAccessibleInterface *child) const
{
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        // Comparing pointers is enough because child() never makes a second object for an index.
        if (m_cells[i] == child)
            return static_cast<int>(i);
    }
    return -1;
}

QAccessibleInterface *BoardTableInterface::childAt(int x, int y) const
{
    const QPoint local = board()->mapFromGlobal(QPoint(x, y));
    // Tested before dividing, since integer division rounds towards zero: a point 5 pixels left of
    // the board would otherwise count as column 0.
    if (!QRect(0, 0, BoardPixels, BoardPixels).contains(local))
        return nullptr;
    const QPoint cell = zentavo::cellAt(local);
    return child(indexOfCell(cell.x(), cell.y()));
}

QAccessibleInterface *BoardTableInterface::focusChild() const
{
    // Without focus on the view no cell has it either, although the cursor's cell stays selected.
    if (!board()->hasFocus())
        return nullptr;
    const QPoint cursor = board()->cursorCell();
    return child(indexOfCell(cursor.x(), cursor.y()));
}

} // namespace zentavo
