#pragma once

// Between the engine's bitboards and the core's Map, for tests that hold the
// one against the other: the engine's mover is the core's local player (1).

#include "core/game.h"
#include "engine/engine.h"

#include <QByteArray>
#include <QByteArrayList>

namespace zentavo::test {

inline engine::Position positionOf(const Game &game)
{
    engine::Position position;
    for (int y = 0; y < BoardSize; ++y) {
        for (int x = 0; x < BoardSize; ++x) {
            const std::uint64_t square = std::uint64_t{1} << (y * 8 + x);
            if (game.cell(x, y) == Mine)
                position.mine |= square;
            else if (game.cell(x, y) == Theirs)
                position.theirs |= square;
        }
    }
    return position;
}

inline Game gameOf(const engine::Position &position)
{
    Game game;
    for (int y = 0; y < BoardSize; ++y) {
        for (int x = 0; x < BoardSize; ++x) {
            const std::uint64_t square = std::uint64_t{1} << (y * 8 + x);
            game.setCell(x, y,
                         (position.mine & square)     ? Mine
                         : (position.theirs & square) ? Theirs
                                                      : Empty);
        }
    }
    return game;
}

// Eight rows, top to bottom: 'X' the side to move, 'O' its opponent, '.' empty.
inline engine::Position positionFromRows(const QByteArrayList &rows)
{
    engine::Position position;
    for (int y = 0; y < BoardSize; ++y) {
        const QByteArray row = rows.value(y);
        for (int x = 0; x < BoardSize; ++x) {
            const char c = x < row.size() ? row.at(x) : '.';
            const std::uint64_t square = std::uint64_t{1} << (y * 8 + x);
            if (c == 'X')
                position.mine |= square;
            else if (c == 'O')
                position.theirs |= square;
        }
    }
    return position;
}

inline QByteArray picture(const engine::Position &position)
{
    QByteArray rows;
    for (int square = 0; square < 64; ++square) {
        if (square && square % 8 == 0)
            rows += '/';
        const std::uint64_t b = std::uint64_t{1} << square;
        rows += (position.mine & b) ? 'X' : (position.theirs & b) ? 'O' : '.';
    }
    return rows;
}

} // namespace zentavo::test
