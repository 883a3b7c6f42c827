#pragma once

// One connection to the peer as the window plays over it, in either role:
// what it has delivered towards the next message, how fast the peer sends,
// the pause that the boxes of a peer in a hurry keep, and, for a guest,
// whether the host turned it away. The window makes one for each connection
// a game is played on (a game taken up again gets a new one) and lets it go
// when that connection ends.

#include "core/framer.h"
#include "core/game.h"
#include "play/peerpace.h"
#include "play/turnedaway.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <string>
#include <string_view>

namespace zentavo {

class TSocketConnection;

class GameConnection final {
public:
    GameConnection(TSocketConnection &socket, Role role);
    ~GameConnection();
    GameConnection(const GameConnection &) = delete;
    GameConnection &operator=(const GameConnection &) = delete;

    [[nodiscard]] Role role() const { return m_role; }
    // Null once the connection has gone.
    [[nodiscard]] TSocketConnection *socket() const { return m_socket.data(); }
    [[nodiscard]] bool is(const TSocketConnection &socket) const { return m_socket == &socket; }

    // Sends the peer a message, which it may answer at once.
    void send(std::string_view text);

    // What the connection has brought: the next whole (or malformed) message
    // to play, taken from the connection; nothing whole yet; a flood (the
    // peer sends faster than a person and its messages pile up: the
    // connection is to be closed); or a message that opens a box and waits,
    // since the peer is in a hurry and the last box it brought was only just
    // answered (the connection's events pause meanwhile).
    struct Next {
        enum class Kind { Nothing, Message, Flood, Paused };
        Kind kind = Kind::Nothing;
        std::string message;
    };
    [[nodiscard]] Next next();

    // A box the peer's message brought has been answered: the next one from
    // a peer in a hurry waits a moment.
    void boxAnswered();
    // While messages held back by a box are played all at once (before New
    // Game), no pause holds them.
    void setBoxPauseWaived(bool waived) { m_pauseWaived = waived; }

    // For a guest: whether the host turned it away.
    [[nodiscard]] TurnedAwayWatch &turnedAway() { return m_turnedAway; }

private:
    QPointer<TSocketConnection> m_socket;
    Role m_role;
    MessageFramer m_framer;
    PeerPace m_pace;
    // Until when another box from a peer in a hurry waits (expired: no wait).
    QDeadlineTimer m_boxPause;
    bool m_pauseWaived = false;
    TurnedAwayWatch m_turnedAway;
};

} // namespace zentavo
