#pragma once

// Fitting the evaluation's pattern weights to positions from the engine's own
// games: the positions, their scores, and the fit.

#include "engine/bitboard.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zentavo::engine::training {

// A position from the side to move, and what it is worth to that side in
// hundredths of a disc once scored.
struct Sample {
    Bits mine;
    Bits theirs;
    std::int32_t score;
};

// The positions of `games` games played by the engine at `level` after a few
// random opening moves, each position once.
[[nodiscard]] std::vector<Sample> playGames(int games, int level, std::uint64_t seed, int threads);

struct FitSettings {
    // Positions scored for each set of weights, at most.
    std::size_t perSet = 150000;
    // Scored exactly from this many empty squares.
    int exactFrom = 15;
    // The shallowest search that scores the other positions.
    int minDepth = 3;
    int epochs = 150;
    // A pattern seen in fewer positions of a set keeps its weight from the
    // set fitted before (zero in the first).
    int fewestSeen = 40;
    int threads = 2;
    std::uint64_t seed = 1;
};

// Scores the positions and fits the weights of every set to them, from the
// end of the game back to its start; the weights as engine/weights.bin keeps
// them.
[[nodiscard]] std::vector<std::int16_t> fitWeights(std::vector<Sample> samples,
                                                   const FitSettings &settings);

[[nodiscard]] bool writeSamples(const std::string &path, const std::vector<Sample> &samples);
[[nodiscard]] bool readSamples(const std::string &path, std::vector<Sample> &samples);

} // namespace zentavo::engine::training
