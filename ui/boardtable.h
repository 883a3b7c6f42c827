#pragma once

// The board as assistive technologies see it: a table named "Board" whose 64
// cells are named after their place and what they hold ("E4, empty"), row by
// row from the top-left cell. The cell under the keyboard cursor is selected
// and, while the board has the focus, focused: a screen reader follows the
// cursor from cell to cell as it follows the focus.

#include <QAccessibleWidget>

#include <array>
#include <memory>

namespace zentavo {

class BoardView;
class BoardCellInterface;

// The table offers no table interface of rows and columns: with one, a
// screen reader reads the whole row of eight cells each time the cursor
// changes rows. Each cell's name tells its place instead.
class BoardTableInterface final : public QAccessibleWidget {
public:
    explicit BoardTableInterface(BoardView *board);
    ~BoardTableInterface() override;

    // The cells' position among the table's children.
    static constexpr int indexOfCell(int column, int row) { return row * 8 + column; }

    [[nodiscard]] BoardView *board() const;

    // QAccessibleInterface
    QAccessible::Role role() const override { return QAccessible::Table; }
    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    // Made once, registered with Qt's cache so that every event and query
    // names the same cell, and removed from it with the table.
    mutable std::array<BoardCellInterface *, 64> m_cells{};
};

} // namespace zentavo
