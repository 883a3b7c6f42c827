#pragma once

// Between the game's board, as a copy holds it, and the engine's position.

#include "core/game.h"
#include "engine/engine.h"

#include <optional>

namespace zentavo {

struct Cell {
    int x = 0;
    int y = 0;
    friend bool operator==(Cell, Cell) = default;
};

// The engine's square of a cell, and back (row * 8 + column).
[[nodiscard]] constexpr int SquareOf(Cell cell)
{
    return cell.y * BoardSize + cell.x;
}
[[nodiscard]] constexpr Cell CellOf(int square)
{
    return {square % BoardSize, square / BoardSize};
}

// The board from the local player's side, to move. A cell holding a code that
// is neither player's (only a foreign peer sends one) counts as the
// opponent's: the move rule turns it like one and never moves onto it, so
// the engine sees the same legal moves as the rule.
[[nodiscard]] engine::Position PositionOf(const Game &game);

// The first cell, columns outer and rows inner, where the game's own move
// rule lets the local player move; nothing when it leaves no move.
[[nodiscard]] std::optional<Cell> FirstLegalMove(const Game &game);

} // namespace zentavo
