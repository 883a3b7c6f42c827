#include "net/discovery.h"

#include "net/avahiagent.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QThread>

#include <chrono>
#include <utility>

namespace zentavo {

namespace {

// How long going away waits for the agent to free its client: long enough
// for a daemon that answers, short enough not to be felt when it does not.
constexpr std::chrono::milliseconds LettingGo{20};

} // namespace

GameDiscovery::GameDiscovery(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_agent(new AvahiAgent)
    , m_games(new FoundGames(this))
{
    m_thread->setObjectName(QStringLiteral("discovery"));
    m_agent->moveToThread(m_thread);
    // The agent goes on its own thread once that has stopped; the thread
    // object once it has finished, whether or not this object still waits.
    connect(m_thread, &QThread::finished, m_agent, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);

    connect(m_agent, &AvahiAgent::announcedNameChanged, this, [this](const QString &name) {
        if (std::exchange(m_announcedName, name) != name)
            Q_EMIT announcedNameChanged(name);
    });
    connect(
        m_agent, &AvahiAgent::gameResolved, this,
        [this](quint64 generation, const QString &name, int interfaceIndex, int protocol,
               const QString &address, quint16 port) {
            if (generation == m_generation && m_browsers > 0)
                m_games->resolved(name, {interfaceIndex, protocol}, QHostAddress(address), port);
        });
    connect(m_agent, &AvahiAgent::gameLost, this,
            [this](quint64 generation, const QString &name, int interfaceIndex, int protocol) {
                if (generation == m_generation)
                    m_games->lost(name, {interfaceIndex, protocol});
            });
    connect(m_agent, &AvahiAgent::gamesCleared, this, [this](quint64 generation) {
        if (generation == m_generation)
            m_games->clear();
    });
    // The thread starts with the first request (ask()).
}

GameDiscovery::~GameDiscovery()
{
    // The agent withdraws the game and stops browsing as it frees its client,
    // after whatever it is doing now.
    disconnect(m_agent, nullptr, this, nullptr);
    if (!m_thread->isRunning() && !m_thread->isFinished()) {
        // Never asked for anything: nothing runs there.
        delete m_agent;
        delete m_thread;
        return;
    }
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(LettingGo)))
        delete m_thread; // and its deleteLater() with it
}

template <typename Request>
void GameDiscovery::ask(Request &&request)
{
    if (!m_thread->isRunning())
        m_thread->start(); // what is queued to the agent runs once it has
    QMetaObject::invokeMethod(
        m_agent, [agent = m_agent, request = std::forward<Request>(request)] { request(*agent); },
        Qt::QueuedConnection);
}

void GameDiscovery::setAnnounced(bool announced, quint16 port)
{
    if (!announced && !m_thread->isRunning())
        return; // nothing was ever announced
    ask([announced, port](AvahiAgent &agent) { agent.setAnnounced(announced, port); });
    if (!announced && !m_announcedName.isEmpty()) {
        // Withdrawn as far as this side can tell: the agent confirms it.
        m_announcedName.clear();
        Q_EMIT announcedNameChanged({});
    }
}

void GameDiscovery::setHostedBy(const QString &who)
{
    ask([who](AvahiAgent &agent) { agent.setHostedBy(who); });
}

QString GameDiscovery::announcedName() const
{
    return m_announcedName;
}

FoundGames *GameDiscovery::games() const
{
    return m_games;
}

void GameDiscovery::beginBrowsing()
{
    if (m_browsers++ > 0)
        return;
    const quint64 generation = ++m_generation;
    ask([generation](AvahiAgent &agent) { agent.setBrowsing(generation); });
}

void GameDiscovery::endBrowsing()
{
    if (--m_browsers > 0)
        return;
    ++m_generation; // whatever is still on its way is stale
    m_games->clear();
    ask([](AvahiAgent &agent) { agent.setBrowsing(0); });
}

GameDiscovery::Browsing::Browsing(GameDiscovery &discovery) : m_discovery(&discovery)
{
    discovery.beginBrowsing();
}

GameDiscovery::Browsing::Browsing(Browsing &&other) noexcept
    : m_discovery(std::exchange(other.m_discovery, nullptr))
{}

GameDiscovery::Browsing::~Browsing()
{
    if (GameDiscovery *discovery = m_discovery.data())
        discovery->endBrowsing();
}

} // namespace zentavo
