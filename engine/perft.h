#pragma once

// Counting the leaves of the game tree to a depth (perft), the usual check of
// a move generator against published counts.

#include "engine/engine.h"

#include <cstdint>

namespace zentavo::engine {

// How perft counts a pass and a game that ends before the depth.
enum class PassRule {
    // A pass is a move (it takes one ply), and a finished game is one leaf
    // wherever it ends: the convention of the published counts.
    PassIsMove,
    // A pass takes no ply, and a game finished early is no leaf.
    PassIsFree,
};

// The start position, Black (the side to move) on D5 and E4.
[[nodiscard]] Position startPosition();

// The leaves of the tree `depth` plies below the position.
[[nodiscard]] std::uint64_t perft(const Position &position, int depth,
                                  PassRule rule = PassRule::PassIsMove);

} // namespace zentavo::engine
