#include "platform/sockets.h"

#include "platform/handler.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// Qt's sockets read, write and buffer. Three things they do not tell are done
// on the system's sockets directly, so that every error shows the system's
// own number and text: connecting (which call failed how, and whether at
// once), listening (whether "bind" or "listen" failed), and telling a
// connection the peer reset from one it closed in order (Qt reports both as
// RemoteHostClosedError).

namespace zentavo {

namespace {

// A name the lookup cannot find leaves no address to connect to: the attempt
// fails the way a connect() to an unusable address does.
constexpr int HostNotFoundCode = EADDRNOTAVAIL;

QString systemText(int code)
{
    return qt_error_string(code);
}

SocketError failedCall(const char *api)
{
    const int code = errno;
    return SocketError::onApi(systemText(code), code, api);
}

// The code of an error Qt reports without the system's number.
int codeOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::HostNotFoundError: return HostNotFoundCode;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return EMFILE;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EOPNOTSUPP;
    default: return ECONNABORTED; // a network failure Qt does not number
    }
}

// The error box for an error code no handler dealt with; the flow goes on.
void showAsynchronousError(int code)
{
    ShowErrorBox(ErrorText(SocketError::asynchronous(code)));
}

// Runs a handler if there is one. It runs from a copy, since it may well
// replace itself (or be destroyed with its component) while it runs.
template <typename Handler, typename... Args>
void runEvent(const Handler &event, Args &...args)
{
    if (!event)
        return;
    const Handler handler = event;
    RunHandler([&] { handler(args...); });
}

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// An address and port as the system's socket calls take them.
class SocketAddress {
public:
    SocketAddress(const QHostAddress &address, quint16 port)
    {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            m_address.v4.sin_family = AF_INET;
            m_address.v4.sin_port = htons(port);
            m_address.v4.sin_addr.s_addr = htonl(address.toIPv4Address());
            m_size = sizeof m_address.v4;
        } else {
            const Q_IPV6ADDR ipv6 = address.toIPv6Address();
            m_address.v6.sin6_family = AF_INET6;
            m_address.v6.sin6_port = htons(port);
            std::memcpy(&m_address.v6.sin6_addr, ipv6.c, sizeof ipv6.c);
            m_address.v6.sin6_scope_id = scopeIndex(address.scopeId());
            m_size = sizeof m_address.v6;
        }
    }

    [[nodiscard]] int family() const { return m_address.any.sa_family; }
    [[nodiscard]] const sockaddr *get() const { return &m_address.any; }
    [[nodiscard]] socklen_t size() const { return m_size; }

private:
    // "fe80::1%eth0" or "fe80::1%2"
    static quint32 scopeIndex(const QString &scope)
    {
        bool isNumber = false;
        const quint32 index = scope.toUInt(&isNumber);
        return isNumber || scope.isEmpty() ? index : ::if_nametoindex(scope.toLatin1().constData());
    }

    union {
        sockaddr any;
        sockaddr_in v4;
        sockaddr_in6 v6;
    } m_address{.v6 = {}};
    socklen_t m_size = 0;
};

// A listening socket on every local address: one IPv6 socket that takes IPv4
// peers as well, or IPv4 alone on a system without IPv6.
UniqueFd listenEverywhere(quint16 port)
{
    UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const bool ipv6 = bool(fd);
    if (!ipv6 && errno == EAFNOSUPPORT)
        fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        throw failedCall("socket");

    const int on = 1;
    const int off = 0;
    // A server closed and opened again need not wait for its old connections.
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ipv6)
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);

    const SocketAddress any(ipv6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, port);
    if (::bind(fd.get(), any.get(), any.size()) != 0)
        throw failedCall("bind");
    if (::listen(fd.get(), SOMAXCONN) != 0)
        throw failedCall("listen");
    return fd;
}

// Whether the peer reset the connection rather than closing it in order.
// After the peer's FIN the system keeps the connection waiting for our own
// close (CLOSE_WAIT); after a reset it is gone (CLOSE).
bool wasReset(const UniqueFd &socket)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(socket.get(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0
           && info.tcpi_state == TCP_CLOSE;
}

} // namespace

// ---------------------------------------------------------------------------
// SocketError

SocketError SocketError::asynchronous(int code)
{
    return SocketError(QStringLiteral("Asynchronous socket error %1").arg(code).toStdString());
}

