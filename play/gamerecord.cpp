/*
 * Keeps two stacks of snapshots, each a board with the moves that led to it: undo shifts the
 * latest turn to the undone stack, redo shifts it back. Both rewind the move list to match the
 * board they return. A move must be recorded before the turn it leads to, since the snapshot
 * copies the list as it stands.
 */
#include "play/gamerecord.h"

namespace zentavo {

namespace {

Game::Board swappedSides(Game::Board board)
{
    for (auto &column : board) {
        for (auto &code : column) {
            if (code == Mine)
                code = Theirs;
            else if (code == Theirs)
                code = Mine;
        }
    }
    return board;
}

} // namespace

void GameRecord::start(bool mineFirst)
{
    m_mineFirst = mineFirst;
    m_fromStart = true;
    m_moves.clear();
    m_turns.clear();
    m_undone.clear();
}

void GameRecord::startFrom(const std::vector<Square> &moves, bool fromStart)
{
    // m_mineFirst keeps its earlier value, which boardOf and positionOf go on using.
    m_fromStart = fromStart;
    m_moves = fromStart ? moves : std::vector<Square>{};
    m_turns.clear();
    m_undone.clear();
}

void GameRecord::moved(Square square, bool own)
{
    if (own)
        m_undone.clear();
    m_moves.push_back(square);
}

void GameRecord::yourTurn(const Game &game)
{
    if (!m_turns.empty() && m_turns.back().board == game.Map)
        return; // the same turn told twice
    m_turns.push_back({game.Map, m_moves});
}

std::optional<Game::Board> GameRecord::undo(const Game &now)
{
    if (!canUndo(now))
        return std::nullopt;
    if (m_turns.back().board != now.Map) {
        // Not at a turn of the player's: the game ended, or the player
        // moved and is waiting. Back to the last turn.
        m_undone.push_back({now.Map, m_moves});
    } else {
        // canUndo ensures an earlier turn here, so back() stays valid after the pop: with turns A
        // and B, B is undone and A returned.
        m_undone.push_back(std::move(m_turns.back()));
        m_turns.pop_back();
    }
    m_moves = m_turns.back().moves;
    return m_turns.back().board;
}

std::optional<Game::Board> GameRecord::redo()
{
    if (!canRedo())
        return std::nullopt;
    m_turns.push_back(std::move(m_undone.back()));
    m_undone.pop_back();
    m_moves = m_turns.back().moves;
    return m_turns.back().board;
}

std::string GameRecord::text(const Game &game) const
{
    if (m_fromStart)
        return TranscriptText(m_moves);
    return PositionText(positionOf(game));
}

Game::Board GameRecord::boardOf(const GamePosition &position) const
{
    return m_mineFirst ? position.Map : swappedSides(position.Map);
}

GamePosition GameRecord::positionOf(const Game &game) const
{
    // Equal flags mean the first mover is to move: a waiting second player gives false == false,
    // hence true.
    return {m_mineFirst ? game.Map : swappedSides(game.Map), game.YourTurn == m_mineFirst};
}

} // namespace zentavo
