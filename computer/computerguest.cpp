#include "computer/computerguest.h"

#include "net/sockets/clientsocket.h"

namespace zentavo {

ComputerGuest::ComputerGuest(int level, std::uint64_t seed, QObject *parent)
    : QObject(parent)
    , m_client(new TClientSocket(this))
    , m_player(new ComputerPlayer(level, seed, this))
{
    m_client->OnConnect = [this](TSocketConnection &socket) {
        m_player->connected(socket, Role::Guest);
        Q_EMIT joined(socket.RemoteAddress());
    };
    m_client->OnRead = [this](TSocketConnection &socket) { m_player->readable(socket); };
    // An attempt that fails ends here, with its code; a connection that
    // breaks is closed next, and ends with the code it broke with.
    m_client->OnError = [this](TSocketConnection &, SocketErrorEvent event, int &code) {
        m_errorCode = code;
        code = 0;
        if (event == SocketErrorEvent::Connect)
            Q_EMIT ended(m_errorCode);
    };
    m_client->OnDisconnect = [this](TSocketConnection &) {
        m_player->disconnected();
        Q_EMIT ended(m_errorCode);
    };
}

ComputerGuest::~ComputerGuest()
{
    // Leaves without a word to anyone listening here.
    m_client->OnDisconnect = nullptr;
    m_client->SetActive(false);
}

void ComputerGuest::join(const QString &host, quint16 port)
{
    m_errorCode = 0;
    m_client->Host = host;
    m_client->Port = port;
    m_client->SetActive(true);
}

} // namespace zentavo
