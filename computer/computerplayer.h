#pragma once

#include "computer/movesearch.h"
#include "core/framer.h"
#include "core/game.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <string_view>

class QTimer;

namespace zentavo {

class TSocketConnection;

// The computer's side of one game over one connection: it speaks the wire as
// a copy of the game does, and plays where a copy's player would.
//
// It keeps the board from its own side and takes each board the peer sends as
// it comes, whatever it holds, after the end of a game too (a board on which
// the game can go on takes it up again): on its turn it chooses a move with the engine,
// checks and applies it with the game's own move rule, and sends the move
// message; it sends a skip only when that rule leaves it no move. The host
// moves first, in every game: after the connection is made and after "New".
// Before each answer it lets a short pause pass (less the time it thought),
// so that the player sees the answer come.
//
// Every byte from the peer is untrusted: the stream is cut by the framer, a
// malformed text is reported through malformed() and otherwise ignored, and
// the turn stays with the peer. A board that arrives while the computer
// thinks about the one before replaces it.
class ComputerPlayer final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultPause{400};
    // In the window, long enough for the player to see their own move land
    // before the answer comes.
    static constexpr std::chrono::milliseconds WindowPause{800};

    ComputerPlayer(int level, std::uint64_t seed, QObject *parent = nullptr);
    ~ComputerPlayer() override;

    [[nodiscard]] int level() const { return m_level; }
    void setPause(std::chrono::milliseconds pause) { m_pause = pause; }

    // The game as the computer sees it.
    [[nodiscard]] const Game &game() const { return m_game; }

    // The connection's events, as its socket component reports them.
    void connected(TSocketConnection &peer, Role role);
    void readable(TSocketConnection &peer);
    void disconnected();

Q_SIGNALS:
    // A text the peer sent that is no message of the game, and why.
    void malformed(const QString &reason);
    // A game has ended, with the computer's result.
    void gameOver(Outcome outcome, int computerBlocks, int peerBlocks);

private:
    void play(std::string_view message);
    void takeTurn();
    void stopThinking();
    void searched(quint64 ticket, int square);
    void answer();
    void send(std::string_view text);
    void endGame();

    int m_level;
    Game m_game;
    Role m_role = Role::Host;
    MessageFramer m_framer;
    QPointer<TSocketConnection> m_peer;

    MoveSearch *m_search;
    quint64 m_ticket = 0; // the search whose answer is awaited; 0: none
    QElapsedTimer m_thinking;
    QTimer *m_pauseTimer;
    std::chrono::milliseconds m_pause = DefaultPause;
    int m_chosen = -1; // the square to play once the pause is over; -1: skip
};

} // namespace zentavo
