/*
 * Both functions visit the board column by column: one turns it into the engine's two bit masks,
 * the other tries moves until one is taken.
 */
#include "computer/boardposition.h"

namespace zentavo {

engine::Position PositionOf(const Game &game)
{
    engine::Position position;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            const std::uint64_t bit = std::uint64_t{1} << SquareOf({x, y});
            const std::uint8_t code = game.cell(x, y);
            if (code == Mine)
                position.mine |= bit;
            else if (code != Empty)
                position.theirs |= bit;
        }
    }
    return position;
}

std::optional<Cell> FirstLegalMove(const Game &game)
{
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            // TryMove() plays the move it accepts, so each cell is tried on a fresh copy.
            Game trial = game;
            if (trial.TryMove(x, y))
                return Cell{x, y};
        }
    }
    return std::nullopt;
}

} // namespace zentavo
