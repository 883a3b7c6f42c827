#include "engine/engine.h"

#include "engine/bitboard.h"
#include "engine/evaluation.h"
#include "engine/levels.h"
#include "engine/search.h"

#include <algorithm>
#include <array>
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

namespace {

// The X- and C-squares beside each corner: playing one while the corner is
// empty often hands the corner over.
constexpr std::array<Bits, 4> CornerNeighbours{0x0000000000000302ULL, 0x000000000000c040ULL,
                                               0x0203000000000000ULL, 0x40c0000000000000ULL};
constexpr std::array<int, 4> CornerSquares{0, 7, 56, 63};

int beginnersMove(Bits mover, Bits opponent, Bits moves, std::mt19937_64 &random)
{
    const Bits empty = ~(mover | opponent);
    Bits baits = 0;
    for (std::size_t i = 0; i < CornerSquares.size(); ++i) {
        if (empty & bit(CornerSquares[i]))
            baits |= CornerNeighbours[i];
    }
    // Each move one ticket, a bait two.
    const int tickets = count(moves) + count(moves & baits);
    int ticket = static_cast<int>(random() % static_cast<std::uint64_t>(tickets));
    for (; moves; moves &= moves - 1) {
        const int square = firstSquare(moves);
        ticket -= (baits & bit(square)) ? 2 : 1;
        if (ticket < 0)
            return square;
    }
    return firstSquare(moves);
}

} // namespace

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
    if (settings.beginner)
        return beginnersMove(position.mine, position.theirs, moves, m_random);
    // Chance of less than a disc only breaks ties, and there is none in a
    // perfect endgame: search for the best move alone, which is much faster
    // than scoring every move.
    const int empties = 64 - std::popcount(position.mine | position.theirs);
    if (settings.noise == 0 || (settings.noise < DiscScale && empties <= settings.exactFrom)) {
        const SearchResult result = m_search->run(position.mine, position.theirs,
                                                  settings.limits());
        if (result.choices.size() > 1)
            return result.choices[m_random() % result.choices.size()];
        return result.move;
    }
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
