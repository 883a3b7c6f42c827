#include "net/sockets/system.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/un.h>
#include <unistd.h>

namespace zentavo::sockets {

namespace {

// A peer whose machine has gone away (power, cable, Wi-Fi: nothing answers,
// not even with a reset) is noticed within about half a minute: the read then
// fails with ETIMEDOUT (110). A living peer's system answers the probes and
// acknowledges moves even while the program itself is stopped, so a slow
// opponent is never taken for a dead one. None of this shows in the game's
// messages.
DeadPeerTimings deadPeerTimings;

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

void setOption(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

QString SystemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

UniqueFd StartConnect(const QHostAddress &address, quint16 port, int &errorCode)
{
    const SocketAddress target(address, port);
    UniqueFd fd(::socket(target.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    errorCode = 0;
    if (!fd)
        errorCode = errno;
    else if (::connect(fd.get(), target.get(), target.size()) != 0 && errno != EINPROGRESS
             && errno != EINTR)
        errorCode = errno;
    return fd;
}

UniqueFd StartConnect(const SocketEndpoint &endpoint, int &errorCode)
{
    if (endpoint.path.isEmpty())
        return StartConnect(endpoint.address, endpoint.port, errorCode);
    errorCode = 0;
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(endpoint.path);
    if (path.size() >= qsizetype(sizeof target.sun_path)) {
        errorCode = ENAMETOOLONG;
        return {};
    }
    std::memcpy(target.sun_path, path.constData(), size_t(path.size()));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        errorCode = errno;
    else if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0
             && errno != EINPROGRESS && errno != EINTR)
        errorCode = errno;
    return fd;
}

int ConnectOutcome(int fd)
{
    int code = 0;
    socklen_t size = sizeof code;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0)
        return errno;
    return code;
}

void SetDeadPeerTimings(const DeadPeerTimings &timings)
{
    deadPeerTimings = timings;
}

DeadPeerTimings CurrentDeadPeerTimings()
{
    return deadPeerTimings;
}

void PrepareGameConnection(int fd)
{
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // A move goes out the moment it is made: without this, a message sent
    // right after another one still unacknowledged (a move after "New")
    // waits for the peer's delayed acknowledgement.
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, deadPeerTimings.keepIdle);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, deadPeerTimings.keepInterval);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, deadPeerTimings.keepCount);
    const unsigned timeout = deadPeerTimings.userTimeoutMs;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

QHostAddress PeerAddress(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return {};
    QHostAddress peer(reinterpret_cast<const sockaddr *>(&address));
    return peer;
}

void DiscardUnread(int fd, qint64 limit)
{
    char scrap[4096];
    for (qint64 discarded = 0; discarded < limit;) {
        const ssize_t n = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0)
            discarded += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
}

} // namespace zentavo::sockets
