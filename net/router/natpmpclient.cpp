#include "net/router/natpmpclient.h"

#include <QSocketNotifier>
#include <QTimer>

#include <natpmp.h>

#include <cerrno>
#include <sys/socket.h>

namespace zentavo {

namespace {

// The answers' opcodes: the request's, plus 128.
constexpr unsigned char AddressAnswer = 128;
constexpr unsigned char TcpMappingAnswer = 128 + NATPMP_PROTOCOL_TCP;
// Version, opcode, result code, seconds since the router's start; then the
// address (4 bytes), or the inside port, the outside port (2 each) and the
// lifetime (4).
constexpr qsizetype ErrorAnswerSize = 8;
constexpr qsizetype AddressAnswerSize = 12;
constexpr qsizetype MappingAnswerSize = 16;
// The largest datagram NAT-PMP allows; a longer one is cut, and no answer.
constexpr qsizetype LargestDatagram = 1100;
// Datagrams read before the event loop turns again: a router that floods
// the socket never holds the thread.
constexpr int DatagramsPerTurn = 64;

// The result codes.
constexpr int UnsupportedVersion = 1;
constexpr int NetworkFailure = 3;
constexpr int UnsupportedOpcode = 5;

quint16 read16(const unsigned char *data)
{
    return static_cast<quint16>(data[0] << 8 | data[1]);
}

quint32 read32(const unsigned char *data)
{
    return static_cast<quint32>(data[0]) << 24 | static_cast<quint32>(data[1]) << 16
           | static_cast<quint32>(data[2]) << 8 | data[3];
}

// What a result code other than success says.
RouterFailure refusal(int result, const QHostAddress &outside)
{
    using Kind = RouterFailure::Kind;
    switch (result) {
    case UnsupportedVersion:
    case UnsupportedOpcode:
        return {}; // it does not speak this NAT-PMP
    case NetworkFailure:
        // The router has no outside address of its own to map to: it sits
        // behind another one.
        return {Kind::SharedAddress, result, outside};
    default:
        return {Kind::Refused, result, outside};
    }
}

} // namespace

struct NatPmpClient::Handle {
    natpmp_t natpmp{};
};

NatPmpClient::NatPmpClient(QObject *parent) : QObject(parent), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &NatPmpClient::retryDue);
}

NatPmpClient::~NatPmpClient()
{
    release();
    close();
}

bool NatPmpClient::open()
{
    if (m_handle)
        return true;
    auto handle = std::make_unique<Handle>();
    // Finds the default gateway in the routing table and connects a socket
    // to its NAT-PMP port: what arrives on it comes from there. No packet is
    // sent yet.
    if (initnatpmp(&handle->natpmp, 0, 0) < 0)
        return false;
    m_handle = std::move(handle);
    m_notifier = new QSocketNotifier(m_handle->natpmp.s, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NatPmpClient::readable);
    return true;
}

void NatPmpClient::close()
{
    m_retry->stop();
    m_stage = Stage::Idle;
    if (!m_handle)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    closenatpmp(&m_handle->natpmp);
    m_handle.reset();
}

void NatPmpClient::map(quint16 port, std::chrono::seconds lease)
{
    ++m_attempt;
    m_retry->stop();
    m_stage = Stage::Idle;
    m_port = port;
    m_lease = lease;
    m_answer = {};
    // No default route, or no socket: no router to ask. Said from the event
    // loop, like every other answer.
    if (!open()) {
        QTimer::singleShot(0, this, [this, attempt = m_attempt] {
            if (attempt == m_attempt)
                Q_EMIT failed({});
        });
        return;
    }
    begin(Stage::Address);
}

void NatPmpClient::release()
{
    ++m_attempt;
    if (m_mayHaveMapped) {
        sendRemoval();
        return;
    }
    if (m_stage != Stage::Removing) {
        m_retry->stop();
        m_stage = Stage::Idle;
    }
}

void NatPmpClient::sendRemoval()
{
    m_mayHaveMapped = false;
    if (!m_handle)
        return;
    begin(Stage::Removing);
}

void NatPmpClient::begin(Stage stage)
{
    m_stage = stage;
    m_tries = 0;
    m_wrong = false;
    retryDue();
}

bool NatPmpClient::send()
{
    natpmp_t *natpmp = &m_handle->natpmp;
    switch (m_stage) {
    case Stage::Idle:
        break;
    case Stage::Address:
        return sendpublicaddressrequest(natpmp) >= 0;
    case Stage::Mapping:
        // From now on the router may hold a mapping, whatever it answers.
        m_mayHaveMapped = true;
        return sendnewportmappingrequest(natpmp, NATPMP_PROTOCOL_TCP, m_port, m_port,
                                         static_cast<uint32_t>(m_lease.count()))
               >= 0;
    case Stage::Removing:
        // A lifetime of 0 drops the mapping of this inside port.
        return sendnewportmappingrequest(natpmp, NATPMP_PROTOCOL_TCP, m_port, 0, 0) >= 0;
    }
    return false;
}

