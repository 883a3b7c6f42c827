#pragma once

// The patterns the evaluation weighs: lines and corner blocks of squares,
// each read as one number in base 3 (0 empty, 1 the mover's, 2 the
// opponent's), at every place the board's symmetries put it. A pattern's
// weights are shared by all its places, so that a corner is worth the same
// in each corner.

#include "engine/bitboard.h"

#include <array>
#include <cstdint>

namespace zentavo::engine::patterns {

enum Kind : int {
    Edge,      // an edge and the two X-squares beside it (10 squares)
    Corner,    // the 3x3 block in a corner
    Line2,     // the second row from an edge (8)
    Line3,     // the third (8)
    Line4,     // the fourth (8)
    Diagonal8, // the long diagonals (8)
    Diagonal7,
    Diagonal6,
    Diagonal5,
    Diagonal4,
    KindCount
};

inline constexpr std::array<int, KindCount> Squares{10, 9, 8, 8, 8, 8, 7, 6, 5, 4};

[[nodiscard]] constexpr int power3(int n)
{
    return n == 0 ? 1 : 3 * power3(n - 1);
}

// Where each kind's weights start in one set of weights, and how many there
// are of them all.
inline constexpr std::array<int, KindCount + 1> Offsets = [] {
    std::array<int, KindCount + 1> offsets{};
    for (std::size_t kind = 0; kind < KindCount; ++kind)
        offsets[kind + 1] = offsets[kind] + power3(Squares[kind]);
    return offsets;
}();
inline constexpr int PatternWeights = Offsets[KindCount];

// After the patterns: a constant for the side to move, and the weights of
// each side's number of legal moves.
inline constexpr int Tempo = PatternWeights;
inline constexpr int MyMobility = PatternWeights + 1;
inline constexpr int TheirMobility = PatternWeights + 2;
inline constexpr int WeightsPerSet = PatternWeights + 3;

// The places of the patterns on the board: four of each line from an edge
// (the edges and rows 2 to 4 from each), four corners, two long diagonals
// and four of each shorter one.
inline constexpr int Places = 4 * 4 + 4 + 2 + 4 * 4;

// The kind of the pattern at each place, in the order `indices` fills them.
inline constexpr std::array<Kind, Places> PlaceKinds = [] {
    std::array<Kind, Places> kinds{};
    int i = 0;
    for (int side = 0; side < 4; ++side) {
        for (const Kind kind : {Edge, Line2, Line3, Line4})
            kinds[static_cast<std::size_t>(i++)] = kind;
    }
    for (int corner = 0; corner < 4; ++corner)
        kinds[static_cast<std::size_t>(i++)] = Corner;
    for (int half = 0; half < 2; ++half) {
        kinds[static_cast<std::size_t>(i++)] = Diagonal8;
        for (const Kind kind : {Diagonal7, Diagonal7, Diagonal6, Diagonal6, Diagonal5, Diagonal5,
                                Diagonal4, Diagonal4})
            kinds[static_cast<std::size_t>(i++)] = kind;
    }
    return kinds;
}();

// The weights to add up for a position from the mover's side: for each place,
// the offset of its kind plus its pattern's number.
[[nodiscard]] std::array<std::uint32_t, Places> indices(Bits mover, Bits opponent);

// The board's symmetries.
[[nodiscard]] Bits mirrored(Bits b);   // columns A..H become H..A
[[nodiscard]] Bits flipped(Bits b);    // rows 1..8 become 8..1
[[nodiscard]] Bits transposed(Bits b); // square (row, column) becomes (column, row)

// The number a pattern of `kind` has when read from its other end (its mirror
// image through the line that halves it): both are worth the same.
[[nodiscard]] int mirrorIndex(Kind kind, int index);

} // namespace zentavo::engine::patterns
