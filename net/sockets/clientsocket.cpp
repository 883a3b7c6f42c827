/*
 * Drives a join from SetActive(true) to one connected socket or one failure. Direct addresses come
 * from a list, a typed address or a background lookup; tryNext() starts them staggered, and a
 * SOCKS5 proxy may enter the race after its own delay. The first attempt in m_attempts to succeed
 * hands its descriptor to the TSocketConnection, and stopAttempt() discards the rest. Failures
 * meet in tryNextOrGiveUp(). An open connection reports back through the Owner methods, which keep
 * m_connection and m_active in step with the user's events.
 */
#include "net/sockets/clientsocket.h"

#include "net/sockets/namelookup.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace zentavo {

namespace {

// A name the lookup cannot find leaves no address to connect to: the attempt
// fails the way a connect() to an unusable address does.
constexpr int HostNotFoundCode = EADDRNOTAVAIL;

} // namespace

// One address being connected to: its socket, watched until it is answered.
// The notifiers go from the event loop: an attempt may end inside their
// signal. An attempt through the proxy goes on, once connected, with the
// proxy's handshake, read as it comes.
struct TClientSocket::Connecting {
    sockets::UniqueFd fd;
    QSocketNotifier *notifier;
    QSocketNotifier *reader = nullptr;
    bool proxy = false;
    enum class Stage { Connect, Greeting, Request } stage = Stage::Connect;
    QByteArray received;

    Connecting(sockets::UniqueFd socket, QObject *parent)
        : fd(std::move(socket))
        , notifier(new QSocketNotifier(fd.get(), QSocketNotifier::Write, parent))
    {}
    ~Connecting()
    {
        for (QSocketNotifier *n : {notifier, reader}) {
            if (n) {
                n->setEnabled(false);
                n->deleteLater();
            }
        }
    }
    Connecting(const Connecting &) = delete;
    Connecting &operator=(const Connecting &) = delete;
};

namespace {

// What a SOCKS5 refusal means, as the system's error codes: tor's own codes
// (0xF0 on) tell an onion service that is not there, or that wants a key.
int proxyRefusalCode(int reply)
{
    // The reply byte must be passed as unsigned: 0xF0 taken from a signed char would be -16 and
    // fall to the default.
    switch (reply) {
    case 0x02:
    case 0xF4:
    case 0xF5:
        return EACCES;
    case 0x03:
        return ENETUNREACH;
    case 0x04:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF3:
    case 0xF6:
        return EHOSTUNREACH;
    case 0x06:
    case 0xF7:
        return ETIMEDOUT;
    default:
        return ECONNREFUSED;
    }
}

// A short send counts as a failure, since nothing here keeps the remainder for a later try.
bool sendAll(int fd, const QByteArray &bytes)
{
    // A fresh socket's buffer takes these few bytes at once.
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT)
           == bytes.size();
}

} // namespace

TClientSocket::TClientSocket(QObject *parent)
    : QObject(parent)
    , m_stagger(new QTimer(this))
    , m_deadline(new QTimer(this))
    , m_proxyDelay(new QTimer(this))
{
    m_stagger->setSingleShot(true);
    connect(m_stagger, &QTimer::timeout, this, [this] {
        // When all the remaining addresses are refused at once, tryNext() starts nothing, and the
        // join must then turn to the proxy or end, unless an earlier attempt is still open.
        if (!tryNext())
            tryNextOrGiveUp();
    });
    m_proxyDelay->setSingleShot(true);
    connect(m_proxyDelay, &QTimer::timeout, this, &TClientSocket::startProxy);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { giveUp(ETIMEDOUT); });
}

