#pragma once

// The search behind every level: principal variation search (negascout) with
// iterative deepening and a transposition table before the end of the game is
// in sight, pruned by ProbCut at the strongest level, an exact solver once the
// end is in sight, and a time budget over both.

#include "engine/bitboard.h"
#include "engine/transposition.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace zentavo::engine {

struct SearchLimits {
    // The deepest iteration, in moves.
    int depth = 60;
    // Solve to the end of the game exactly from this many empty squares.
    int exactFrom = 0;
    // From this many (and above exactFrom), find by the solver whether the
    // game can be won or drawn, and play so when it can.
    int decideFrom = 0;
    // The time for one move; zero for none. No new iteration starts after
    // half of it, and every search stops when it runs out.
    std::chrono::microseconds budget{0};
    // Moves whose midgame score is within this many hundredths of a disc of
    // the best are all named in the result's choices.
    int spread = 0;
    // Prune by ProbCut: faster and deeper, at a small risk of missing the
    // best move. The scores of a selective search are estimates of the
    // full-width ones.
    bool selective = false;
};

struct SearchResult {
    // The square to play; -1 when the side to move must pass.
    int move = -1;
    // The score of that move in hundredths of a disc (DiscScale): an estimate,
    // or the exact final margin when `exact`.
    int score = 0;
    bool exact = false;
    // The deepest midgame iteration completed.
    int depth = 0;
    std::uint64_t nodes = 0;
    // The moves as good as `move` within the limits' spread, `move` among
    // them, at the last depth completed (only `move` after an exact solve).
    std::vector<int> choices;
};

// The score of each legal move at one depth, for choices that add chance.
struct MoveScore {
    int move;
    int score;
};

class Search {
public:
    explicit Search(std::size_t tableBytes = std::size_t{4} << 20);

    // The best move within the limits.
    [[nodiscard]] SearchResult run(Bits mover, Bits opponent, const SearchLimits &limits);

    // Every legal move with its score at `depth` (exact when the game's end
    // lies within reach of exactFrom), each searched with a full window.
    [[nodiscard]] std::vector<MoveScore> scoreMoves(Bits mover, Bits opponent, int depth,
                                                    int exactFrom);

    // The exact final margin in discs with perfect play from here, and the
    // move that reaches it (-1: pass or game over), with no time limit.
    [[nodiscard]] SearchResult solve(Bits mover, Bits opponent);

    [[nodiscard]] std::uint64_t nodes() const { return m_nodes; }

private:
    struct RootMove {
        int square;
        int score;
        // The score is exact, not only a bound.
        bool exact = false;
    };

    void start(const SearchLimits &limits);
    [[nodiscard]] bool outOfTime();
    [[nodiscard]] bool pastHalfTime() const;

    // Midgame: scores in hundredths of a disc.
    int rootSearch(Bits mover, Bits opponent, int depth, std::vector<RootMove> &moves,
                   bool &complete);
    ZENTAVO_COUNTING int pvs(Bits mover, Bits opponent, int depth, int alpha, int beta,
                             bool passed);

    // Endgame: scores in discs.
    // The exact score by windows round `guess`, the best move first in moves
    // (`complete`); out of time, `estimated` when selective solves led it and
    // finished, with their score and their move first.
    int rootSolve(Bits mover, Bits opponent, std::vector<RootMove> &moves, int guess,
                  bool &complete, bool &estimated);
    // The score by windows round `guess`, in at most `passes` of them.
    int converge(Bits mover, Bits opponent, std::vector<RootMove> &moves, int guess, int passes,
                 bool &complete);
    // The score within (alpha, beta), failing soft.
    int rootWindow(Bits mover, Bits opponent, std::vector<RootMove> &moves, int alpha, int beta);
    ZENTAVO_COUNTING int solveNode(Bits mover, Bits opponent, int alpha, int beta, bool passed);
    ZENTAVO_COUNTING int solveSmall(Bits mover, Bits opponent, int alpha, int beta, bool passed,
                                    int empties);
    // At most the score the opponent's stable discs leave the mover; 64 when
    // not worth counting.
    [[nodiscard]] int stableBound(Bits mover, Bits opponent, int alpha) const;
    ZENTAVO_COUNTING int solveShallow(Bits mover, Bits opponent, int alpha, int beta, bool passed,
                                      int empties);
    // Three and two empty squares, the two given in the order of their squares.
    ZENTAVO_COUNTING int solveThree(Bits mover, Bits opponent, int alpha, int beta, bool passed);
    ZENTAVO_COUNTING int solveTwo(Bits mover, Bits opponent, int alpha, int beta, bool passed,
                                  int first, int second);
    ZENTAVO_COUNTING int solveLast(Bits mover, Bits opponent);

    // The legal moves in the order to try them, best guess first (deep in
    // the tree by short searches of each, hence not const).
    ZENTAVO_COUNTING int orderMoves(Bits mover, Bits opponent, Bits moves, int depth, int hashMove,
                                    std::array<int, 64> &order);
    // With none when a reply's entry in the table already proves the score
    // at least beta: `cutoff` is that score.
    ZENTAVO_COUNTING int orderEndgame(Bits mover, Bits opponent, Bits moves, int hashMove, int beta,
                                      std::array<int, 64> &order, int &cutoff);

    TranspositionTable m_table;
    std::array<int, 64> m_history{};
    std::uint64_t m_nodes = 0;
    std::uint64_t m_nextCheck = 0;
    int m_spread = 0;
    bool m_selective = false;
    // The solver's selectivity: 0 exact, else how many hundredths of sigma
    // beyond the window its ProbCut asks; and the depth its entries in the
    // table carry (an exact solve's is Solved, a selective one's less).
    int m_endCut = 0;
    int m_endTag = TranspositionTable::Solved;
    bool m_stopped = false;
    bool m_timed = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::microseconds m_budget{0};
};

} // namespace zentavo::engine
