#include "engine/engine.h"

#include "engine/bitboard.h"
#include "engine/evaluation.h"
#include "engine/levels.h"
#include "engine/search.h"

#include <algorithm>
#include <bit>
#include <random>

namespace zentavo::engine {

std::uint64_t legalMoves(const Position &position)
{
    return movesOf(position.mine, position.theirs);
}

Position play(const Position &position, int square)
{
    const Bits flips = flipsOf(position.mine, position.theirs, square);
    return {position.theirs & ~flips, position.mine | flips | bit(square)};
}

Engine::Engine(int level, std::uint64_t seed)
    : m_level(std::clamp(level, MinLevel, MaxLevel))
    , m_seed(seed)
    , m_random(seed)
    , m_search(std::make_unique<Search>())
{}

Engine::~Engine() = default;

std::optional<int> Engine::chooseMove(const Position &position)
{
    const Bits moves = legalMoves(position);
    if (moves == 0)
        return std::nullopt;
    const LevelSettings &settings = levelSettings(m_level);
    // Chance of less than a disc only breaks ties, and there is none in a
    // perfect endgame: search for the best move alone, which is much faster
    // than scoring every move.
    const int empties = 64 - std::popcount(position.mine | position.theirs);
    if (settings.noise == 0 || (settings.noise < DiscScale && empties <= settings.exactFrom))
        return m_search->run(position.mine, position.theirs, settings.limits()).move;
    // The weaker levels score every move and choose the best after adding a
    // little chance to each score: the closer two moves, the likelier a slip.
    const auto scores = m_search->scoreMoves(position.mine, position.theirs, settings.depth,
                                             settings.exactFrom);
    std::uniform_int_distribution<int> noise(0, settings.noise);
    int best = scores.front().move;
    int bestScore = 0;
    bool first = true;
    for (const MoveScore &scored : scores) {
        const int score = scored.score + noise(m_random);
        if (first || score > bestScore) {
            best = scored.move;
            bestScore = score;
            first = false;
        }
    }
    return best;
}

} // namespace zentavo::engine