TClientSocket::~TClientSocket()
{
    // An open connection is a child object: its own destructor shuts the socket, and no
    // OnDisconnect runs.
    stopAttempt();
}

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

    auto *socket = new TSocketConnection(*this, this);
    // Set before the checks below: failAtOnce() closes this socket, and closed() resets the
    // component only for the connection it finds in m_connection.
    m_connection = socket;
    if (Host.isEmpty() && Addresses.isEmpty() && !Proxy)
        failAtOnce(*socket, SocketError("No address specified"));
    m_deadline->start(Proxy ? std::chrono::milliseconds(ProxyConnectTimeout)
                            : std::chrono::milliseconds(ConnectTimeout));
    // Stays the reported code when no address is ever tried, as after a lookup that finds nothing;
    // later failures overwrite it.
    m_lastCode = HostNotFoundCode;
    m_proxyReply = 0;
    m_proxyStage = Proxy ? ProxyStage::Due : ProxyStage::None;

    if (!Addresses.isEmpty() || Host.isEmpty()) {
        m_addresses = Addresses;
        if (!Proxy) {
            if (!tryNext())
                failAtOnce(*socket, SocketError::onApi(m_lastCode, "connect"));
            return;
        }
        if (tryNext())
            m_proxyDelay->start(ProxyDelay);
        else
            startProxy();
        return;
    }
    // Started before the lookup, so slow name servers do not put off the proxy's turn.
    if (Proxy)
        m_proxyDelay->start(ProxyDelay);

    // An address typed as such needs no lookup.
    if (QHostAddress address; address.setAddress(Host)) {
        m_addresses = {{address, Port}};
        if (!tryNext() && !Proxy)
            failAtOnce(*socket, SocketError::onApi(m_lastCode, "connect"));
        else if (m_attempts.empty())
            startProxy();
        return;
    }
    // A name is looked up in the background: the window goes on meanwhile,
    // however long the name servers take. An abandoned attempt takes its
    // lookup, and the answer, with it.
    m_lookup = NameLookup::addressesOf(
        Host, [this](const QList<QHostAddress> &addresses) { lookedUp(addresses); });
}

TSocketConnection *TClientSocket::Socket() const
{
    return m_connection;
}

void TClientSocket::lookedUp(const QList<QHostAddress> &addresses)
{
    m_lookup.reset();
    m_addresses.clear();
    for (const QHostAddress &address : addresses)
        m_addresses.append({address, Port});
    tryNextOrGiveUp();
}

bool TClientSocket::tryNext()
{
    while (!m_addresses.isEmpty()) {
        int code = 0;
        const Direct next = m_addresses.takeFirst();
        sockets::UniqueFd fd = sockets::StartConnect(next.address, next.port, code);
        if (code != 0) {
            m_lastCode = code;
            continue;
        }
        auto attempt = std::make_unique<Connecting>(std::move(fd), this);
        connect(attempt->notifier, &QSocketNotifier::activated, this,
                [this, raw = attempt.get()] { attemptAnswered(raw); });
        m_attempts.push_back(std::move(attempt));
        // Armed only while an address is left: three that stay silent start at about 0, 250 and
        // 500 ms, and the third leaves the timer off.
        if (!m_addresses.isEmpty())
            m_stagger->start(AttemptStagger);
        return true;
    }
    return false;
}

void TClientSocket::tryNextOrGiveUp()
{
    if (!m_attempts.empty() || tryNext())
        return;
    // Nothing direct is left: the proxy need not wait for its turn.
    if (m_proxyStage == ProxyStage::Due) {
        startProxy();
        return;
    }
    // While Preparing, the join stays open even with m_attempts empty: the proxy's answer or the
    // deadline moves it on.
    if (m_proxyStage != ProxyStage::Preparing)
        giveUp(m_lastCode);
}

bool TClientSocket::proxyPending() const
{
    return m_proxyStage == ProxyStage::Due || m_proxyStage == ProxyStage::Preparing;
}

void TClientSocket::startProxy()
{
    m_proxyDelay->stop();
    // Both the delay timer and a failure of the direct addresses lead here; once the stage has
    // left Due, the later of the two does nothing.
    if (m_proxyStage != ProxyStage::Due || !Proxy)
        return;
    m_proxyStage = ProxyStage::Preparing;
    m_proxyToken = std::make_shared<int>(0);
    // The callbacks hold only a weak reference, so they expire as soon as stopAttempt() drops
    // m_proxyToken. They check it before touching this object, which may be gone by then. A new
    // attempt makes its own token, so late answers to an old one cannot reach it.
    const std::weak_ptr<int> token = m_proxyToken;
    // From the event loop: the proxy's answer never comes inside SetActive().
    QTimer::singleShot(0, this, [this, token] {
        if (token.expired() || !Proxy || !Proxy->prepare) {
            if (!token.expired())
                proxyFailed(ECONNREFUSED);
            return;
        }
        Proxy->prepare(
            [this, token](const sockets::SocketEndpoint &endpoint) {
                if (!token.expired())
                    proxyReady(endpoint);
            },
            [this, token](int code) {
                if (!token.expired())
                    proxyFailed(code);
            });
    });
}