SocketError SocketError::onApi(const QString &systemText, int code, const char *api)
{
    return SocketError(QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
                           .arg(systemText)
                           .arg(code)
                           .arg(QLatin1StringView(api))
                           .toStdString());
}

// ---------------------------------------------------------------------------
// TSocketConnection

struct TSocketConnection::System {
    // The client's attempt: the socket connecting now and the addresses left.
    UniqueFd attempt;
    QSocketNotifier *attemptNotifier = nullptr; // child of the connection
    QList<QHostAddress> addresses;
    quint16 port = 0;
    // A second descriptor of the connected socket, kept to ask the system
    // how the connection ended once Qt has closed its own.
    UniqueFd probe;

    void stop()
    {
        if (attemptNotifier)
            attemptNotifier->setEnabled(false);
        attempt.reset();
        probe.reset();
    }
};

TSocketConnection::TSocketConnection(Owner &owner, QTcpSocket *socket, QObject *parent)
    : QObject(parent), m_owner(owner), m_socket(socket), m_system(std::make_unique<System>())
{
    m_socket->setParent(this);
}

TSocketConnection::~TSocketConnection()
{
    shut();
}

// Every event runs inside RunHandler, so nothing is thrown through here.
template <typename Call>
void TSocketConnection::run(Call &&call)
{
    ++m_running;
    std::forward<Call>(call)();
    if (--m_running == 0 && m_disposed)
        deleteLater();
}

QString TSocketConnection::RemoteHost() const
{
    // The plain form: an IPv4 peer's mapped IPv6 address has no name.
    const QString address = RemoteAddress();
    if (address.isEmpty())
        return {};
    // Without a name the lookup answers with the address itself.
    const QString name = QHostInfo::fromName(address).hostName();
    return QHostAddress(name).isNull() ? name : QString();
}

QString TSocketConnection::RemoteAddress() const
{
    bool isIPv4 = false;
    const quint32 ipv4 = m_peer.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : m_peer.toString();
}

QByteArray TSocketConnection::ReceiveText()
{
    return m_socket->isOpen() ? m_socket->readAll() : QByteArray();
}

QByteArray TSocketConnection::Peek(qint64 max) const
{
    const qint64 size = std::min(max, BytesAvailable());
    return size > 0 ? m_socket->peek(size) : QByteArray();
}

void TSocketConnection::Skip(qint64 count)
{
    const qint64 size = std::min(count, BytesAvailable());
    if (size <= 0)
        return;
    m_socket->skip(size);
    // Qt stops reading once the buffer is full and starts again only when it
    // has been emptied; after a partial skip, tell it there is room again.
    if (m_socket->bytesAvailable() > 0 && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->setReadBufferSize(0);
        m_socket->setReadBufferSize(ReadBufferSize);
    }
}

qint64 TSocketConnection::BytesAvailable() const
{
    return m_socket->isOpen() ? m_socket->bytesAvailable() : 0;
}

void TSocketConnection::SendText(std::string_view text)
{
    if (Connected()) {
        m_socket->write(text.data(), static_cast<qint64>(text.size()));
        return;
    }
    int code = m_endCode != 0 ? m_endCode : EPIPE;
    run([&] { m_owner.errorEvent(*this, SocketErrorEvent::Send, code); });
    Close();
    if (code != 0)
        throw SocketError::onApi(systemText(code), code, "send");
}

void TSocketConnection::Close()
{
    if (m_finished)
        return;
    m_finished = true;
    shut();
    run([this] { m_owner.closed(*this); });
}

