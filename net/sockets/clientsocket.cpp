#include "net/sockets/clientsocket.h"

#include "platform/handler.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <utility>

namespace zentavo {

namespace {

// A name the lookup cannot find leaves no address to connect to: the attempt
// fails the way a connect() to an unusable address does.
constexpr int HostNotFoundCode = EADDRNOTAVAIL;

} // namespace

TClientSocket::TClientSocket(QObject *parent)
    : QObject(parent)
    , m_attemptNotifier(new QSocketNotifier(QSocketNotifier::Write, this))
    , m_deadline(new QTimer(this))
{
    connect(m_attemptNotifier, &QSocketNotifier::activated, this, &TClientSocket::attemptAnswered);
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

    // An address typed as such needs no lookup (and QHostInfo would make a
    // reverse one for it).
    if (QHostAddress address; address.setAddress(Host)) {
        m_addresses = {address};
        if (const int code = tryNext(HostNotFoundCode); code != 0)
            failAtOnce(*socket, SocketError::onApi(code, "connect"));
        return;
    }
    // A name is looked up in the background: the window goes on meanwhile,
    // however long the name servers take.
    // Its answer goes to the application object, which outlives every lookup
    // (Qt loses what it holds for a lookup whose receiver goes first), and on
    // to this socket if it is still there and still waiting for it.
    m_lookupId = QHostInfo::lookupHost(Host, QCoreApplication::instance(),
                                       [self = QPointer(this)](const QHostInfo &info) {
                                           if (self)
                                               self->lookedUp(info);
                                       });
}

TSocketConnection *TClientSocket::Socket() const
{
    return m_connection;
}

void TClientSocket::lookedUp(const QHostInfo &info)
{
    if (info.lookupId() != m_lookupId)
        return; // an abandoned attempt's answer
    m_lookupId = -1;
    if (info.error() == QHostInfo::NoError)
        m_addresses = info.addresses();
    if (const int code = tryNext(HostNotFoundCode); code != 0)
        giveUp(code);
}

int TClientSocket::tryNext(int lastCode)
{
    while (!m_addresses.isEmpty()) {
        int code = 0;
        sockets::UniqueFd fd = sockets::StartConnect(m_addresses.takeFirst(), Port, code);
        if (code == 0) {
            m_attemptNotifier->setSocket(fd.get());
            m_attemptNotifier->setEnabled(true);
            m_attempt = std::move(fd);
            return 0;
        }
        lastCode = code;
    }
    return lastCode;
}

void TClientSocket::attemptAnswered()
{
    m_attemptNotifier->setEnabled(false);
    int code = sockets::ConnectOutcome(m_attempt.get());
    if (code == 0) {
        m_deadline->stop();
        m_addresses.clear();
        m_connection->open(std::exchange(m_attempt, {}));
        return;
    }
    m_attempt.reset();
    code = tryNext(code);
    if (code != 0)
        giveUp(code);
}

void TClientSocket::giveUp(int code)
{
    stopAttempt();
    if (m_connection)
        m_connection->fail(code);
}

void TClientSocket::stopAttempt()
{
    m_lookupId = -1; // an answer still to come is ignored
    m_deadline->stop();
    m_attemptNotifier->setEnabled(false);
    m_attempt.reset();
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