void NatPmpClient::retryDue()
{
    if (m_stage == Stage::Idle)
        return;
    if (m_tries >= MaxTries) {
        if (m_stage == Stage::Removing)
            m_stage = Stage::Idle; // never answered: as good as it gets
        else
            fail({m_wrong ? RouterFailure::Kind::WrongAnswer : RouterFailure::Kind::NoRouter, 0,
                  m_answer.outside});
        return;
    }
    if (!send()) {
        if (m_stage == Stage::Removing)
            m_stage = Stage::Idle;
        else
            fail({});
        return;
    }
    m_retry->start(FirstWait * (1 << m_tries));
    ++m_tries;
}

void NatPmpClient::readable()
{
    for (int count = 0; count < DatagramsPerTurn && m_handle; ++count) {
        unsigned char datagram[LargestDatagram];
        const ssize_t size = ::recv(m_handle->natpmp.s, datagram, sizeof datagram, MSG_DONTWAIT);
        if (size >= 0) {
            received(datagram, size);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Refused by the system: the router said no one listens on its
        // NAT-PMP port.
        if (m_stage == Stage::Address || m_stage == Stage::Mapping)
            fail({});
        else if (m_stage == Stage::Removing)
            m_stage = Stage::Idle;
    }
}

void NatPmpClient::received(const unsigned char *data, qsizetype size)
{
    if (m_stage == Stage::Idle)
        return; // read, and dropped: no one waits for it
    if (size < 2) {
        m_wrong = true; // empty, or cut
        return;
    }
    if (data[0] != 0)
        return; // not this version of the protocol
    const unsigned char expected = m_stage == Stage::Address ? AddressAnswer : TcpMappingAnswer;
    if (data[1] != expected)
        return; // an answer to another request (a repeated one, an old removal), or a request
    if (size < 4) {
        m_wrong = true;
        return;
    }
    const int result = read16(data + 2);
    const qsizetype needed = result != 0                 ? ErrorAnswerSize
                             : m_stage == Stage::Address ? AddressAnswerSize
                                                         : MappingAnswerSize;
    if (size < needed) {
        m_wrong = true;
        return;
    }
    if (m_stage == Stage::Address)
        addressAnswered(result, data, size);
    else
        mappingAnswered(result, data, size);
}

void NatPmpClient::addressAnswered(int result, const unsigned char *data, qsizetype)
{
    using Kind = RouterFailure::Kind;
    if (result != 0) {
        fail(refusal(result, {}));
        return;
    }
    m_answer.outside = QHostAddress(read32(data + 8));
    if (IsWrongOutside(m_answer.outside)) {
        fail({Kind::WrongAnswer, 0, m_answer.outside});
        return;
    }
    if (IsUnreachableOutside(m_answer.outside)) {
        fail({Kind::SharedAddress, 0, m_answer.outside});
        return;
    }
    m_retry->stop();
    begin(Stage::Mapping);
}

void NatPmpClient::mappingAnswered(int result, const unsigned char *data, qsizetype size)
{
    const quint16 inside = size >= 10 ? read16(data + 8) : 0;
    if (m_stage == Stage::Removing) {
        // The removal's answer, not a late one to the mapping before it.
        if (inside == m_port && (result != 0 || read32(data + 12) == 0)) {
            m_retry->stop();
            m_stage = Stage::Idle;
        }
        return;
    }
    if (result != 0) {
        fail(refusal(result, m_answer.outside));
        return;
    }
    const quint16 outside = read16(data + 10);
    const quint32 lifetime = read32(data + 12);
    if (lifetime == 0)
        return; // the answer to a removal
    if (inside != m_port) {
        // Not what was asked: another answer may still come, and if none
        // does the router answered wrong.
        m_wrong = true;
        return;
    }
    if (outside == 0) {
        fail({RouterFailure::Kind::WrongAnswer, 0, m_answer.outside});
        return;
    }
    m_retry->stop();
    m_stage = Stage::Idle;
    m_answer.outsidePort = outside;
    m_answer.lifetime = std::chrono::seconds(lifetime);
    Q_EMIT mapped(m_answer);
}

void NatPmpClient::fail(RouterFailure failure)
{
    m_retry->stop();
    m_stage = Stage::Idle;
    if (m_mayHaveMapped)
        sendRemoval();
    Q_EMIT failed(failure);
}

} // namespace zentavo
