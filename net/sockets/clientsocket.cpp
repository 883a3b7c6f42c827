#include "net/sockets/clientsocket.h"

#include "net/sockets/namelookup.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zentavo {

namespace {

// A name the lookup cannot find leaves no address to connect to: the attempt
// fails the way a connect() to an unusable address does.
constexpr int HostNotFoundCode = EADDRNOTAVAIL;

} // namespace

// One address being connected to: its socket, watched until it is answered.
// The notifier goes from the event loop: an attempt may end inside its
// signal.
struct TClientSocket::Connecting {
    sockets::UniqueFd fd;
    QSocketNotifier *notifier;

    Connecting(sockets::UniqueFd socket, QObject *parent)
        : fd(std::move(socket))
        , notifier(new QSocketNotifier(fd.get(), QSocketNotifier::Write, parent))
    {}
    ~Connecting()
    {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    Connecting(const Connecting &) = delete;
    Connecting &operator=(const Connecting &) = delete;
};

TClientSocket::TClientSocket(QObject *parent)
    : QObject(parent)
    , m_stagger(new QTimer(this))
    , m_deadline(new QTimer(this))
{
    m_stagger->setSingleShot(true);
    connect(m_stagger, &QTimer::timeout, this, [this] {
        if (!tryNext() && m_attempts.empty())
            giveUp(m_lastCode);
    });
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { giveUp(ETIMEDOUT); });
}

TClientSocket::~TClientSocket()
{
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
    m_connection = socket;
    if (Host.isEmpty())
        failAtOnce(*socket, SocketError("No address specified"));
    m_deadline->start(ConnectTimeout);
    m_lastCode = HostNotFoundCode;

    // An address typed as such needs no lookup.
    if (QHostAddress address; address.setAddress(Host)) {
        m_addresses = {address};
        if (!tryNext())
            failAtOnce(*socket, SocketError::onApi(m_lastCode, "connect"));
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
    m_addresses = addresses;
    tryNextOrGiveUp();
}

bool TClientSocket::tryNext()
{
    while (!m_addresses.isEmpty()) {
        int code = 0;
        sockets::UniqueFd fd = sockets::StartConnect(m_addresses.takeFirst(), Port, code);
        if (code != 0) {
            m_lastCode = code;
            continue;
        }
        auto attempt = std::make_unique<Connecting>(std::move(fd), this);
        connect(attempt->notifier, &QSocketNotifier::activated, this,
                [this, raw = attempt.get()] { attemptAnswered(raw); });
        m_attempts.push_back(std::move(attempt));
        if (!m_addresses.isEmpty())
            m_stagger->start(AttemptStagger);
        return true;
    }
    return false;
}

void TClientSocket::tryNextOrGiveUp()
{
    if (m_attempts.empty() && !tryNext())
        giveUp(m_lastCode);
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
    if (!m_attempts.empty() && !m_addresses.isEmpty() && !m_stagger->isActive())
        m_stagger->start(AttemptStagger);
}

void TClientSocket::giveUp(int code)
{
    stopAttempt();
    if (m_connection)
        m_connection->fail(code);
}

void TClientSocket::stopAttempt()
{
    m_lookup.reset(); // an answer still to come is never given
    m_deadline->stop();
    m_stagger->stop();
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
    RunEvent(OnError, socket, event, errorCode);
}

void TClientSocket::closed(TSocketConnection &socket)
{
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
    stopAttempt();
    if (TSocketConnection *socket = std::exchange(m_connection, nullptr))
        socket->dispose();
}

} // namespace zentavo
