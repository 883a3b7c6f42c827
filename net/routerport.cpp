/*
 * Passes requests to a back-end made from the router module by the first start(), and reads its
 * state through on each call, keeping no copy. Without one, start() and stop() move m_missing,
 * which state() then returns, and the other getters give empty values or zero. Both ways end in
 * changed().
 */
#include "net/routerport.h"

#include "net/modules.h"

#include <utility>

namespace zentavo {

RouterPort::RouterPort(QObject *parent) : QObject(parent) {}

RouterPort::~RouterPort() = default;

void RouterPort::start(quint16 port)
{
    // Marked before the attempt, so a module that fails to load is not tried again: later calls go
    // straight to the NoRouter branch.
    if (!std::exchange(m_opened, true)) {
        if (const auto make = moduleFunction<RouterBackendEntry>("router",
                                                                 "zentavo_router_backend"))
            m_backend.reset(make(*this));
        // A lease set before the first start() had no back-end to go to; it must arrive before the
        // port is asked for.
        if (m_backend && m_lease != PortMapping::DefaultLease)
            m_backend->setLease(m_lease);
    }
    if (m_backend) {
        m_backend->start(port);
    } else if (m_missing != State::NoRouter) {
        m_missing = State::NoRouter; // as when no router answers
        Q_EMIT changed();
    }
}

void RouterPort::stop()
{
    if (m_backend) {
        m_backend->stop();
    } else if (m_missing != State::Off) {
        m_missing = State::Off;
        Q_EMIT changed();
    }
}

void RouterPort::setLease(std::chrono::seconds lease)
{
    m_lease = lease;
    if (m_backend)
        m_backend->setLease(lease);
}

RouterPort::State RouterPort::state() const
{
    return m_backend ? m_backend->state() : m_missing;
}

RouterPort::Via RouterPort::via() const
{
    return m_backend ? m_backend->via() : Via::None;
}

QHostAddress RouterPort::outsideAddress() const
{
    return m_backend ? m_backend->outsideAddress() : QHostAddress();
}

quint16 RouterPort::outsidePort() const
{
    return m_backend ? m_backend->outsidePort() : 0;
}

int RouterPort::refusal() const
{
    return m_backend ? m_backend->refusal() : 0;
}

QString RouterPort::internetAddress() const
{
    return m_backend ? m_backend->internetAddress() : QString();
}

int RouterPort::renewals() const
{
    return m_backend ? m_backend->renewals() : 0;
}

QHostAddress RouterPort::pinholeAddress() const
{
    return m_backend ? m_backend->pinholeAddress() : QHostAddress();
}

void RouterPort::routerChanged()
{
    Q_EMIT changed();
}

} // namespace zentavo
