#pragma once

// What the window remembers of the game under way, for taking moves back
// and playing them again (against the computer) and for writing the game
// down: the board at each of the player's turns and the moves that led there.

#include "core/game.h"
#include "core/transcript.h"

#include <optional>
#include <string>
#include <vector>

namespace zentavo {

class GameRecord {
public:
    // A new game from the start position; `mineFirst`: the local player
    // moves first (the host).
    void start(bool mineFirst);
    // A game from a position of the player's own (pasted): `moves` are the
    // moves from the start when it was a transcript, `fromStart` says so.
    void startFrom(const std::vector<Square> &moves, bool fromStart);

    // A move made on the board, the local player's or the opponent's; the
    // player's own moves end what could be played again.
    void moved(Square square, bool own);
    // The player is to move on `game`'s board: a turn to come back to.
    void yourTurn(const Game &game);

    // The board at the player's turn before `now` (the opponent's answer
    // taken back with the player's own move), or nothing at the first. A
    // game that ended on a move goes back to the turn of that move.
    [[nodiscard]] std::optional<Game::Board> undo(const Game &now);
    // The board at the turn last taken back, while nothing new was played.
    [[nodiscard]] std::optional<Game::Board> redo();
    [[nodiscard]] bool canUndo(const Game &now) const
    {
        return m_turns.size() > 1 || (!m_turns.empty() && m_turns.back().board != now.Map);
    }
    [[nodiscard]] bool canRedo() const { return !m_undone.empty(); }

    [[nodiscard]] bool mineFirst() const { return m_mineFirst; }

    // The game so far as it is copied: its transcript, or the position on
    // `game`'s board when the game did not start from the start position.
    [[nodiscard]] std::string text(const Game &game) const;

    // The board of a position as the local player holds it, and back.
    [[nodiscard]] Game::Board boardOf(const GamePosition &position) const;
    [[nodiscard]] GamePosition positionOf(const Game &game) const;

private:
    struct Turn {
        Game::Board board;
        std::vector<Square> moves;
    };

    bool m_mineFirst = true;
    bool m_fromStart = true;
    std::vector<Square> m_moves;
    std::vector<Turn> m_turns;  // the player's turns, the one now last
    std::vector<Turn> m_undone; // taken back, the latest last
};

} // namespace zentavo
