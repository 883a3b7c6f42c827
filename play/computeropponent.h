#pragma once

// A game against the computer from the window, with no second program: the
// computer plays in this process as a peer on the loopback address, on a port
// the system picks, never announced; the window takes the other end with its
// own socket components, so the game runs as against any copy. Whoever moves
// first hosts: the window's server listens on loopback alone when the player
// moves first, the computer's when it does.

#include "computer/offers.h"

#include <QObject>
#include <QPointer>

namespace zentavo {

class TForm1;

class ComputerOpponent final : public QObject {
    Q_OBJECT
public:
    explicit ComputerOpponent(TForm1 &window);
    ~ComputerOpponent() override;

    // Starts the game: the window hosts or joins the computer as the choice
    // says, as if Create Server or Join Server had been used. Throws
    // SocketError when no port can be had.
    void start(const ComputerChoice &choice);

    // The computer's object in play (a ComputerHost or a ComputerGuest), if any.
    [[nodiscard]] QObject *peer() const { return m_peer.data(); }
    // The level of the game started last.
    [[nodiscard]] int level() const { return m_level; }

private:
    void hostForComputer(int level);
    void joinComputer(int level);
    void stop();

    TForm1 &m_window;
    QPointer<QObject> m_peer;
    int m_level = 0;
};

} // namespace zentavo
