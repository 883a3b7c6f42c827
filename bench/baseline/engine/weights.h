#pragma once

// The evaluation's weights: one set for each stage of the game, fitted to the
// engine's own games by engine/training and built into the program from
// engine/weights.bin.
//
// The file: "ZTW1", the number of sets and of weights in each (two 32-bit
// little-endian numbers), then the weights of the first set, and of each
// later set their differences from the set before: every number
// zigzag-coded with a variable length, where a 0 is followed by how many
// zeros it stands for.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zentavo::engine {

// Sets of weights by the number of empty squares: 1-5, 6-10, ..., 56-60.
inline constexpr int WeightSets = 12;
[[nodiscard]] constexpr int weightSetOf(int empties)
{
    return empties <= 1 ? 0 : (empties >= 60 ? WeightSets - 1 : (empties - 1) / 5);
}

// The weights of the set for this many empty squares, in hundredths of a disc.
[[nodiscard]] const std::int16_t *weightSet(int empties);

// The file's weights, or nothing when it is not one (wrong header, sizes or
// length).
[[nodiscard]] std::vector<std::int16_t> decodeWeights(std::span<const std::uint8_t> file, int sets,
                                                      int perSet);
[[nodiscard]] std::vector<std::uint8_t> encodeWeights(const std::vector<std::int16_t> &weights,
                                                      int sets, int perSet);

} // namespace zentavo::engine
