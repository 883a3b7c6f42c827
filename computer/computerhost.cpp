#include "computer/computerhost.h"

#include "net/sockets/serversocket.h"

namespace zentavo {

ComputerHost::ComputerHost(int level, std::uint64_t seed, QObject *parent)
    : QObject(parent)
    , m_server(new TServerSocket(this))
    , m_player(new ComputerPlayer(level, seed, this))
{
    m_server->MaxConnections = 1;
    m_server->OnClientConnect = [this](TSocketConnection &socket) {
        m_player->connected(socket, Role::Host);
        Q_EMIT guestArrived(socket.RemoteAddress());
    };
    m_server->OnClientRead = [this](TSocketConnection &socket) { m_player->readable(socket); };
    // A connection that breaks ends like one closed in order; there is no
    // one to show the error to.
    m_server->OnClientError = [](TSocketConnection &, SocketErrorEvent, int &code) { code = 0; };
    m_server->OnClientDisconnect = [this](TSocketConnection &) {
        m_player->disconnected();
        Q_EMIT guestLeft();
    };
}

ComputerHost::~ComputerHost()
{
    // The connection goes without its disconnect event.
    m_server->SetActive(false);
}

void ComputerHost::listen(const QHostAddress &address, quint16 port)
{
    m_server->Address = address;
    m_server->Port = port;
    m_server->SetActive(true);
}

quint16 ComputerHost::port() const
{
    return m_server->ListeningPort();
}

bool ComputerHost::hasGuest() const
{
    return m_server->ActiveConnections() > 0;
}

} // namespace zentavo
