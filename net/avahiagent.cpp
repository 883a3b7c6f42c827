#include "net/avahiagent.h"

#include "net/modules.h"

#include <utility>

namespace zentavo {

AvahiAgent::AvahiAgent() = default;

AvahiAgent::~AvahiAgent() = default;

AvahiBackend *AvahiAgent::backend()
{
    // Made on the agent's thread, where its timers and notifiers belong.
    if (!std::exchange(m_opened, true)) {
        if (const auto make = moduleFunction<AvahiBackendEntry>("avahi", "zentavo_avahi_backend"))
            m_backend.reset(make(*this));
        if (m_backend && !m_hostedBy.isEmpty())
            m_backend->setHostedBy(m_hostedBy);
    }
    return m_backend.get();
}

void AvahiAgent::setAnnounced(bool announced, quint16 port)
{
    // Nothing to withdraw before anything was announced.
    if (AvahiBackend *avahi = announced || m_backend ? backend() : nullptr)
        avahi->setAnnounced(announced, port);
}

void AvahiAgent::setHostedBy(const QString &who)
{
    m_hostedBy = who;
    if (m_backend)
        m_backend->setHostedBy(who);
}

void AvahiAgent::setBrowsing(quint64 generation)
{
    if (AvahiBackend *avahi = generation != 0 || m_backend ? backend() : nullptr)
        avahi->setBrowsing(generation);
}

void AvahiAgent::nameTaken(const QString &name)
{
    Q_EMIT announcedNameChanged(name);
}

void AvahiAgent::resolved(quint64 generation, const QString &name, int interfaceIndex, int protocol,
                          const QString &address, quint16 port)
{
    Q_EMIT gameResolved(generation, name, interfaceIndex, protocol, address, port);
}

void AvahiAgent::lost(quint64 generation, const QString &name, int interfaceIndex, int protocol)
{
    Q_EMIT gameLost(generation, name, interfaceIndex, protocol);
}

void AvahiAgent::cleared(quint64 generation)
{
    Q_EMIT gamesCleared(generation);
}

} // namespace zentavo
