#pragma once

// The system's socket calls that the components make themselves, so that
// every failure carries the system's own error number and text.

#include <QHostAddress>
#include <QString>

#include <utility>

#include <sys/socket.h>

namespace zentavo::sockets {

// The system's text for an error number: "Connection refused".
[[nodiscard]] QString SystemText(int code);

// Owns one file descriptor and closes it.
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
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Starts a non-blocking TCP connection to `address`, `port`. On return the
// descriptor is set, and `errorCode` is 0 while the attempt goes on (the
// socket becomes writable when it is answered: see ConnectOutcome), or the
// code of the call that failed at once.
UniqueFd StartConnect(const QHostAddress &address, quint16 port, int &errorCode);

// Where a proxy listens: a Unix socket's path, or an address and port.
struct SocketEndpoint {
    QString path;
    QHostAddress address;
    quint16 port = 0;
};

// As StartConnect, to a proxy's endpoint; a path too long for a Unix
// socket fails with ENAMETOOLONG.
UniqueFd StartConnect(const SocketEndpoint &endpoint, int &errorCode);

// How an attempt started by StartConnect ended once its socket has become
// writable: 0 when it is connected, otherwise the system's code.
[[nodiscard]] int ConnectOutcome(int fd);

// How soon a connection whose peer has vanished is given up: the system
// probes a connection that has been quiet for keepIdle seconds every
// keepInterval seconds, and gives it up once nothing at all has come back for
// userTimeout, whether it was probing or waiting for a move to be
// acknowledged; keepCount serves systems that ignore the user timeout.
struct DeadPeerTimings {
    int keepIdle = 10;
    int keepInterval = 5;
    int keepCount = 4;
    unsigned userTimeoutMs = 30'000;
};

// The timings every connection prepared from now on gets; the defaults
// unless a test scales them down.
void SetDeadPeerTimings(const DeadPeerTimings &timings);
[[nodiscard]] DeadPeerTimings CurrentDeadPeerTimings();

// Prepares an accepted or newly connected socket for the game: non-blocking,
// moves sent without delay, and a peer that has vanished noticed in time.
void PrepareGameConnection(int fd);

// The address at the other end of a connected socket; null if unknown.
[[nodiscard]] QHostAddress PeerAddress(int fd);

// Reads what the socket holds without blocking and throws it away, at most
// `limit` bytes. Closing a socket with unread bytes would reset the
// connection; after this it closes in order.
void DiscardUnread(int fd, qint64 limit);

} // namespace zentavo::sockets
