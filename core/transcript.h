#pragma once

// A game written down as players and other programs write it: the moves in
// order, each as a column letter a to h and a row digit 1 to 8
// ("f5d6c3d3..."), with no mark for a pass (the side to move passes when it
// has no move); or a position: 64 cells, row by row from the top, left to
// right ('X' or '*' the first player's piece, 'O' the second's, '-' or '.'
// empty), then optionally the side to move ('X' or 'O').
//
// The notation puts the first player's starting pieces on d5 and e4. This
// board has them on d4 and e5 (the host's), so the notation's rows are this
// board's rows counted from the bottom: the cell (x, y) is written as column
// 'a' + x and row 8 - y. Columns are the same on both.

#include "core/game.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentavo {

struct Square {
    int x = 0;
    int y = 0;
    friend bool operator==(const Square &, const Square &) = default;
};

// "f5" for the cell (5, 3); nothing for a cell off the board.
[[nodiscard]] std::string SquareName(Square square);

// The moves of a game from the start position, written one after the other.
[[nodiscard]] std::string TranscriptText(const std::vector<Square> &moves);

// A position: the board with the first player's pieces as Mine and the
// second's as Theirs, and whether the first player is to move.
struct GamePosition {
    Game::Board Map{};
    bool firstToMove = true;
    friend bool operator==(const GamePosition &, const GamePosition &) = default;
};

// The start position, the first player to move.
[[nodiscard]] GamePosition StartPosition();

// The position written as text: 64 cells and the side to move.
[[nodiscard]] std::string PositionText(const GamePosition &position);

// What a pasted text holds, once played out.
struct ReadGame {
    GamePosition position;     // where it stands now
    std::vector<Square> moves; // the moves from the start; empty for a position
    bool fromStart = true;     // a transcript (or an empty one), not a position
    bool over = false;         // neither side can move
};

// Why a text was refused, to be shown as it stands.
struct Refusal {
    std::string reason;
};

// Reads a transcript or a position. Letters may be in either case, and
// white space anywhere is ignored. A move that is not legal where it comes
// (or not a cell at all), a move after the end, a wrong count of cells or a
// character that belongs to neither form is refused with its place named.
[[nodiscard]] std::variant<ReadGame, Refusal> ReadGameText(std::string_view text);

// Plays `square` for the side to move of `position`, the first player's
// pieces being Mine, and passes the turn on (a side with no move passes).
// Returns false, changing nothing, when the move is not legal.
bool PlayOn(GamePosition &position, Square square);

} // namespace zentavo