bool TSocketConnection::Connected() const
{
    return !m_finished && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TSocketConnection::Hold()
{
    ++m_holds;
}

void TSocketConnection::Release()
{
    Q_ASSERT(m_holds > 0);
    if (m_holds == 0 || --m_holds > 0)
        return;
    if (BytesAvailable() > 0)
        m_readPending = true;
    QMetaObject::invokeMethod(this, &TSocketConnection::deliver, Qt::QueuedConnection);
}

bool TSocketConnection::Held() const
{
    return m_holds > 0;
}

int TSocketConnection::connectTo(const QList<QHostAddress> &addresses, quint16 port)
{
    m_system->addresses = addresses;
    m_system->port = port;
    m_system->attemptNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
    connect(m_system->attemptNotifier, &QSocketNotifier::activated, this,
            &TSocketConnection::attemptAnswered);
    return connectNext(HostNotFoundCode);
}

int TSocketConnection::connectNext(int lastCode)
{
    System &system = *m_system;
    while (!system.addresses.isEmpty()) {
        const SocketAddress address(system.addresses.takeFirst(), system.port);
        UniqueFd fd(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd
            && (::connect(fd.get(), address.get(), address.size()) == 0 || errno == EINPROGRESS
                || errno == EINTR)) {
            system.attemptNotifier->setSocket(fd.get());
            system.attemptNotifier->setEnabled(true);
            system.attempt = std::move(fd);
            return 0;
        }
        lastCode = errno;
    }
    return lastCode;
}

void TSocketConnection::attemptAnswered()
{
    System &system = *m_system;
    system.attemptNotifier->setEnabled(false);
    int code = 0;
    socklen_t size = sizeof code;
    if (::getsockopt(system.attempt.get(), SOL_SOCKET, SO_ERROR, &code, &size) != 0)
        code = errno;
    if (code == 0) {
        if (m_socket->setSocketDescriptor(system.attempt.get())) {
            system.attempt.release();
            open();
            return;
        }
        code = codeOf(m_socket->error());
    }
    system.attempt.reset();
    code = connectNext(code);
    if (code == 0)
        return; // the next address is being tried
    m_failPending = code;
    deliver();
}

void TSocketConnection::failLater(int code)
{
    QMetaObject::invokeMethod(
        this,
        [this, code] {
            m_failPending = code;
            deliver();
        },
        Qt::QueuedConnection);
}

void TSocketConnection::attemptFailed(int code)
{
    // An attempt that failed has no disconnect steps.
    m_finished = true;
    shut();
    m_owner.errorEvent(*this, SocketErrorEvent::Connect, code);
    if (code != 0)
        showAsynchronousError(code);
    m_owner.dropped(*this);
}

void TSocketConnection::open()
{
    m_peer = m_socket->peerAddress();
    m_socket->setReadBufferSize(ReadBufferSize);
    // A move goes out the moment it is made: without this, a message sent
    // right after another one still unacknowledged (a move after "New") waits
    // for the peer's delayed acknowledgement.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_system->probe =
        UniqueFd(::fcntl(static_cast<int>(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0));
    // channelReadyRead, unlike readyRead, also reports bytes that arrive while
    // a read handler of this connection runs a nested event loop.
    connect(m_socket, &QIODevice::channelReadyRead, this, [this] {
        m_readPending = true;
        deliver();
    });
    connect(m_socket, &QAbstractSocket::disconnected, this, &TSocketConnection::peerEnded);
    m_openPending = true;
    m_readPending = m_socket->bytesAvailable() > 0;
    deliver();
}

void TSocketConnection::peerEnded()
{
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError)
        m_endCode = wasReset(m_system->probe) ? ECONNRESET : 0;
    else
        m_endCode = codeOf(error);
    m_system->probe.reset();
    m_endPending = m_endCode;
    deliver();
}

void TSocketConnection::ended(int code)
{
    if (code != 0) {
        m_owner.errorEvent(*this, SocketErrorEvent::General, code);
        if (code != 0)
            showAsynchronousError(code);
    }
    Close();
}

void TSocketConnection::deliver()
{
    if (m_delivering)
        return; // taken up by the delivery under way once its event returns
    m_delivering = true;
    while (!m_finished && m_holds == 0) {
        if (std::exchange(m_openPending, false)) {
            run([this] { m_owner.connectEvent(*this); });
        } else if (m_failPending) {
            const int code = *std::exchange(m_failPending, std::nullopt);
            run([this, code] { attemptFailed(code); });
        } else if (std::exchange(m_readPending, false)) {
            if (BytesAvailable() > 0)
                run([this] { m_owner.readEvent(*this); });
        } else if (m_endPending) {
            const int code = *std::exchange(m_endPending, std::nullopt);
            run([this, code] { ended(code); });
        } else {
            break;
        }
    }
    m_delivering = false;
}

void TSocketConnection::shut()
{
    m_openPending = m_readPending = false;
    m_failPending.reset();
    m_endPending.reset();
    m_system->stop();
    disconnect(m_socket, nullptr, this, nullptr);
    if (m_socket->isOpen()) {
        m_socket->flush();
        m_socket->close();
    }
}

void TSocketConnection::dispose()
{
    if (m_disposed)
        return;
    m_disposed = m_finished = true;
    shut();
    if (m_running == 0)
        deleteLater();
}

// ---------------------------------------------------------------------------
// TClientSocket

TClientSocket::TClientSocket(QObject *parent) : QObject(parent) {}

TClientSocket::~TClientSocket() = default;

bool TClientSocket::Active() const
{
    return m_active;
}

void TClientSocket::SetActive(bool active)
{
    if (!active) {
        if (m_active)
            m_connection->Close();
        else
            abandon();
        return;
    }
    if (m_active)
        return;
    abandon();

    auto *socket = new TSocketConnection(*this, new QTcpSocket, this);
    m_connection = socket;
    if (Host.isEmpty())
        failAtOnce(*socket, SocketError("No address specified"));

    // An address typed as such needs no lookup (and QHostInfo would make a
    // reverse one for it); a name is looked up, waiting for the answer.
    QList<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(Host)) {
        addresses << literal;
    } else {
        const QHostInfo lookup = QHostInfo::fromName(Host);
        if (lookup.error() == QHostInfo::NoError)
            addresses = lookup.addresses();
    }
    if (addresses.isEmpty()) {
        socket->failLater(HostNotFoundCode);
        return;
    }
    if (const int code = socket->connectTo(addresses, Port); code != 0)
        failAtOnce(*socket, SocketError::onApi(systemText(code), code, "connect"));
}

