#pragma once

// How a guest tells that the host it joined already has a guest: such a host
// takes the connection and closes it at once, in order, before a byte of any
// game (the wire has no message to say so). A host that has its player
// starts the game by moving, which takes a person longer than this; so a
// connection that ends like that, soon after it was made, and not by this
// side, was turned away.

#include <QElapsedTimer>

#include <chrono>

namespace zentavo {

class TurnedAwayWatch {
public:
    static constexpr std::chrono::milliseconds Soon{1500};

    // The connection has been made.
    void connected()
    {
        m_since.start();
        m_heard = false;
    }
    // Something has arrived from the host.
    void heard() { m_heard = true; }
    // The connection ends otherwise: this side closes it, or it broke.
    void forget() { m_since.invalidate(); }

    // The connection has just ended: whether the host turned this guest away.
    // Asked once per connection.
    [[nodiscard]] bool turnedAway()
    {
        const bool away = m_since.isValid() && !m_heard && m_since.elapsed() < Soon.count();
        m_since.invalidate();
        return away;
    }

private:
    QElapsedTimer m_since; // invalid: no connection to judge
    bool m_heard = false;
};

} // namespace zentavo
