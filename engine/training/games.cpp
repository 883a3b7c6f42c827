#include "engine/training/training.h"

#include "engine/bitboard.h"
#include "engine/engine.h"
#include "engine/perft.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

namespace zentavo::engine::training {

namespace {

// One game from the start: a few random moves to spread the openings, then
// both sides at a low level, whose chance varies the rest. Every position
// where somebody still has a move is kept, from the side to move.
void playGame(std::uint64_t seed, int level, std::vector<Sample> &out)
{
    std::mt19937_64 random(seed);
    Engine engine(level, seed);
    Position position = startPosition();
    const int openingMoves = static_cast<int>(random() % 16);
    bool passed = false;
    for (int ply = 0;; ++ply) {
        Bits moves = legalMoves(position);
        if (moves == 0) {
            if (passed)
                return;
            passed = true;
            out.push_back({position.mine, position.theirs, 0});
            position = {position.theirs, position.mine};
            continue;
        }
        passed = false;
        out.push_back({position.mine, position.theirs, 0});
        int square;
        if (ply < openingMoves) {
            const int n = count(moves);
            for (int skip = static_cast<int>(random() % static_cast<unsigned>(n)); skip > 0; --skip)
                moves &= moves - 1;
            square = firstSquare(moves);
        } else {
            square = *engine.chooseMove(position);
        }
        position = play(position, square);
    }
}

} // namespace

std::vector<Sample> playGames(int games, int level, std::uint64_t seed, int threads)
{
    std::vector<std::vector<Sample>> parts(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int g = t; g < games; g += threads)
                playGame(seed * std::uint64_t{1000003} + std::uint64_t(unsigned(g)), level,
                         parts[static_cast<std::size_t>(t)]);
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    std::vector<Sample> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    // The same position from two games teaches nothing twice.
    std::sort(all.begin(), all.end(), [](const Sample &a, const Sample &b) {
        return a.mine != b.mine ? a.mine < b.mine : a.theirs < b.theirs;
    });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const Sample &a, const Sample &b) {
                              return a.mine == b.mine && a.theirs == b.theirs;
                          }),
              all.end());
    return all;
}

} // namespace zentavo::engine::training
