#include "engine/patterns.h"

namespace zentavo::engine::patterns {
namespace {

// The number in base 3 of up to eight squares, from the bits of each side:
// the mover's count 1, the opponent's 2.
constexpr std::array<std::uint16_t, 256> Base3 = [] {
    std::array<std::uint16_t, 256> table{};
    for (int bits = 0; bits < 256; ++bits) {
        int value = 0;
        for (int i = 7; i >= 0; --i)
            value = value * 3 + ((bits >> i) & 1);
        table[static_cast<std::size_t>(bits)] = static_cast<std::uint16_t>(value);
    }
    return table;
}();

constexpr std::uint32_t read(unsigned mine, unsigned theirs)
{
    return std::uint32_t{Base3[mine]} + 2u * Base3[theirs];
}

constexpr std::uint32_t square(Bits mine, Bits theirs, int s)
{
    return static_cast<std::uint32_t>(((mine >> s) & 1) + 2 * ((theirs >> s) & 1));
}

constexpr unsigned row(Bits b, int r)
{
    return static_cast<unsigned>((b >> (8 * r)) & 0xff);
}

// The squares of a diagonal, gathered into one byte by their columns: each
// lies in a column of its own, so the copies the product adds up never meet.
constexpr unsigned gather(Bits b, Bits diagonal)
{
    return static_cast<unsigned>(((b & diagonal) * 0x0101010101010101ULL) >> 56);
}

struct Diagonal {
    Bits mask;
    int shift; // to its first column
};

// From A1 to H8, then the shorter ones beside it, above and below.
constexpr Diagonal Diagonals[9] = {
    {0x8040201008040201ULL, 0}, {0x0080402010080402ULL, 1}, {0x4020100804020100ULL, 0},
    {0x0000804020100804ULL, 2}, {0x2010080402010000ULL, 0}, {0x0000008040201008ULL, 3},
    {0x1008040201000000ULL, 0}, {0x0000000080402010ULL, 4}, {0x0804020100000000ULL, 0},
};

} // namespace

Bits mirrored(Bits b)
{
    b = ((b >> 1) & 0x5555555555555555ULL) | ((b & 0x5555555555555555ULL) << 1);
    b = ((b >> 2) & 0x3333333333333333ULL) | ((b & 0x3333333333333333ULL) << 2);
    return ((b >> 4) & 0x0f0f0f0f0f0f0f0fULL) | ((b & 0x0f0f0f0f0f0f0f0fULL) << 4);
}

Bits flipped(Bits b)
{
    return __builtin_bswap64(b);
}

Bits transposed(Bits b)
{
    Bits t = 0x0f0f0f0f00000000ULL & (b ^ (b << 28));
    b ^= t ^ (t >> 28);
    t = 0x3333000033330000ULL & (b ^ (b << 14));
    b ^= t ^ (t >> 14);
    t = 0x5500550055005500ULL & (b ^ (b << 7));
    b ^= t ^ (t >> 7);
    return b;
}

std::array<std::uint32_t, Places> indices(Bits mover, Bits opponent)
{
    std::array<std::uint32_t, Places> out{};
    std::size_t i = 0;

    // Each edge turned to the top: as it is, upside down, and the left and
    // right columns laid along the top.
    const Bits mineT = transposed(mover);
    const Bits theirsT = transposed(opponent);
    const Bits sides[4][2] = {{mover, opponent},
                              {flipped(mover), flipped(opponent)},
                              {mineT, theirsT},
                              {transposed(mirrored(mover)), transposed(mirrored(opponent))}};
    for (const auto &side : sides) {
        const Bits m = side[0];
        const Bits t = side[1];
        out[i++] = Offsets[Edge] + read(row(m, 0), row(t, 0)) + 6561u * square(m, t, 9)
                   + 19683u * square(m, t, 14);
        out[i++] = Offsets[Line2] + read(row(m, 1), row(t, 1));
        out[i++] = Offsets[Line3] + read(row(m, 2), row(t, 2));
        out[i++] = Offsets[Line4] + read(row(m, 3), row(t, 3));
    }

    // Each corner turned to A1.
    const Bits mineM = mirrored(mover);
    const Bits theirsM = mirrored(opponent);
    const Bits corners[4][2] = {{mover, opponent},
                                {mineM, theirsM},
                                {sides[1][0], sides[1][1]},
                                {flipped(mineM), flipped(theirsM)}};
    for (const auto &corner : corners) {
        const Bits m = corner[0];
        const Bits t = corner[1];
        out[i++] = Offsets[Corner] + read(row(m, 0) & 7, row(t, 0) & 7)
                   + 27u * read(row(m, 1) & 7, row(t, 1) & 7)
                   + 729u * read(row(m, 2) & 7, row(t, 2) & 7);
    }

    // The diagonals of both directions: A1-H8 and its neighbours, then the
    // same of the mirrored board.
    const Bits halves[2][2] = {{mover, opponent}, {mineM, theirsM}};
    for (const auto &half : halves) {
        for (int d = 0; d < 9; ++d) {
            const Diagonal &diagonal = Diagonals[d];
            const Kind kind = d == 0 ? Diagonal8 : static_cast<Kind>(Diagonal8 + (d + 1) / 2);
            out[i++] = static_cast<std::uint32_t>(Offsets[static_cast<std::size_t>(kind)])
                       + read(gather(half[0], diagonal.mask) >> diagonal.shift,
                              gather(half[1], diagonal.mask) >> diagonal.shift);
        }
    }
    return out;
}

int mirrorIndex(Kind kind, int index)
{
    const int n = Squares[static_cast<std::size_t>(kind)];
    std::array<int, 10> digits{};
    for (int k = 0; k < n; ++k, index /= 3)
        digits[static_cast<std::size_t>(k)] = index % 3;
    std::array<int, 10> image{};
    if (kind == Corner) {
        // Through the diagonal from the corner: (row, column) to (column, row).
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                image[static_cast<std::size_t>(3 * c + r)]
                    = digits[static_cast<std::size_t>(3 * r + c)];
        }
    } else if (kind == Edge) {
        // The edge end to end, and its two X-squares swapped.
        for (int k = 0; k < 8; ++k)
            image[static_cast<std::size_t>(7 - k)] = digits[static_cast<std::size_t>(k)];
        image[8] = digits[9];
        image[9] = digits[8];
    } else {
        for (int k = 0; k < n; ++k)
            image[static_cast<std::size_t>(n - 1 - k)] = digits[static_cast<std::size_t>(k)];
    }
    int value = 0;
    for (int k = n - 1; k >= 0; --k)
        value = value * 3 + image[static_cast<std::size_t>(k)];
    return value;
}

} // namespace zentavo::engine::patterns
