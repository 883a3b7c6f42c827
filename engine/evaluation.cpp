#include "engine/evaluation.h"

#include <algorithm>

namespace zentavo::engine {
namespace {

constexpr Bits TopEdge = 0x00000000000000ffULL;
constexpr Bits BottomEdge = 0xff00000000000000ULL;
constexpr Bits LeftEdge = 0x0101010101010101ULL;
constexpr Bits RightEdge = 0x8080808080808080ULL;

// For each corner: itself, its diagonal neighbour (the X-square) and its two
// neighbours along the edges (the C-squares). A disc on an X- or C-square
// hands the opponent the corner as long as the corner is empty.
struct CornerRegion {
    int corner;
    int xSquare;
    Bits cSquares;
    // The steps along its two edges, away from the corner.
    int along[2];
};

constexpr CornerRegion Regions[4] = {
    {0, 9, bit(1) | bit(8), {1, 8}},
    {7, 14, bit(6) | bit(15), {-1, 8}},
    {56, 49, bit(57) | bit(48), {1, -8}},
    {63, 54, bit(62) | bit(55), {-1, -8}},
};

// The weights of each feature at the start of a game (60 empty squares) and
// at its end, in hundredths of a disc; the evaluation slides between the two.
struct Weights {
    int mobility;
    int potentialMobility;
    int corner;
    int xSquare;
    int cSquare;
    int stableEdge;
    int disc;
    int parity;
};

constexpr Weights Opening{90, 30, 900, 450, 160, 120, -6, 0};
constexpr Weights Ending{70, 10, 700, 250, 80, 140, 12, 150};

int blend(int opening, int ending, int empties)
{
    return (opening * empties + ending * (60 - empties)) / 60;
}

} // namespace

Bits stableEdges(Bits mover, Bits opponent)
{
    const Bits occupied = mover | opponent;
    Bits stable = 0;
    for (const Bits edge : {TopEdge, BottomEdge, LeftEdge, RightEdge}) {
        if ((occupied & edge) == edge)
            stable |= mover & edge;
    }
    for (const CornerRegion &region : Regions) {
        if (!(mover & bit(region.corner)))
            continue;
        for (const int along : region.along) {
            int square = region.corner;
            for (int i = 0; i < 8 && (mover & bit(square)); ++i, square += along)
                stable |= bit(square);
        }
    }
    return stable;
}

ZENTAVO_COUNTING int evaluate(Bits mover, Bits opponent)
{
    const Bits empty = ~(mover | opponent);
    const int empties = count(empty);
    const auto weight = [empties](int Weights::*feature) {
        return blend(Opening.*feature, Ending.*feature, empties);
    };

    const int mobility = count(movesOf(mover, opponent)) - count(movesOf(opponent, mover));
    // Empty squares next to the opponent's discs are where the mover's future
    // moves lie; its own discs next to empty squares give the opponent moves.
    const int potential = count(neighbours(opponent) & empty) - count(neighbours(mover) & empty);

    int corners = 0;
    int xSquares = 0;
    int cSquares = 0;
    for (const CornerRegion &region : Regions) {
        const Bits corner = bit(region.corner);
        if (corner & mover) {
            ++corners;
        } else if (corner & opponent) {
            --corners;
        } else {
            const Bits x = bit(region.xSquare);
            xSquares += count(opponent & x) - count(mover & x);
            cSquares += count(opponent & region.cSquares) - count(mover & region.cSquares);
        }
    }
    const int stable = count(stableEdges(mover, opponent)) - count(stableEdges(opponent, mover));
    const int discs = count(mover) - count(opponent);
    // With an odd number of empty squares the side to move expects the last
    // move, if the regions split evenly.
    const int parity = (empties & 1) ? 1 : -1;

    const int score = weight(&Weights::mobility) * mobility
                      + weight(&Weights::potentialMobility) * potential
                      + weight(&Weights::corner) * corners + weight(&Weights::xSquare) * xSquares
                      + weight(&Weights::cSquare) * cSquares + weight(&Weights::stableEdge) * stable
                      + weight(&Weights::disc) * discs + weight(&Weights::parity) * parity;
    constexpr int Limit = 60 * DiscScale - 1;
    return std::clamp(score, -Limit, Limit);
}

} // namespace zentavo::engine
