#include "net/sockets/connection.h"

#include "net/sockets/error.h"
#include "net/sockets/namelookup.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/socket.h>

namespace zentavo {

namespace {

// How much a closing connection reads and throws away so that it can end in
// order instead of with a reset.
constexpr qint64 DiscardLimit = 16 * TSocketConnection::ReadBufferSize;

// An error code no handler dealt with; the flow goes on.
void reportAsynchronousError(int code)
{
    ReportUnhandledError(SocketError::asynchronous(code));
}

} // namespace

TSocketConnection::TSocketConnection(Owner &owner, QObject *parent)
    : QObject(parent)
    , m_owner(owner)
{}

TSocketConnection::~TSocketConnection()
{
    shut();
}

// Every event runs inside RunEvent, so nothing is thrown through here.
template <typename Call>
void TSocketConnection::run(Call &&call)
{
    ++m_running;
    std::forward<Call>(call)();
    if (--m_running == 0 && m_disposed)
        deleteLater();
}

QString TSocketConnection::RemoteAddress() const
{
    if (!m_peerName.isEmpty())
        return m_peerName;
    bool isIPv4 = false;
    const quint32 ipv4 = m_peer.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : m_peer.toString();
}

void TSocketConnection::LookUpRemoteHost(std::function<void(const QString &name)> found)
{
    // The plain form: an IPv4 peer's mapped IPv6 address has no name.
    const QString address = RemoteAddress();
    if (address.isEmpty() || !m_peerName.isEmpty()) {
        QTimer::singleShot(0, this, [found = std::move(found)] { found({}); });
        return;
    }
    // The lookup goes with the connection, and with it its answer.
    m_nameLookup = NameLookup::nameOf(QHostAddress(address), std::move(found));
}

QByteArray TSocketConnection::ReceiveText()
{
    QByteArray text = Peek(BytesAvailable());
    Skip(text.size());
    return text;
}

QByteArray TSocketConnection::Peek(qint64 max) const
{
    const qint64 size = std::min(max, BytesAvailable());
    return size > 0 ? m_input.mid(m_inputStart, size) : QByteArray();
}

void TSocketConnection::Skip(qint64 count)
{
    const qint64 size = std::min(count, BytesAvailable());
    if (size <= 0)
        return;
    m_inputStart += size;
    if (m_inputStart == m_input.size()) {
        m_input.resize(0); // keeps its capacity
        m_inputStart = 0;
    }
    // There is room again: let the system hand on what it holds.
    if (m_readNotifier && !m_endCode && !m_finished)
        m_readNotifier->setEnabled(true);
}

qint64 TSocketConnection::BytesAvailable() const
{
    return m_input.size() - m_inputStart;
}

void TSocketConnection::SendText(std::string_view text)
{
    if (Connected()) {
        m_output.append(text.data(), static_cast<qsizetype>(text.size()));
        const int code = flushOutput();
        if (code == 0)
            return;
        m_endCode = code; // broken under this very send: reported here alone
    }
    int code = m_endCode && *m_endCode != 0 ? *m_endCode : EPIPE;
    run([&] { m_owner.errorEvent(*this, SocketErrorEvent::Send, code); });
    Close();
    if (code != 0)
        throw SocketError::onApi(code, "send");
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
    return !m_finished && m_socket && !m_endCode;
}

void TSocketConnection::Hold()
{
    ++m_holds;
}

void TSocketConnection::Release(Replay replay)
{
    Q_ASSERT(m_holds > 0);
    if (m_holds == 0 || --m_holds > 0)
        return;
    if (BytesAvailable() > 0)
        m_readPending = true;
    if (replay == Replay::Now && m_running == 0 && !m_delivering)
        deliver(Pace::AllNow);
    else
        deliverLater();
}

bool TSocketConnection::Held() const
{
    return m_holds > 0;
}

void TSocketConnection::Pause(std::chrono::milliseconds duration)
{
    if (m_finished)
        return;
    if (!m_pause) {
        m_pause = new QTimer(this);
        m_pause->setSingleShot(true);
        connect(m_pause, &QTimer::timeout, this, [this] {
            if (BytesAvailable() > 0)
                m_readPending = true; // offered again, whether or not more came
            deliver();
        });
    }
    m_pause->start(duration);
}

int TSocketConnection::Descriptor() const
{
    return m_socket.get();
}

void TSocketConnection::open(sockets::UniqueFd socket, const QString &peerName)
{
    m_peerName = peerName;
    m_socket = std::move(socket);
    const int fd = m_socket.get();
    sockets::PrepareGameConnection(fd);
    m_peer = sockets::PeerAddress(fd);
    m_input.reserve(ReadBufferSize);

    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TSocketConnection::readFromSystem);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TSocketConnection::writeToSystem);

    m_openPending = true;
    readFromSystem(); // the peer may have sent already; delivers the made event first
}

void TSocketConnection::fail(int code)
{
    m_failPending = code;
    deliver();
}

