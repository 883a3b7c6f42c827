#include "net/router/portmapping.h"

#include "net/router/natpmpclient.h"
#include "net/router/upnpclient.h"

#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>

namespace zentavo {

namespace {

// How telling a failure is: a router seen behind another NAT says more than
// one that answered nonsense, or one that refused, which says more than
// silence.
int weight(const RouterFailure &failure)
{
    switch (failure.kind) {
    case RouterFailure::Kind::SharedAddress:
        return 3;
    case RouterFailure::Kind::WrongAnswer:
        return 2;
    case RouterFailure::Kind::Refused:
        return 1;
    case RouterFailure::Kind::NoRouter:
        break;
    }
    return 0;
}

// This machine's first global IPv6 address, if any: no link-local or unique
// local address is reached from the internet.
QHostAddress globalIPv6Address()
{
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isGlobal()
            && !address.isUniqueLocalUnicast())
            return address;
    }
    return {};
}

} // namespace

PortMapping::PortMapping(QObject *parent)
    : QObject(parent)
    , m_natPmp(new NatPmpClient(this))
    , m_upnp(new UpnpClient(UpnpClient::Family::IPv4, this))
    , m_upnp6(new UpnpClient(UpnpClient::Family::IPv6, this))
    , m_renewal(new QTimer(this))
    , m_pinholeRenewal(new QTimer(this))
{
    m_renewal->setSingleShot(true);
    connect(m_renewal, &QTimer::timeout, this, &PortMapping::renew);
    m_pinholeRenewal->setSingleShot(true);
    connect(m_pinholeRenewal, &QTimer::timeout, this, &PortMapping::askPinhole);
    connect(m_upnp6, &UpnpClient::mapped, this, &PortMapping::pinholeOpened);
    connect(m_upnp6, &UpnpClient::failed, this, [this] {
        m_pinhole = {};
        Q_EMIT changed();
    });
    connect(m_natPmp, &NatPmpClient::mapped, this, &PortMapping::natPmpMapped);
    connect(m_natPmp, &NatPmpClient::failed, this, &PortMapping::natPmpFailed);
    connect(m_upnp, &UpnpClient::found, this, &PortMapping::upnpFound);
    connect(m_upnp, &UpnpClient::mapped, this, &PortMapping::upnpMapped);
    connect(m_upnp, &UpnpClient::failed, this, &PortMapping::upnpFailed);
}

PortMapping::~PortMapping()
{
    // Whoever listens may be going too: this is no change to tell.
    blockSignals(true);
    stop();
    // Both UPnP clients wait for their removals at the same time.
    m_upnp->letGo();
    m_upnp6->letGo();
}

void PortMapping::setLease(std::chrono::seconds lease)
{
    m_lease = std::max(lease, std::chrono::seconds(2));
}

void PortMapping::start(quint16 port)
{
    stop();
    m_port = port;
    m_renewals = 0;
    m_natPmpAnswer = m_upnpAnswer = Answer::Pending;
    m_upnpMapping = false;
    m_natPmpFailure = m_upnpFailure = {};
    setState(State::Asking);
    // NAT-PMP answers within milliseconds; UPnP's discovery takes longer, and
    // its mapping is asked for only if NAT-PMP has failed, so that one
    // mapping at most is made.
    m_natPmp->map(port, m_lease);
    m_upnp->discover();
    m_global6 = globalIPv6Address();
    if (!m_global6.isNull())
        askPinhole();
}

void PortMapping::askPinhole()
{
    m_upnp6->pinhole(m_global6, m_port, m_lease);
}

void PortMapping::pinholeOpened(const RouterMapping &pinhole)
{
    m_pinhole = pinhole.outside;
    // Renewed at half its life, as the mapping is.
    m_pinholeRenewal->start(std::chrono::duration_cast<std::chrono::milliseconds>(m_lease) / 2);
    Q_EMIT changed();
}

void PortMapping::stop()
{
    m_renewal->stop();
    m_pinholeRenewal->stop();
    m_upnp->forgetAnswers();
    m_upnp6->forgetAnswers();
    if (!m_global6.isNull())
        m_upnp6->unmap();
    m_global6 = {};
    m_pinhole = {};
    if (m_state == State::Off)
        return;
    // Whatever NAT-PMP may have mapped, answered or not.
    m_natPmp->release();
    // Whatever UPnP mapped, or may still map in a request under way.
    if (m_upnpMapping)
        m_upnp->unmap();
    m_via = Via::None;
    m_outside = {};
    m_outsidePort = 0;
    m_refusal = 0;
    setState(State::Off);
}

