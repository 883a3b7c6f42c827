#pragma once

#include "computer/computerplayer.h"

#include <QObject>
#include <QString>

namespace zentavo {

class TClientSocket;

// The computer joining a game hosted elsewhere, as a copy does after Join
// Server: it plays as the guest until the connection ends.
class ComputerGuest final : public QObject {
    Q_OBJECT
public:
    ComputerGuest(int level, std::uint64_t seed, QObject *parent = nullptr);
    ~ComputerGuest() override;

    [[nodiscard]] ComputerPlayer &player() const { return *m_player; }

    // Starts joining `host` (a name or an address) on `port`; the outcome
    // comes as joined() or ended(). Throws SocketError when the attempt fails
    // at once (an address the system refuses to connect to).
    void join(const QString &host, quint16 port);

Q_SIGNALS:
    void joined(const QString &address);
    // The connection has ended, or could not be made: 0 when the host closed
    // it in order, the system's error code otherwise.
    void ended(int errorCode);

private:
    TClientSocket *m_client;
    ComputerPlayer *m_player;
    int m_errorCode = 0;
};

} // namespace zentavo
