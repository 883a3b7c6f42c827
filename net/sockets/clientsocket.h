#pragma once

#include "net/sockets/connection.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace zentavo {

class NameLookup;

inline constexpr quint16 GamePort = 8888;

// The guest's socket component. Active only once its connection is made
// (just before OnConnect) and until it closes (just before OnDisconnect).
// Every event runs through RunEvent; error codes are the system's errno.
class TClientSocket : public QObject, private TSocketConnection::Owner {
    Q_OBJECT
public:
    // A join that has not been answered by then fails with ETIMEDOUT (110):
    // counted from SetActive(true), looking up the host included.
    static constexpr std::chrono::seconds ConnectTimeout{20};
    // A host's addresses are tried in the order the system gives them, each
    // this long after the one before unless that one has failed already; the
    // first to connect is kept (as Happy Eyeballs does, RFC 8305), so that a
    // dead address does not use up the time the next one needed.
    static constexpr std::chrono::milliseconds AttemptStagger{250};

    explicit TClientSocket(QObject *parent = nullptr);
    ~TClientSocket() override;

    QString Host;
    quint16 Port = GamePort;

    [[nodiscard]] bool Active() const;
    // true: starts connecting to Host and returns at once; the outcome arrives
    // later as OnConnect or OnError. A host name is looked up in the
    // background (NameLookup; one the lookup cannot find fails with
    // EADDRNOTAVAIL, 99), an address is connected to as it stands; its
    // addresses are tried as AttemptStagger says, a failure carrying the code
    // of the last that failed. An attempt still under way is abandoned
    // without any event. An
    // empty Host, or a connect() the system refuses at once, closes the
    // half-open socket (OnDisconnect) and throws SocketError.
    // false: closes the connection, running OnDisconnect inside this call; an
    // attempt under way is abandoned without any event.
    void SetActive(bool active);

    // The connection, while there is one (also while connecting).
    [[nodiscard]] TSocketConnection *Socket() const;

    SocketNotifyEvent OnConnect;
    SocketNotifyEvent OnDisconnect;
    SocketNotifyEvent OnRead;
    SocketErrorHandler OnError;

private:
    void connectEvent(TSocketConnection &socket) override;
    void readEvent(TSocketConnection &socket) override;
    void errorEvent(TSocketConnection &socket, SocketErrorEvent event, int &errorCode) override;
    void closed(TSocketConnection &socket) override;
    void dropped(TSocketConnection &socket) override;

    [[noreturn]] void failAtOnce(TSocketConnection &socket, const SocketError &error);
    void abandon();

    // The attempt: the host's addresses, tried as AttemptStagger says.
    struct Connecting;
    void lookedUp(const QList<QHostAddress> &addresses);
    // Starts connecting to the next address that can be; false when none is
    // left (m_lastCode says why the last one failed).
    bool tryNext();
    // Another address is tried now unless one is under way; gives up when
    // nothing is left to try.
    void tryNextOrGiveUp();
    void attemptAnswered(Connecting *attempt);
    void giveUp(int code);
    void stopAttempt();

    TSocketConnection *m_connection = nullptr;
    bool m_active = false;

    std::unique_ptr<NameLookup> m_lookup;
    QList<QHostAddress> m_addresses; // still to try
    std::vector<std::unique_ptr<Connecting>> m_attempts;
    int m_lastCode = 0;
    QTimer *m_stagger;
    QTimer *m_deadline;
};

} // namespace zentavo
