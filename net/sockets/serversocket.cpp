#include "net/sockets/serversocket.h"

#include <QTcpServer>

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <utility>

namespace zentavo {

namespace {

// What the error box says of a server that could not listen: the system's
// code for Qt's kind of error, and the call that fails that way.
SocketError listenError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return SocketError::onApi(EADDRINUSE, "bind");
    case QAbstractSocket::SocketAccessError:
        return SocketError::onApi(EACCES, "bind");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return SocketError::onApi(EADDRNOTAVAIL, "bind");
    case QAbstractSocket::SocketResourceError:
        return SocketError::onApi(EMFILE, "socket");
    case QAbstractSocket::UnsupportedSocketOperationError:
        return SocketError::onApi(EAFNOSUPPORT, "socket");
    default:
        return SocketError::onApi(EINVAL, "listen");
    }
}

} // namespace

// Listens through Qt (on the dual-stack address, which takes IPv4 peers too,
// or on IPv4 alone where the system has no IPv6) and hands every accepted
// socket over as it stands.
class TServerSocket::Listener final : public QTcpServer {
public:
    explicit Listener(TServerSocket &owner) : QTcpServer(&owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr socket) override
    {
        m_owner.accepted(sockets::UniqueFd(static_cast<int>(socket)));
    }

private:
    TServerSocket &m_owner;
};

TServerSocket::TServerSocket(QObject *parent) : QObject(parent) {}

TServerSocket::~TServerSocket() = default;

bool TServerSocket::Active() const
{
    return m_listener && m_listener->isListening();
}

void TServerSocket::SetActive(bool active)
{
    if (active == Active())
        return;
    if (!active) {
        m_listener->close();
        for (TSocketConnection *socket : std::exchange(m_connections, {}))
            socket->dispose();
        return;
    }
    // Made when first asked for: a window that never hosts never runs Qt's
    // network code.
    if (!m_listener) {
        m_listener = new Listener(*this);
        // Connections that come all at once wait to be accepted (and turned
        // away) rather than time out unanswered.
        m_listener->setListenBacklogSize(SOMAXCONN);
    }
    if (!m_listener->listen(Address, Port))
        throw listenError(m_listener->serverError());
}

quint16 TServerSocket::ListeningPort() const
{
    return Active() ? m_listener->serverPort() : 0;
}

QHostAddress TServerSocket::ListeningAddress() const
{
    return Active() ? m_listener->serverAddress() : QHostAddress();
}

int TServerSocket::ActiveConnections() const
{
    return static_cast<int>(m_connections.size());
}

TSocketConnection *TServerSocket::Connections(int index) const
{
    return index >= 0 && index < ActiveConnections() ? m_connections[static_cast<size_t>(index)]
                                                     : nullptr;
}

void TServerSocket::accepted(sockets::UniqueFd socket)
{
    // A connection whose peer has gone counts no more, even while its last
    // events wait (behind a box its messages opened, say).
    const auto open = std::count_if(m_connections.begin(), m_connections.end(),
                                    [](const TSocketConnection *c) { return c->Connected(); });
    if (MaxConnections > 0 && open >= MaxConnections)
        return; // closed here: the peer sees its connection end; nothing else happens
    auto *connection = new TSocketConnection(*this, this);
    m_connections.push_back(connection);
    connection->open(std::move(socket));
}

void TServerSocket::connectEvent(TSocketConnection &socket)
{
    RunEvent(OnClientConnect, socket);
}

void TServerSocket::readEvent(TSocketConnection &socket)
{
    RunEvent(OnClientRead, socket);
}

void TServerSocket::errorEvent(TSocketConnection &socket, SocketErrorEvent event, int &errorCode)
{
    RunEvent(OnClientError, socket, event, errorCode);
}

void TServerSocket::closed(TSocketConnection &socket)
{
    RunEvent(OnClientDisconnect, socket);
    dropped(socket);
}

void TServerSocket::dropped(TSocketConnection &socket)
{
    std::erase(m_connections, &socket);
    socket.dispose();
}

} // namespace zentavo
