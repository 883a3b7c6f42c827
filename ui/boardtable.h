#pragma once

// The board as assistive technologies see it: a table of 8 rows and 8
// columns named "Board", whose 64 cells are named after their place and what
// they hold ("E4, empty"), row by row from the top-left cell. The cell under
// the keyboard cursor is the table's selected cell and, while the board has
// the focus, its focused one: a screen reader follows the cursor from cell to
// cell as it follows the focus.

#include <QAccessibleWidget>

#include <array>
#include <memory>

namespace zentavo {

class BoardView;
class BoardCellInterface;

class BoardTableInterface final : public QAccessibleWidget, public QAccessibleTableInterface {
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
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override { return 1; }
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    // Made once, registered with Qt's cache so that every event and query
    // names the same cell, and removed from it with the table.
    mutable std::array<BoardCellInterface *, 64> m_cells{};
};

} // namespace zentavo
