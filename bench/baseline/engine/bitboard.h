#pragma once

// The board as two 64-bit sets, one bit per square (square = row * 8 + column,
// bit 0 the top-left corner A1), and the two operations every search is made
// of: the legal moves of a side, and the discs a move turns.
//
// The legal moves are found for all squares at once, by shifting the mover's
// discs across runs of the opponent's in each of the eight directions (a
// parallel-prefix fill, as in Kogge and Stone's adder). The discs one move
// turns are found along the eight rays from its square: the first square of a
// ray that is not the opponent's brackets the run before it if it is the
// mover's.

#include <array>
#include <bit>
#include <cstdint>

// The searches count discs at every node, and a popcount instruction makes
// them twice as fast; the functions that count are built twice, with and
// without it, and the loader picks what the processor has.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZENTAVO_COUNTING [[gnu::target_clones("popcnt", "default")]]
#else
#define ZENTAVO_COUNTING
#endif

namespace zentavo::engine {

using Bits = std::uint64_t;

inline constexpr Bits NotColumnA = 0xfefefefefefefefeULL;
inline constexpr Bits NotColumnH = 0x7f7f7f7f7f7f7f7fULL;
// The inner six columns: the opponent's discs a horizontal or diagonal run may
// cross without wrapping round an edge.
inline constexpr Bits InnerColumns = 0x7e7e7e7e7e7e7e7eULL;

inline constexpr Bits Corners = 0x8100000000000081ULL;

[[nodiscard]] constexpr Bits bit(int square)
{
    return Bits{1} << square;
}
[[nodiscard]] constexpr int count(Bits b)
{
    return std::popcount(b);
}
[[nodiscard]] constexpr int firstSquare(Bits b)
{
    return std::countr_zero(b);
}

namespace detail {

// One step of S squares, towards higher squares when Up.
template <int S, bool Up>
[[nodiscard]] constexpr Bits step(Bits b)
{
    if constexpr (Up)
        return b << S;
    else
        return b >> S;
}

// The squares one step beyond the runs of `through` that start next to a disc
// of `from`, in one direction: at most six squares long, found in four steps,
// the last two of which double the reach along pairs of `through`.
template <int S, bool Up>
[[nodiscard]] constexpr Bits runEnds(Bits from, Bits through)
{
    Bits run = through & step<S, Up>(from);
    run |= through & step<S, Up>(run);
    const Bits pairs = through & step<S, Up>(through);
    run |= pairs & step<2 * S, Up>(run);
    run |= pairs & step<2 * S, Up>(run);
    return step<S, Up>(run);
}

} // namespace detail

// The squares where `mover` may play against `opponent`, one bit each.
[[nodiscard]] constexpr Bits movesOf(Bits mover, Bits opponent)
{
    using detail::runEnds;
    const Bits inner = opponent & InnerColumns;
    const Bits moves = runEnds<1, true>(mover, inner) | runEnds<1, false>(mover, inner)
                       | runEnds<8, true>(mover, opponent) | runEnds<8, false>(mover, opponent)
                       | runEnds<7, true>(mover, inner) | runEnds<7, false>(mover, inner)
                       | runEnds<9, true>(mover, inner) | runEnds<9, false>(mover, inner);
    return moves & ~(mover | opponent);
}

// The squares next to any disc of `discs` (discs themselves included when
// next to another).
[[nodiscard]] constexpr Bits neighbours(Bits discs)
{
    const Bits sides = ((discs << 1) & NotColumnA) | ((discs >> 1) & NotColumnH);
    const Bits row = discs | sides;
    return sides | (row << 8) | (row >> 8);
}

namespace detail {

struct Ray {
    int dx;
    int dy;
};

// Towards higher squares first (east, south-west, south, south-east), then
// their opposites.
inline constexpr std::array<Ray, 8> Rays{{
    {1, 0},
    {-1, 1},
    {0, 1},
    {1, 1},
    {-1, 0},
    {1, -1},
    {0, -1},
    {-1, -1},
}};

// The squares beyond each square in each direction, up to the edge.
constexpr std::array<std::array<Bits, 8>, 64> makeRays()
{
    std::array<std::array<Bits, 8>, 64> rays{};
    for (int square = 0; square < 64; ++square) {
        for (std::size_t d = 0; d < Rays.size(); ++d) {
            int x = square % 8 + Rays[d].dx;
            int y = square / 8 + Rays[d].dy;
            Bits ray = 0;
            for (; x >= 0 && x < 8 && y >= 0 && y < 8; x += Rays[d].dx, y += Rays[d].dy)
                ray |= bit(y * 8 + x);
            rays[static_cast<std::size_t>(square)][d] = ray;
        }
    }
    return rays;
}

inline constexpr auto RayMasks = makeRays();

} // namespace detail

// The opponent's discs that `mover` turns by playing `square` (empty; none
// when the move is not legal).
[[nodiscard]] inline Bits flipsOf(Bits mover, Bits opponent, int square)
{
    const auto &rays = detail::RayMasks[static_cast<std::size_t>(square)];
    Bits flips = 0;
    for (std::size_t d = 0; d < 4; ++d) {
        // Towards higher squares the nearest square of a ray is its lowest bit.
        const Bits stops = rays[d] & ~opponent;
        const Bits first = stops & (~stops + 1);
        if (first & mover)
            flips |= (first - 1) & rays[d];
    }
    for (std::size_t d = 4; d < 8; ++d) {
        // Towards lower squares it is the highest bit.
        const Bits stops = rays[d] & ~opponent;
        if (stops == 0)
            continue;
        const Bits first = Bits{1} << (63 - std::countl_zero(stops));
        if (first & mover)
            flips |= rays[d] & ~((first << 1) - 1);
    }
    return flips;
}

// The final margin of a finished game for `mover`: the empty squares go to
// the winner, as the usual scoring counts them.
[[nodiscard]] constexpr int finalMargin(Bits mover, Bits opponent)
{
    const int mine = count(mover);
    const int theirs = count(opponent);
    const int empty = 64 - mine - theirs;
    if (mine > theirs)
        return mine - theirs + empty;
    if (mine < theirs)
        return mine - theirs - empty;
    return 0;
}

} // namespace zentavo::engine
