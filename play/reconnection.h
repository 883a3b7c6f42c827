#pragma once

// Taking a game up again after its connection has broken.
//
// A connection that breaks with an error (the peer's machine stopped
// answering, a reset, no route) does not end the game, once the guest has
// said a word of it on that connection: both copies keep the board and the
// turn while the guest joins the same host and port again every RetryEvery,
// and the host keeps listening. Every drop gets the whole wait. Once they
// are connected again the game goes on, and when GiveUpAfter passes first,
// the copy takes its role's disconnect steps as if the connection had just
// broken. A connection on which the guest never said a word has no game to
// lose: its end is an end, whoever was on it.
//
// Who takes the game up is told by what the connection says, never by where
// it comes from (every returning connection may come from one address: a
// relay, a proxy on this machine; and a guest's address may change during
// the drop). While it waits, the host sends nothing first to a new
// connection; the guest that comes back speaks first, with its last message
// again (one the host has, or one that was lost), or with a move or a skip
// on the board the host sent it, or with "New". The first connection whose
// message so continues the game takes it up; one that says anything else is
// closed, and so is everyone still waiting once the game is taken up.
//
// Nothing on the wire changes. What was in flight when the link broke is
// recovered with the game's own messages: on taking up again, a copy that is
// waiting for its peer's answer sends its last move or skip once more (a
// board carries the whole game), as does a copy whose last message was
// "New"; and the first message after taking up again that repeats the last
// one received is a copy already played, and ignored. So a move, a skip or a
// "New" lost with the link is played exactly once, and one that got through is
// not played twice. A first move or pass on a start position means the peer
// has started over (a copy that takes nothing up again does, when its player
// joins or hosts anew): this copy starts a new game too, and plays the board.
// Any other board that goes back on this copy's is an old one, and ignored.

#include "core/game.h"

#include <QDeadlineTimer>
#include <QObject>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

class QTimer;

namespace zentavo {

class Reconnection : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds retryEvery{2000};
        std::chrono::milliseconds giveUpAfter{150'000};
        // How soon after taking up again the peer's message may be the copy
        // of one sent before.
        std::chrono::milliseconds resendWindow{1500};
    };
    // The timings of every Reconnection made from now on (tests scale them).
    static void SetTimings(const Timings &timings);
    [[nodiscard]] static Timings CurrentTimings();

    explicit Reconnection(QObject *parent = nullptr);
    ~Reconnection() override;

    // A connection that takes nothing up: nothing sent or received yet.
    void startSession();
    void sent(std::string_view text);
    void received(std::string_view text);

    // Whether a connection of this session that breaks is waited for: the
    // guest has said a word of the game on it (as the host heard it, or as
    // the guest sent it).
    [[nodiscard]] bool worthWaitingFor(Role role) const;

    // The connection broke with `code`; the whole wait starts, unless the
    // connection was one taken up again that the host turned away at once
    // (unconfirmed): then the same wait goes on.
    void startWaiting(Role role, int code);
    [[nodiscard]] bool waiting() const { return m_state == State::Waiting; }
    [[nodiscard]] Role role() const { return m_role; }
    [[nodiscard]] int code() const { return m_code; }

    // While the host waits: whether the first message of a new connection
    // continues the game, so that the connection takes it up.
    [[nodiscard]] bool continues(std::string_view message, const Game &game) const;

    // The peer is back. Returns what to send it again, if anything.
    [[nodiscard]] std::string resumed(const Game &game);
    // The connection taken up again ended before the peer said a word: the
    // host had not let the old one go yet and turned the new one away.
    [[nodiscard]] bool unconfirmed() const;
    // Goes on waiting, to the same end.
    void waitOn();
    void takenUp();

    // The wait is given up: a button did it, or it ran out.
    void stop();

    enum class Verdict { Play, Ignore, StartOver };
    // What to do with a message from the peer (the first after taking up
    // again is judged; every other one is played).
    [[nodiscard]] Verdict judge(std::string_view message, const Game &game, Role role);

    // The guest's next attempt is due.
    std::function<void()> onRetry;
    // The wait has run out.
    std::function<void()> onGiveUp;
    // The connection taken up again holds: the peer has spoken on it, or it
    // has lasted the resend window.
    std::function<void()> onTakenUp;

private:
    enum class State { Idle, Waiting, Resumed };

    State m_state = State::Idle;
    Role m_role = Role::Host;
    int m_code = 0;
    bool m_heardGame = false; // a message of the game has come this session
    QDeadlineTimer m_waitEnds;
    std::string m_lastSent;
    std::string m_lastReceived;
    bool m_firstAfterResume = false;
    bool m_heardSinceResume = false;
    bool m_takenUp = false;

    QTimer *m_retry;
    QTimer *m_giveUp;
    QTimer *m_resendWindow;
};

} // namespace zentavo
