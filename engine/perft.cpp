#include "engine/perft.h"

#include "engine/bitboard.h"

namespace zentavo::engine {
namespace {

ZENTAVO_COUNTING std::uint64_t leaves(Bits mover, Bits opponent, int depth, bool passed,
                                      PassRule rule)
{
    if (depth <= 0)
        return 1;
    const Bits moves = movesOf(mover, opponent);
    if (moves == 0) {
        // Neither side can move: the game is over.
        if (passed)
            return rule == PassRule::PassIsMove ? 1 : 0;
        const int below = rule == PassRule::PassIsMove ? depth - 1 : depth;
        return leaves(opponent, mover, below, true, rule);
    }
    if (depth == 1)
        return static_cast<std::uint64_t>(count(moves));
    std::uint64_t total = 0;
    if (depth == 2) {
        // The last two plies in place: each move's replies are its leaves.
        for (Bits rest = moves; rest; rest &= rest - 1) {
            const int square = firstSquare(rest);
            const Bits flips = flipsOf(mover, opponent, square);
            const Bits next = opponent & ~flips;
            const Bits after = mover | flips | bit(square);
            if (const Bits replies = movesOf(next, after))
                total += static_cast<std::uint64_t>(count(replies));
            else if (rule == PassRule::PassIsMove)
                total += 1; // the pass, or the end of the game, is the leaf
            else
                total += static_cast<std::uint64_t>(count(movesOf(after, next)));
        }
        return total;
    }
    for (Bits rest = moves; rest; rest &= rest - 1) {
        const int square = firstSquare(rest);
        const Bits flips = flipsOf(mover, opponent, square);
        total += leaves(opponent & ~flips, mover | flips | bit(square), depth - 1, false, rule);
    }
    return total;
}

} // namespace

Position startPosition()
{
    // D4 and E5 White's, D5 and E4 Black's; square = row * 8 + column.
    return {bit(4 * 8 + 3) | bit(3 * 8 + 4), bit(3 * 8 + 3) | bit(4 * 8 + 4)};
}

std::uint64_t perft(const Position &position, int depth, PassRule rule)
{
    return leaves(position.mine, position.theirs, depth, false, rule);
}

} // namespace zentavo::engine