TSocketConnection *TClientSocket::Socket() const
{
    return m_connection;
}

void TClientSocket::connectEvent(TSocketConnection &socket)
{
    m_active = true;
    runEvent(OnConnect, socket);
}

void TClientSocket::readEvent(TSocketConnection &socket)
{
    runEvent(OnRead, socket);
}

void TClientSocket::errorEvent(TSocketConnection &socket, SocketErrorEvent event, int &errorCode)
{
    runEvent(OnError, socket, event, errorCode);
}

void TClientSocket::closed(TSocketConnection &socket)
{
    if (m_connection == &socket) {
        m_connection = nullptr;
        m_active = false;
    }
    runEvent(OnDisconnect, socket);
    socket.dispose();
}

void TClientSocket::dropped(TSocketConnection &socket)
{
    if (m_connection == &socket)
        m_connection = nullptr;
    socket.dispose();
}

void TClientSocket::failAtOnce(TSocketConnection &socket, const SocketError &error)
{
    socket.Close();
    throw error;
}

void TClientSocket::abandon()
{
    if (TSocketConnection *socket = std::exchange(m_connection, nullptr))
        socket->dispose();
}

// ---------------------------------------------------------------------------
// TServerSocket

TServerSocket::TServerSocket(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TServerSocket::acceptPending);
}

TServerSocket::~TServerSocket() = default;

bool TServerSocket::Active() const
{
    return m_server->isListening();
}

void TServerSocket::SetActive(bool active)
{
    if (active == Active())
        return;
    if (!active) {
        m_server->close();
        for (TSocketConnection *socket : std::exchange(m_connections, {}))
            socket->dispose();
        return;
    }
    UniqueFd listener = listenEverywhere(Port);
    if (!m_server->setSocketDescriptor(listener.get())) {
        const int code = codeOf(m_server->serverError());
        throw SocketError::onApi(systemText(code), code, "listen");
    }
    listener.release();
}

quint16 TServerSocket::ListeningPort() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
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

void TServerSocket::acceptPending()
{
    while (QTcpSocket *accepted = m_server->nextPendingConnection()) {
        if (MaxConnections > 0 && ActiveConnections() >= MaxConnections) {
            delete accepted; // the peer sees its connection end; nothing else happens
            continue;
        }
        auto *socket = new TSocketConnection(*this, accepted, this);
        m_connections.push_back(socket);
        socket->open();
    }
}

void TServerSocket::connectEvent(TSocketConnection &socket)
{
    runEvent(OnClientConnect, socket);
}

void TServerSocket::readEvent(TSocketConnection &socket)
{
    runEvent(OnClientRead, socket);
}

void TServerSocket::errorEvent(TSocketConnection &socket, SocketErrorEvent event, int &errorCode)
{
    runEvent(OnClientError, socket, event, errorCode);
}

void TServerSocket::closed(TSocketConnection &socket)
{
    runEvent(OnClientDisconnect, socket);
    dropped(socket);
}

void TServerSocket::dropped(TSocketConnection &socket)
{
    std::erase(m_connections, &socket);
    socket.dispose();
}

} // namespace zentavo
