#include "net/router/natpmpclient.h"

#include <QSocketNotifier>
#include <QTimer>

#include <natpmp.h>

#include <arpa/inet.h>
#include <sys/time.h>

namespace zentavo {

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
    close();
}

bool NatPmpClient::open()
{
    if (m_handle)
        return true;
    auto handle = std::make_unique<Handle>();
    // Finds the default gateway in the routing table; no packet is sent yet.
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
    cancel();
    m_port = port;
    m_lease = lease;
    m_answer = {};
    // No default route, or no socket: no router to ask. Said from the event
    // loop, like every other answer.
    if (!open() || sendpublicaddressrequest(&m_handle->natpmp) < 0) {
        QTimer::singleShot(0, this, [this, attempt = m_attempt] {
            if (attempt == m_attempt)
                Q_EMIT failed({});
        });
        return;
    }
    m_stage = Stage::Address;
    armRetry();
}

void NatPmpClient::unmap(quint16 port)
{
    cancel();
    // A lifetime of 0 removes the mapping of this internal port.
    if (open())
        sendnewportmappingrequest(&m_handle->natpmp, NATPMP_PROTOCOL_TCP, port, 0, 0);
}

void NatPmpClient::cancel()
{
    ++m_attempt; // an answer still to come from the event loop is dropped
    m_retry->stop();
    m_stage = Stage::Idle;
}

void NatPmpClient::armRetry()
{
    timeval timeout{};
    if (getnatpmprequesttimeout(&m_handle->natpmp, &timeout) < 0) {
        fail({});
        return;
    }
    const auto ms = std::chrono::milliseconds(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
    m_retry->start(std::max(ms, std::chrono::milliseconds(1)));
}

void NatPmpClient::retryDue()
{
    if (m_stage == Stage::Idle)
        return;
    // try_number counts the resends made so far.
    if (m_handle->natpmp.try_number + 1 >= MaxTries) {
        fail({});
        return;
    }
    natpmpresp_t response{};
    const int result = readnatpmpresponseorretry(&m_handle->natpmp, &response);
    if (result == NATPMP_TRYAGAIN) {
        armRetry();
        return;
    }
    answered(result, &response);
}

void NatPmpClient::readable()
{
    natpmpresp_t response{};
    if (m_stage == Stage::Idle) {
        readnatpmpresponseorretry(&m_handle->natpmp, &response); // an answer no one waits for
        return;
    }
    const int result = readnatpmpresponseorretry(&m_handle->natpmp, &response);
    if (result == NATPMP_TRYAGAIN || result == NATPMP_ERR_WRONGPACKETSOURCE)
        return; // nothing yet, or not from the gateway: wait on
    answered(result, &response);
}

void NatPmpClient::answered(int result, const void *answer)
{
    const auto &response = *static_cast<const natpmpresp_t *>(answer);
    using Kind = RouterFailure::Kind;
    switch (result) {
    case 0:
        break;
    case NATPMP_ERR_NOTAUTHORIZED:
    case NATPMP_ERR_OUTOFRESOURCES:
        fail({Kind::Refused, -result - 49, m_answer.outside});
        return;
    case NATPMP_ERR_NETWORKFAILURE:
        // The router has no outside address of its own to map to: it sits
        // behind another one.
        fail({Kind::SharedAddress, 3, m_answer.outside});
        return;
    default:
        // Refused by the system (no one listens on the router's port), or
        // answered in another protocol: no NAT-PMP there.
        fail({});
        return;
    }

    if (m_stage == Stage::Address) {
        if (response.type != NATPMP_RESPTYPE_PUBLICADDRESS)
            return;
        m_answer.outside = QHostAddress(ntohl(response.pnu.publicaddress.addr.s_addr));
        if (IsUnreachableOutside(m_answer.outside)) {
            fail({Kind::SharedAddress, 0, m_answer.outside});
            return;
        }
        if (sendnewportmappingrequest(&m_handle->natpmp, NATPMP_PROTOCOL_TCP, m_port, m_port,
                                      static_cast<uint32_t>(m_lease.count()))
            < 0) {
            fail({});
            return;
        }
        m_stage = Stage::Mapping;
        armRetry();
        return;
    }
    if (response.type != NATPMP_RESPTYPE_TCPPORTMAPPING
        || response.pnu.newportmapping.privateport != m_port)
        return;
    m_retry->stop();
    m_stage = Stage::Idle;
    m_answer.outsidePort = response.pnu.newportmapping.mappedpublicport;
    m_answer.lifetime = std::chrono::seconds(response.pnu.newportmapping.lifetime);
    Q_EMIT mapped(m_answer);
}

void NatPmpClient::fail(RouterFailure failure)
{
    m_retry->stop();
    m_stage = Stage::Idle;
    Q_EMIT failed(failure);
}

} // namespace zentavo
