#pragma once

#include "net/sockets/connection.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

class QHostInfo;
class QSocketNotifier;
class QTimer;

namespace zentavo {

inline constexpr quint16 GamePort = 8888;

// The guest's socket component. Active only once its connection is made
// (just before OnConnect) and until it closes (just before OnDisconnect).
// Every event runs through RunHandler; error codes are the system's errno.
class TClientSocket : public QObject, private TSocketConnection::Owner {
    Q_OBJECT
public:
    // A join that has not been answered by then fails with ETIMEDOUT (110):
    // counted from SetActive(true), looking up the host included.
    static constexpr std::chrono::seconds ConnectTimeout{20};

    explicit TClientSocket(QObject *parent = nullptr);
    ~TClientSocket() override;

    QString Host;
    quint16 Port = GamePort;

    [[nodiscard]] bool Active() const;
    // true: starts connecting to Host and returns at once; the outcome arrives
    // later as OnConnect or OnError. A host name is looked up in the
    // background (one the lookup cannot find fails with EADDRNOTAVAIL, 99),
    // an address is connected to as it stands; its addresses are tried in
    // turn. An attempt still under way is abandoned without any event. An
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

    // The attempt: the host's addresses, tried in turn.
    void lookedUp(const QHostInfo &info);
    // Starts connecting to the next address; 0 once one is under way,
    // otherwise the code of the last that failed at once (or `lastCode`).
    int tryNext(int lastCode);
    void attemptAnswered();
    void giveUp(int code);
    void stopAttempt();

    TSocketConnection *m_connection = nullptr;
    bool m_active = false;

    int m_lookupId = -1;
    QList<QHostAddress> m_addresses;
    sockets::UniqueFd m_attempt;
    QSocketNotifier *m_attemptNotifier;
    QTimer *m_deadline;
};

} // namespace zentavo
