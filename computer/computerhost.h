#pragma once

#include "computer/computerplayer.h"

#include <QHostAddress>
#include <QObject>

namespace zentavo {

class TServerSocket;

// The computer hosting: it listens as a copy does after Create Server, plays
// one guest at a time, moving first, and waits for the next one when a guest
// has left. Anyone who connects while a game is hosted is turned away.
class ComputerHost final : public QObject {
    Q_OBJECT
public:
    ComputerHost(int level, std::uint64_t seed, QObject *parent = nullptr);
    ~ComputerHost() override;

    [[nodiscard]] ComputerPlayer &player() const { return *m_player; }

    // Listens on `port` (0: one the system picks) of `address`; throws
    // SocketError when it cannot.
    void listen(const QHostAddress &address, quint16 port);
    [[nodiscard]] quint16 port() const;
    // Whether a guest is connected.
    [[nodiscard]] bool hasGuest() const;

Q_SIGNALS:
    void guestArrived(const QString &address);
    void guestLeft();

private:
    TServerSocket *m_server;
    ComputerPlayer *m_player;
};

} // namespace zentavo
