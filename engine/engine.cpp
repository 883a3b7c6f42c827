#include "engine/engine.h"

#include <algorithm>
#include <bit>

namespace zentavo::engine {
namespace {

// The eight directions as shifts of the 64-bit board, with the mask that keeps
// a shift from wrapping round an edge.
constexpr std::uint64_t NotColumnA = 0xfefefefefefefefeULL;
constexpr std::uint64_t NotColumnH = 0x7f7f7f7f7f7f7f7fULL;

std::uint64_t shift(std::uint64_t b, int dir)
{
    switch (dir) {
    case 0: return (b << 1) & NotColumnA;
    case 1: return (b >> 1) & NotColumnH;
    case 2: return b << 8;
    case 3: return b >> 8;
    case 4: return (b << 9) & NotColumnA;
    case 5: return (b << 7) & NotColumnH;
    case 6: return (b >> 7) & NotColumnA;
    default: return (b >> 9) & NotColumnH;
    }
}

} // namespace

std::uint64_t legalMoves(const Position &position)
{
    const std::uint64_t empty = ~(position.mine | position.theirs);
    std::uint64_t moves = 0;
    for (int dir = 0; dir < 8; ++dir) {
        std::uint64_t run = shift(position.mine, dir) & position.theirs;
        for (int i = 0; i < 5; ++i)
            run |= shift(run, dir) & position.theirs;
        moves |= shift(run, dir) & empty;
    }
    return moves;
}

Position play(const Position &position, int square)
{
    const std::uint64_t placed = std::uint64_t{1} << square;
    std::uint64_t flipped = 0;
    for (int dir = 0; dir < 8; ++dir) {
        std::uint64_t run = 0;
        std::uint64_t next = shift(placed, dir);
        while (next & position.theirs) {
            run |= next;
            next = shift(next, dir);
        }
        if (next & position.mine)
            flipped |= run;
    }
    return {position.theirs & ~flipped, position.mine | placed | flipped};
}

Engine::Engine(int level, std::uint64_t seed)
    : m_level(std::clamp(level, MinLevel, MaxLevel)), m_seed(seed)
{
}

Engine::~Engine() = default;

std::optional<int> Engine::chooseMove(const Position &position)
{
    // Until the search is in place: the move that leaves the opponent the
    // fewest replies.
    std::uint64_t moves = legalMoves(position);
    if (moves == 0)
        return std::nullopt;
    int best = -1;
    int bestReplies = 65;
    for (; moves != 0; moves &= moves - 1) {
        const int square = std::countr_zero(moves);
        const int replies = std::popcount(legalMoves(play(position, square)));
        if (replies < bestReplies) {
            best = square;
            bestReplies = replies;
        }
    }
    return best;
}

} // namespace zentavo::engine
