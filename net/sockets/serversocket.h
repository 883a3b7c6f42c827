#pragma once

#include "net/sockets/clientsocket.h"
#include "net/sockets/connection.h"

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <vector>

namespace zentavo {

// The host's socket component. Active from listening to closing; its
// connections are kept in accept order. Every event runs through RunEvent;
// error codes are the system's errno.
class TServerSocket : public QObject, private TSocketConnection::Owner {
    Q_OBJECT
public:
    explicit TServerSocket(QObject *parent = nullptr);
    ~TServerSocket() override;

    quint16 Port = GamePort;
    // The local address listened on: all of them, unless a game is only for
    // this machine (the loopback address).
    QHostAddress Address = QHostAddress::Any;
    // The most connections kept open at once (one whose peer has gone counts
    // no more, though its last events may still be due); 0 for no limit. A
    // connection that would exceed it is closed as soon as it is accepted,
    // without any event.
    int MaxConnections = 0;

    [[nodiscard]] bool Active() const;
    // true: listens on Address (by default all local addresses, IPv4 and
    // IPv6) on Port; throws SocketError(..., "bind"/"listen") and stays
    // inactive when it cannot.
    // false: stops listening and closes every connection without
    // OnClientDisconnect.
    void SetActive(bool active);

    // The port actually listened on (Port, or the system's pick for Port 0).
    [[nodiscard]] quint16 ListeningPort() const;
    // The address listened on while active; null otherwise.
    [[nodiscard]] QHostAddress ListeningAddress() const;

    [[nodiscard]] int ActiveConnections() const;
    // In accept order; null out of range.
    [[nodiscard]] TSocketConnection *Connections(int index) const;

    SocketNotifyEvent OnClientConnect;
    SocketNotifyEvent OnClientDisconnect;
    SocketNotifyEvent OnClientRead;
    SocketErrorHandler OnClientError;

private:
    class Listener;

    void connectEvent(TSocketConnection &socket) override;
    void readEvent(TSocketConnection &socket) override;
    void errorEvent(TSocketConnection &socket, SocketErrorEvent event, int &errorCode) override;
    void closed(TSocketConnection &socket) override;
    void dropped(TSocketConnection &socket) override;

    void accepted(sockets::UniqueFd socket);

    Listener *m_listener = nullptr;                 // made by the first SetActive(true)
    std::vector<TSocketConnection *> m_connections; // accept order
};

} // namespace zentavo