void TClientSocket::proxyReady(const sockets::SocketEndpoint &endpoint)
{
    if (m_proxyStage != ProxyStage::Preparing)
        return;
    m_proxyStage = ProxyStage::Done;
    int code = 0;
    sockets::UniqueFd fd = sockets::StartConnect(endpoint, code);
    if (code != 0) {
        proxyFailed(code);
        return;
    }
    auto attempt = std::make_unique<Connecting>(std::move(fd), this);
    attempt->proxy = true;
    connect(attempt->notifier, &QSocketNotifier::activated, this,
            [this, raw = attempt.get()] { proxyAnswered(raw); });
    m_attempts.push_back(std::move(attempt));
}

void TClientSocket::proxyFailed(int code)
{
    m_proxyStage = ProxyStage::Done;
    m_lastCode = code;
    tryNextOrGiveUp();
}

void TClientSocket::proxyAnswered(Connecting *attempt)
{
    // The pointer is matched against m_attempts before it is used. Through found, failWith
    // destroys the attempt, so a return must follow it without another look at attempt or its
    // bytes.
    const auto found = std::ranges::find(m_attempts, attempt, &std::unique_ptr<Connecting>::get);
    if (found == m_attempts.end() || !Proxy)
        return;
    const auto failWith = [&](int code) {
        m_attempts.erase(found);
        proxyFailed(code);
    };
    const int fd = attempt->fd.get();
    using Stage = Connecting::Stage;
    if (attempt->stage == Stage::Connect) {
        // A connected socket stays writable, so this notifier would otherwise keep firing during
        // the handshake.
        attempt->notifier->setEnabled(false);
        if (const int code = sockets::ConnectOutcome(fd); code != 0) {
            failWith(code);
            return;
        }
        // No authentication: tor's SOCKS port asks for none.
        if (!sendAll(fd, QByteArray("\x05\x01\x00", 3))) {
            failWith(ECONNRESET);
            return;
        }
        attempt->stage = Stage::Greeting;
        attempt->reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(attempt->reader, &QSocketNotifier::activated, this,
                [this, attempt] { proxyAnswered(attempt); });
        return;
    }
    // Only as many bytes as the proxy's reply has: what follows it is the
    // game's.
    qsizetype wanted = 2;
    if (attempt->stage == Stage::Request) {
        // Five bytes reach the address type and the first address byte, enough to know the full
        // length: 4 header bytes, the address and 2 port bytes. That makes 10 for IPv4, 22 for
        // IPv6 and 7 plus the length byte for a name, so a 9-character name gives 16. The largest,
        // 262, fits the buffer.
        wanted = 5;
        if (attempt->received.size() >= 5) {
            const char type = attempt->received[3];
            wanted = type == 1 ? 10 : type == 4 ? 22 : 7 + quint8(attempt->received[4]);
        }
    }
    char buffer[300];
    const ssize_t n = ::recv(fd, buffer, size_t(wanted - attempt->received.size()), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        failWith(n == 0 ? ECONNRESET : errno);
        return;
    }
    attempt->received.append(buffer, n);
    const QByteArray &got = attempt->received;
    if (attempt->stage == Stage::Greeting) {
        if (got.size() < 2)
            return;
        if (got[0] != 5 || got[1] != 0) {
            failWith(ECONNREFUSED);
            return;
        }
        const QByteArray name = Proxy->host.toLatin1();
        if (name.isEmpty() || name.size() > 255) {
            failWith(EINVAL);
            return;
        }
        const quint16 port = Proxy->port;
        // The explicit size 4 keeps the zero byte, where a plain literal would end. For host "abc"
        // and port 8888 the request has 10 bytes: these four, the length 3, the name, then 0x22
        // and 0xB8, high byte first.
        const QByteArray request = QByteArray("\x05\x01\x00\x03", 4) + char(name.size()) + name
                                   + char(port >> 8) + char(port & 0xff);
        attempt->received.clear();
        attempt->stage = Stage::Request;
        if (!sendAll(fd, request))
            failWith(ECONNRESET);
        return;
    }
    // Judged from two bytes, without waiting for the rest of a refusal. The reply code is stored
    // before failWith, which may run OnError, where ProxyReply() can be read.
    if (got.size() >= 2 && (got[0] != 5 || got[1] != 0)) {
        m_proxyReply = got[0] == 5 ? quint8(got[1]) : 0;
        failWith(got[0] == 5 ? proxyRefusalCode(quint8(got[1])) : EPROTO);
        return;
    }
    if (got.size() >= 4 && got[3] != 1 && got[3] != 3 && got[3] != 4) {
        failWith(EPROTO);
        return;
    }
    if (got.size() < 5)
        return;
    const char type = got[3];
    if (got.size() < (type == 1 ? 10 : type == 4 ? 22 : 7 + quint8(got[4])))
        return;
    // Connected through the proxy: the others are given up.
    sockets::UniqueFd connected = std::move(attempt->fd);
    const QString name = Proxy->host;
    stopAttempt();
    m_connection->open(std::move(connected), name);
}

