#pragma once

// What a position is worth to the side to move before the game's end can be
// seen, in hundredths of a disc: the weights of the patterns on the board
// (edges, corners, lines, diagonals), of each side's number of moves and of
// having the move, from the set for this stage of the game.

#include "engine/bitboard.h"

namespace zentavo::engine {

// One disc of final margin in the units of every score: an exact result of
// +3 discs scores 300, on the same scale as the evaluation's estimates.
inline constexpr int DiscScale = 100;

// The estimate for `mover`, to play against `opponent`. Its magnitude stays
// below a 60-disc win, so that a proven result always outranks a guess.
[[nodiscard]] int evaluate(Bits mover, Bits opponent);

} // namespace zentavo::engine