void TSocketConnection::readFromSystem()
{
    bool arrived = false;
    while (m_socket && !m_endCode && BytesAvailable() < ReadBufferSize) {
        if (m_inputStart > 0) {
            m_input.remove(0, m_inputStart);
            m_inputStart = 0;
        }
        const qsizetype held = m_input.size();
        const qsizetype room = ReadBufferSize - held;
        m_input.resize(held + room);
        const ssize_t n = ::recv(m_socket.get(), m_input.data() + held, static_cast<size_t>(room),
                                 0);
        m_input.resize(held + std::max<qsizetype>(n, 0));
        if (n > 0) {
            arrived = true;
            if (OnArrival)
                OnArrival(QByteArrayView(m_input).sliced(held, n));
        } else if (n == 0)
            peerEnded(0);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        else if (errno != EINTR)
            peerEnded(errno);
    }
    // A full buffer stops reading: TCP flow control holds the peer back.
    if (m_readNotifier)
        m_readNotifier->setEnabled(m_socket && !m_endCode && BytesAvailable() < ReadBufferSize);
    if (arrived)
        m_readPending = true;
    // From the event loop, as the next turn of it: a read event that is due
    // there already is never followed by another in the same turn.
    deliverLater();
}

int TSocketConnection::flushOutput()
{
    while (!m_output.isEmpty()) {
        const ssize_t n = ::send(m_socket.get(), m_output.constData(),
                                 static_cast<size_t>(m_output.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            m_output.remove(0, n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeNotifier->setEnabled(true);
            return 0;
        } else if (errno != EINTR) {
            m_output.clear();
            return errno;
        }
    }
    m_writeNotifier->setEnabled(false);
    return 0;
}

void TSocketConnection::writeToSystem()
{
    // The system has room again for what waits to be sent. A connection that
    // broke meanwhile ends as if the read side had found out.
    if (const int code = flushOutput(); code != 0 && !m_endCode) {
        peerEnded(code);
        deliver();
    }
}

void TSocketConnection::peerEnded(int code)
{
    m_endCode = code;
    m_endPending = code;
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
}

void TSocketConnection::deliverLater()
{
    if (std::exchange(m_deliveryPosted, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_deliveryPosted = false;
            deliver();
        },
        Qt::QueuedConnection);
}

void TSocketConnection::deliver(Pace pace)
{
    if (m_delivering)
        return; // taken up by the delivery under way once its event returns
    m_delivering = true;
    const auto paused = [this, pace] {
        return pace == Pace::OnePerTurn && m_pause && m_pause->isActive();
    };
    while (!m_finished && m_holds == 0 && !paused()) {
        if (std::exchange(m_openPending, false)) {
            run([this] { m_owner.connectEvent(*this); });
        } else if (m_failPending) {
            const int code = *std::exchange(m_failPending, std::nullopt);
            run([this, code] { attemptFailed(code); });
        } else if (std::exchange(m_readPending, false)) {
            const qint64 unread = BytesAvailable();
            if (unread == 0)
                continue;
            run([this] { m_owner.readEvent(*this); });
            // More to read: what the handler left after taking some, or what
            // arrived while it ran. The next read comes from the event loop.
            const qint64 left = BytesAvailable();
            m_readPending = left > 0 && (m_readPending || left < unread);
            if (m_readPending && pace == Pace::OnePerTurn) {
                deliverLater();
                break;
            }
        } else if (m_endPending) {
            const int code = *std::exchange(m_endPending, std::nullopt);
            run([this, code] { ended(code); });
        } else {
            break;
        }
    }
    m_delivering = false;
}

void TSocketConnection::attemptFailed(int code)
{
    // An attempt that failed has no disconnect steps.
    m_finished = true;
    shut();
    m_owner.errorEvent(*this, SocketErrorEvent::Connect, code);
    if (code != 0)
        reportAsynchronousError(code);
    m_owner.dropped(*this);
}

void TSocketConnection::ended(int code)
{
    if (code != 0) {
        m_owner.errorEvent(*this, SocketErrorEvent::General, code);
        if (code != 0)
            reportAsynchronousError(code);
    }
    Close();
}

void TSocketConnection::shut()
{
    m_openPending = m_readPending = false;
    m_failPending.reset();
    m_endPending.reset();
    if (m_pause)
        m_pause->stop();
    // The notifiers may be the ones whose signal is running now.
    for (QSocketNotifier *notifier :
         {std::exchange(m_readNotifier, nullptr), std::exchange(m_writeNotifier, nullptr)}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    if (m_socket) {
        if (!m_output.isEmpty() && !m_endCode)
            ::send(m_socket.get(), m_output.constData(), static_cast<size_t>(m_output.size()),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (!m_endCode)
            sockets::DiscardUnread(m_socket.get(), DiscardLimit);
        m_socket.reset();
    }
    m_output.clear();
    m_input.resize(0);
    m_inputStart = 0;
}

void TSocketConnection::dispose()
{
    if (m_disposed)
        return;
    m_disposed = m_finished = true;
    shut();
    m_nameLookup.reset(); // a name no one will show is not looked up
    if (m_running == 0)
        deleteLater();
}

} // namespace zentavo
