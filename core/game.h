#pragma once

#include <array>
#include <cstdint>

namespace zentavo {

// Cell codes of Map, always from this copy's side of the board.
inline constexpr std::uint8_t Empty = 0;
inline constexpr std::uint8_t Mine = 1;
inline constexpr std::uint8_t Theirs = 2;

inline constexpr int BoardSize = 8;

enum class Role { Host, Guest };
enum class Outcome { Win, Loss, Draw };

// The state of one game as this copy sees it, and the rules that change it.
//
// Map is 10 x 10 with a one-cell border that stays 0; the first index is the
// column, so the playable cell (x, y) is Map[x + 1][y + 1] and a column's ten
// bytes lie together. Every pass over the board takes columns outer, rows
// inner, which visits the playable bytes in storage order.
//
// Only the local player's moves go through the move rule: the opponent's
// arrive as whole boards (see wire.h) and are stored as they come.
class Game {
public:
    using Board = std::array<std::array<std::uint8_t, BoardSize + 2>, BoardSize + 2>;

    Board Map{};
    std::int32_t YourBlocks = 0;
    std::int32_t EnemyBlocks = 0;
    bool YourTurn = false;
    bool GameStarted = false;

    // All 100 bytes to 0, the border included.
    void ClearMap();

    // The start position of the role: host on (3,3) and (4,4), guest on (4,3)
    // and (3,4); both counts 2; the host moves first; a game is in progress.
    void SetupGame(Role role);

    // The move rule for the local player at (x, y). Returns whether the move
    // was made; a refusal (occupied cell, nothing captured, a target off the
    // board) changes nothing. Touches neither the counts nor the flags.
    bool TryMove(int x, int y);

    // Recomputes both counts from the 64 playable cells. A code other than 1
    // and 2 counts for neither side.
    void CountBlocks();

    // Whether `side` (Mine or Theirs) may play at (x, y): an empty cell from
    // which a line of the other side's pieces ends at one of its own. Any
    // code that is neither empty nor `side` counts as the other side's, as
    // in the move rule.
    [[nodiscard]] bool CanMove(int x, int y, std::uint8_t side = Mine) const;
    // Whether `side` has a legal move anywhere on the board.
    [[nodiscard]] bool HasMove(std::uint8_t side = Mine) const;

    // Board full or either side without pieces (on the counts), or neither
    // side with a legal move left (on the board).
    [[nodiscard]] bool GameOver() const;

    // The outcome of a finished game, from the counts.
    [[nodiscard]] Outcome GameResult() const;

    [[nodiscard]] std::uint8_t cell(int x, int y) const { return Map[at(x)][at(y)]; }
    void setCell(int x, int y, std::uint8_t code) { Map[at(x)][at(y)] = code; }

    [[nodiscard]] static bool onBoard(int x, int y)
    {
        return x >= 0 && x < BoardSize && y >= 0 && y < BoardSize;
    }

private:
    static std::size_t at(int i) { return static_cast<std::size_t>(i + 1); }
};

} // namespace zentavo
