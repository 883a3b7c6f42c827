#pragma once

// The client of the Avahi daemon that AvahiAgent drives: the entry group that
// announces the game, the browser and the resolvers, with Avahi's main loop
// run by Qt's (avahipoll.h). It is in a module of its own, zentavo-avahi
// (net/modules.h), so that libavahi-client and what it links (libdbus) are
// mapped only once a game is first announced or looked for; the agent knows
// it by these two interfaces alone.
//
// A back-end is made, used and destroyed on one thread, the agent's, whose
// event loop runs its watches and timers; it reports there, from inside that
// event loop, never from another thread. What it does is what AvahiAgent
// says of itself (avahiagent.h).

#include <QString>
#include <QtGlobal>

namespace zentavo {

// What the back-end tells its agent.
class AvahiReports {
public:
    // The network has taken the game's name, or it was withdrawn (empty).
    virtual void nameTaken(const QString &name) = 0;
    // An instance of a game (our version) resolved to `address`, `port`.
    virtual void resolved(quint64 generation, const QString &name, int interfaceIndex, int protocol,
                          const QString &address, quint16 port)
        = 0;
    // That instance no longer is a game we can join.
    virtual void lost(quint64 generation, const QString &name, int interfaceIndex, int protocol)
        = 0;
    // Every game found so far may have gone.
    virtual void cleared(quint64 generation) = 0;

protected:
    ~AvahiReports() = default;
};

// The requests, as AvahiAgent's. Destroying it withdraws the game, stops
// browsing and frees the client.
class AvahiBackend {
public:
    virtual ~AvahiBackend() = default;
    virtual void setAnnounced(bool announced, quint16 port) = 0;
    virtual void setHostedBy(const QString &who) = 0;
    virtual void setBrowsing(quint64 generation) = 0;
};

// The module's entry, zentavo_avahi_backend: a new back-end that reports to
// `reports`, which outlives it.
using AvahiBackendEntry = AvahiBackend *(AvahiReports &reports);

} // namespace zentavo
