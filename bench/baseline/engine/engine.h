#pragma once

// The computer's engine: chooses a move for the side to move. Plain C++, no
// Qt, no state shared between calls but what an Engine object holds.
//
// Squares are numbered 0..63 as square = row * 8 + column, with column 0..7
// the board's columns A..H from the left and row 0..7 its rows 1..8 from the
// top, as this copy's Map shows them (Map cell (x, y) is square y * 8 + x).

#include <cstdint>
#include <memory>
#include <optional>
#include <random>

namespace zentavo::engine {

// A position from the side to move: its discs and its opponent's.
struct Position {
    std::uint64_t mine = 0;
    std::uint64_t theirs = 0;
};

class Search;

inline constexpr int MinLevel = 1;
inline constexpr int MaxLevel = 5;

// The legal moves of the side to move, one bit per square.
[[nodiscard]] std::uint64_t legalMoves(const Position &position);

// The position after the side to move plays square (which must be legal),
// seen from the other side, which moves next.
[[nodiscard]] Position play(const Position &position, int square);

// One computer player at one level. Levels below the strongest put some
// chance in their choice; the seed makes a game repeatable.
class Engine {
public:
    explicit Engine(int level = MaxLevel, std::uint64_t seed = 0);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    [[nodiscard]] int level() const { return m_level; }

    // The square to play, or nothing when the side to move has no legal move.
    [[nodiscard]] std::optional<int> chooseMove(const Position &position);

private:
    int m_level;
    std::uint64_t m_seed;
    std::mt19937_64 m_random;
    std::unique_ptr<Search> m_search;
};

} // namespace zentavo::engine