QString PortMapping::internetAddress() const
{
    if (m_state != State::Mapped || m_outside.isNull())
        return {};
    const QString address = m_outside.toString();
    return m_outsidePort == m_port ? address
                                   : address + QLatin1Char(':') + QString::number(m_outsidePort);
}

void PortMapping::natPmpMapped(const RouterMapping &mapping)
{
    if (m_state == State::Off)
        return; // asked before hosting stopped
    m_natPmpAnswer = Answer::Found;
    if (m_via == Via::Upnp) {
        m_natPmp->release(); // UPnP came first: one mapping on the router is enough
        return;
    }
    takeMapping(Via::NatPmp, mapping);
}

void PortMapping::natPmpFailed(const RouterFailure &failure)
{
    if (m_state == State::Off)
        return; // asked before hosting stopped
    m_natPmpFailure = failure;
    m_natPmpAnswer = Answer::Failed;
    if (m_via == Via::NatPmp)
        m_via = Via::None; // a renewal refused: the mapping is gone
    if (m_upnpAnswer == Answer::Failed)
        concludeFailed();
    else
        mapThroughUpnpIfDue();
}

void PortMapping::upnpFound()
{
    if (m_state == State::Off)
        return; // asked before hosting stopped
    m_upnpAnswer = Answer::Found;
    mapThroughUpnpIfDue();
}

void PortMapping::mapThroughUpnpIfDue()
{
    // UPnP maps only once NAT-PMP has failed, so that one mapping at most
    // stands on the router.
    if (m_natPmpAnswer == Answer::Failed && m_upnpAnswer == Answer::Found && !m_upnpMapping) {
        m_upnpMapping = true;
        m_upnp->map(m_port, m_lease);
    }
}

void PortMapping::upnpMapped(const RouterMapping &mapping)
{
    if (m_state == State::Off)
        return; // asked before hosting stopped
    takeMapping(Via::Upnp, mapping);
}

void PortMapping::upnpFailed(const RouterFailure &failure)
{
    if (m_state == State::Off)
        return; // asked before hosting stopped
    m_upnpFailure = failure;
    m_upnpAnswer = Answer::Failed;
    if (m_via == Via::Upnp)
        m_via = Via::None; // a renewal refused: the mapping is gone
    if (m_via == Via::None && m_natPmpAnswer == Answer::Failed)
        concludeFailed();
}

void PortMapping::takeMapping(Via via, const RouterMapping &mapping)
{
    m_via = via;
    if (!mapping.outside.isNull())
        m_outside = mapping.outside;
    m_outsidePort = mapping.outsidePort;
    m_refusal = 0;
    // Renewed at half its life; a lease the router made shorter, at half of
    // that, but not more often than ShortestRenewal: a router that grants a
    // second is not asked twice a second. A mapping for good (0) needs no
    // renewal.
    const auto lifetime = mapping.lifetime.count() > 0 ? std::min(mapping.lifetime, m_lease)
                                                       : std::chrono::seconds(0);
    if (lifetime.count() > 0) {
        using std::chrono::milliseconds;
        const milliseconds floor = std::min(milliseconds(ShortestRenewal),
                                            std::chrono::duration_cast<milliseconds>(m_lease) / 2);
        m_renewal->start(std::max(std::chrono::duration_cast<milliseconds>(lifetime) / 2, floor));
    }
    setState(State::Mapped);
}

void PortMapping::concludeFailed()
{
    const RouterFailure &failure = weight(m_upnpFailure) > weight(m_natPmpFailure)
                                       ? m_upnpFailure
                                       : m_natPmpFailure;
    m_outside = !failure.outside.isNull()           ? failure.outside
                : !m_natPmpFailure.outside.isNull() ? m_natPmpFailure.outside
                                                    : m_upnpFailure.outside;
    m_outsidePort = 0;
    m_refusal = failure.code;
    switch (failure.kind) {
    case RouterFailure::Kind::SharedAddress:
        setState(State::SharedAddress);
        break;
    case RouterFailure::Kind::Refused:
        setState(State::Refused);
        break;
    case RouterFailure::Kind::NoRouter:
        setState(State::NoRouter);
        break;
    case RouterFailure::Kind::WrongAnswer:
        setState(State::WrongAnswer);
        break;
    }
}

void PortMapping::renew()
{
    ++m_renewals;
    if (m_via == Via::NatPmp) {
        m_natPmpAnswer = Answer::Pending;
        m_natPmp->map(m_port, m_lease);
    } else if (m_via == Via::Upnp) {
        m_upnp->map(m_port, m_lease);
    }
}

void PortMapping::setState(State state)
{
    m_state = state;
    Q_EMIT changed();
}

} // namespace zentavo
