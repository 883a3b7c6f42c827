#pragma once

// Boards as pictures: eight rows, top to bottom, one character a cell from
// left to right: '.' empty, 'X' ours (1), 'O' theirs (2), a digit any other
// code. Spaces are ignored, so rows may be spaced for reading.

#include "core/game.h"

#include <QByteArray>
#include <QByteArrayList>

namespace zentavo::test {

using Rows = QByteArrayList;

inline Game gameFromRows(const Rows &rows)
{
    Game game;
    for (int y = 0; y < BoardSize; ++y) {
        const QByteArray row = QByteArray(rows.value(y)).replace(' ', "");
        for (int x = 0; x < BoardSize; ++x) {
            const char c = x < row.size() ? row.at(x) : '.';
            std::uint8_t code = Empty;
            if (c == 'X')
                code = Mine;
            else if (c == 'O')
                code = Theirs;
            else if (c >= '0' && c <= '9')
                code = static_cast<std::uint8_t>(c - '0');
            game.setCell(x, y, code);
        }
    }
    game.CountBlocks();
    return game;
}

// The board as eight rows joined by '/', so that a failed comparison prints
// both pictures.
inline QByteArray picture(const Game &game)
{
    QByteArray rows;
    for (int y = 0; y < BoardSize; ++y) {
        if (y)
            rows += '/';
        for (int x = 0; x < BoardSize; ++x) {
            switch (const auto code = game.cell(x, y)) {
            case Empty:
                rows += '.';
                break;
            case Mine:
                rows += 'X';
                break;
            case Theirs:
                rows += 'O';
                break;
            default:
                rows += QByteArray::number(code);
                break;
            }
        }
    }
    return rows;
}

inline QByteArray picture(const Rows &rows)
{
    return picture(gameFromRows(rows));
}

// The border of Map, which must stay 0 whatever happens on the board.
inline bool borderIsClear(const Game &game)
{
    for (std::size_t i = 0; i < 10; ++i) {
        if (game.Map[0][i] || game.Map[9][i] || game.Map[i][0] || game.Map[i][9])
            return false;
    }
    return true;
}

} // namespace zentavo::test
