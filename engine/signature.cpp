#include "engine/signature.h"

#include "engine/bitboard.h"
#include "engine/engine.h"
#include "engine/search.h"

#include <random>

namespace zentavo::engine {
namespace {

// The position after `plies` random moves from the start, each chosen by the
// generator's raw output (the same on every standard library).
Position randomGame(std::uint64_t seed, int plies)
{
    std::mt19937_64 random(seed);
    Bits mover = bit(4 * 8 + 3) | bit(3 * 8 + 4);
    Bits opponent = bit(3 * 8 + 3) | bit(4 * 8 + 4);
    for (int ply = 0; ply < plies; ++ply) {
        Bits moves = movesOf(mover, opponent);
        if (moves == 0) {
            std::swap(mover, opponent);
            moves = movesOf(mover, opponent);
            if (moves == 0)
                break;
        }
        for (auto skip = random() % static_cast<std::uint64_t>(count(moves)); skip > 0; --skip)
            moves &= moves - 1;
        const int square = firstSquare(moves);
        const Bits flips = flipsOf(mover, opponent, square);
        const Bits next = opponent & ~flips;
        opponent = mover | flips | bit(square);
        mover = next;
    }
    return {mover, opponent};
}

} // namespace

std::uint64_t searchSignature()
{
    std::uint64_t nodes = 0;
    // Midgame: iterative deepening to depth 6 from positions of 10 to 38
    // plies, each in a search of its own.
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const Position position = randomGame(seed, 6 + 4 * static_cast<int>(seed));
        Search search(std::size_t{1} << 20);
        SearchLimits limits;
        limits.depth = 6;
        nodes += search.run(position.mine, position.theirs, limits).nodes;
    }
    // Selective: the strongest level's pruning, to depth 9.
    for (std::uint64_t seed = 21; seed <= 24; ++seed) {
        const Position position = randomGame(seed, 14 + 4 * static_cast<int>(seed - 21));
        Search search(std::size_t{1} << 20);
        SearchLimits limits;
        limits.depth = 9;
        limits.selective = true;
        nodes += search.run(position.mine, position.theirs, limits).nodes;
    }
    // Endgame: exact solves from 16 and 17 empty squares.
    for (std::uint64_t seed = 11; seed <= 14; ++seed) {
        const Position position = randomGame(seed, seed % 2 ? 44 : 43);
        Search search(std::size_t{1} << 20);
        nodes += search.solve(position.mine, position.theirs).nodes;
    }
    // And from 19 and 20, where selective solves lead the exact one and the
    // solver orders its moves by midgame searches.
    for (std::uint64_t seed = 15; seed <= 16; ++seed) {
        const Position position = randomGame(seed, seed % 2 ? 41 : 40);
        Search search(std::size_t{1} << 20);
        nodes += search.solve(position.mine, position.theirs).nodes;
    }
    return nodes;
}

} // namespace zentavo::engine
