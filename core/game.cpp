#include "core/game.h"

namespace zentavo {

namespace {

struct Step {
    int dx;
    int dy;
};

// Right, left, down, up, then the four diagonals. The eight rays from a cell
// share no cell, so the order does not change the result; it is kept fixed
// all the same.
constexpr std::array<Step, 8> Directions{{
    {+1, 0},
    {-1, 0},
    {0, +1},
    {0, -1},
    {+1, +1},
    {-1, +1},
    {+1, -1},
    {-1, -1},
}};

} // namespace

void Game::ClearMap()
{
    for (auto &column : Map)
        column.fill(Empty);
}

void Game::SetupGame(Role role)
{
    ClearMap();
    const bool host = role == Role::Host;
    const std::uint8_t first = host ? Mine : Theirs;
    const std::uint8_t second = host ? Theirs : Mine;
    setCell(3, 3, first);
    setCell(4, 4, first);
    setCell(4, 3, second);
    setCell(3, 4, second);
    YourBlocks = 2;
    EnemyBlocks = 2;
    YourTurn = host;
    GameStarted = true;
}

bool Game::TryMove(int x, int y)
{
    if (!onBoard(x, y) || cell(x, y) != Empty)
        return false;

    bool captured = false;
    for (const auto [dx, dy] : Directions) {
        int cx = x + dx;
        int cy = y + dy;
        // Anything that is neither empty nor ours is walked over and turned,
        // codes a foreign peer may have put there included.
        while (onBoard(cx, cy) && cell(cx, cy) != Empty && cell(cx, cy) != Mine) {
            cx += dx;
            cy += dy;
        }
        const bool bracketed = onBoard(cx, cy) && cell(cx, cy) == Mine
                               && (cx != x + dx || cy != y + dy);
        if (!bracketed)
            continue;
        for (int tx = x + dx, ty = y + dy; tx != cx || ty != cy; tx += dx, ty += dy)
            setCell(tx, ty, Mine);
        captured = true;
    }
    if (captured)
        setCell(x, y, Mine);
    return captured;
}

bool Game::CanMove(int x, int y, std::uint8_t side) const
{
    if (!onBoard(x, y) || cell(x, y) != Empty)
        return false;
    for (const auto [dx, dy] : Directions) {
        int cx = x + dx;
        int cy = y + dy;
        while (onBoard(cx, cy) && cell(cx, cy) != Empty && cell(cx, cy) != side) {
            cx += dx;
            cy += dy;
        }
        if (onBoard(cx, cy) && cell(cx, cy) == side && (cx != x + dx || cy != y + dy))
            return true;
    }
    return false;
}

bool Game::HasMove(std::uint8_t side) const
{
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            if (CanMove(x, y, side))
                return true;
        }
    }
    return false;
}

void Game::CountBlocks()
{
    YourBlocks = 0;
    EnemyBlocks = 0;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            if (cell(x, y) == Mine)
                ++YourBlocks;
            else if (cell(x, y) == Theirs)
                ++EnemyBlocks;
        }
    }
}

bool Game::GameOver() const
{
    if (YourBlocks + EnemyBlocks == BoardSize * BoardSize || EnemyBlocks == 0 || YourBlocks == 0)
        return true;
    // A position where neither side can move is finished as well: passing
    // back and forth would go on for ever.
    return !HasMove(Mine) && !HasMove(Theirs);
}

Outcome Game::GameResult() const
{
    if (YourBlocks > EnemyBlocks)
        return Outcome::Win;
    if (YourBlocks < EnemyBlocks)
        return Outcome::Loss;
    return Outcome::Draw;
}

} // namespace zentavo