void TClientSocket::attemptAnswered(Connecting *attempt)
{
    const auto found = std::ranges::find(m_attempts, attempt, &std::unique_ptr<Connecting>::get);
    if (found == m_attempts.end())
        return;
    attempt->notifier->setEnabled(false);
    const int code = sockets::ConnectOutcome(attempt->fd.get());
    if (code == 0) {
        sockets::UniqueFd connected = std::move(attempt->fd);
        stopAttempt(); // the others are given up
        m_connection->open(std::move(connected));
        return;
    }
    m_lastCode = code;
    m_attempts.erase(found);
    // A refused address need not wait for its turn to pass.
    m_stagger->stop();
    tryNextOrGiveUp();
    // With another attempt still open, tryNextOrGiveUp() starts nothing, and the timer was stopped
    // above; without this restart the remaining addresses would wait for that attempt to end.
    if (!m_attempts.empty() && !m_addresses.isEmpty() && !m_stagger->isActive())
        m_stagger->start(AttemptStagger);
}

void TClientSocket::giveUp(int code)
{
    // Must come before fail(), which may run OnError at once: a handler there may call
    // SetActive(true), and clearing afterwards would wipe out the new attempt.
    stopAttempt();
    if (m_connection)
        m_connection->fail(code);
}

// Leaves m_connection and m_proxyReply alone: giveUp() still has to fail the connection, and the
// proxy's reply stays readable afterwards.
void TClientSocket::stopAttempt()
{
    m_lookup.reset(); // an answer still to come is never given
    m_deadline->stop();
    m_stagger->stop();
    m_proxyDelay->stop();
    m_proxyToken.reset();
    m_proxyStage = ProxyStage::None;
    m_attempts.clear();
    m_addresses.clear();
}

void TClientSocket::connectEvent(TSocketConnection &socket)
{
    m_active = true;
    RunEvent(OnConnect, socket);
}

void TClientSocket::readEvent(TSocketConnection &socket)
{
    RunEvent(OnRead, socket);
}

void TClientSocket::errorEvent(TSocketConnection &socket, SocketErrorEvent event, int &errorCode)
{
    // The connection looks at errorCode again after this returns: at 0, a failed attempt is not
    // reported as unhandled, and SendText() does not throw.
    RunEvent(OnError, socket, event, errorCode);
}

void TClientSocket::closed(TSocketConnection &socket)
{
    // Reset before OnDisconnect, so that its handler finds the component inactive and may start a
    // new join. The connection is disposed of last, as the event still uses it.
    if (m_connection == &socket) {
        m_connection = nullptr;
        m_active = false;
        stopAttempt();
    }
    RunEvent(OnDisconnect, socket);
    socket.dispose();
}

void TClientSocket::dropped(TSocketConnection &socket)
{
    // An OnError handler may already have started a new join, whose connection must stay in place.
    if (m_connection == &socket)
        m_connection = nullptr;
    socket.dispose();
}

void TClientSocket::failAtOnce(TSocketConnection &socket, const SocketError &error)
{
    // Close() comes back through closed(), so OnDisconnect has run and m_connection is cleared
    // before the caller sees the exception.
    socket.Close();
    throw error;
}

void TClientSocket::abandon()
{
    stopAttempt();
    // dispose() does not call back into the owner, so no event runs. SetActive() comes here only
    // while m_active is false, which is why the flag is not touched.
    if (TSocketConnection *socket = std::exchange(m_connection, nullptr))
        socket->dispose();
}

} // namespace zentavo
