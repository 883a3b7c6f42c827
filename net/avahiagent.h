#pragma once

// The side of GameDiscovery that talks to the Avahi daemon: its client, the
// entry group that announces the game, the browser and the resolvers. It
// lives on a thread of its own, because every call into the client library
// waits for the daemon's answer on the system bus (up to 25 s when the
// daemon hangs); the window's thread only queues requests to it and hears
// back through its signals, queued as well.
//
// Nothing is done until announcing or browsing is first asked for. Without a
// system bus the client fails at once and is tried again at the next
// request; without a daemon it waits for one. When the daemon goes away the
// games found are forgotten and a new client waits for the next daemon. What
// is wanted but could not be done (the daemon did not answer in time, say)
// is tried again every few seconds until it is done or no longer wanted.
//
// The client itself is the Avahi module's (avahibackend.h), opened by the
// first request to announce or to browse; without that module there are no
// games to find and none is announced, as without a daemon.

#include "net/avahibackend.h"

#include <QObject>
#include <QString>

#include <memory>

namespace zentavo {

class AvahiAgent final : public QObject, private AvahiReports {
    Q_OBJECT
public:
    AvahiAgent();
    ~AvahiAgent() override; // frees the client, on the agent's thread

    // Requests, to be run on the agent's thread (queued to it).
    void setAnnounced(bool announced, quint16 port);
    // Whose game it is, for its name (the login name when empty).
    void setHostedBy(const QString &who);
    // Browses while `generation` is not 0; every game reported carries it.
    void setBrowsing(quint64 generation);

Q_SIGNALS:
    // The network has taken the game's name, or it was withdrawn (empty).
    void announcedNameChanged(const QString &name);
    // An instance of a game (our version) resolved to `address`, `port`.
    void gameResolved(quint64 generation, const QString &name, int interfaceIndex, int protocol,
                      const QString &address, quint16 port);
    // That instance no longer is a game we can join.
    void gameLost(quint64 generation, const QString &name, int interfaceIndex, int protocol);
    // Every game found so far may have gone.
    void gamesCleared(quint64 generation);

private:
    // The back-end, made at the first request that needs one (from the
    // module, opened then); null without the module.
    AvahiBackend *backend();

    void nameTaken(const QString &name) override;
    void resolved(quint64 generation, const QString &name, int interfaceIndex, int protocol,
                  const QString &address, quint16 port) override;
    void lost(quint64 generation, const QString &name, int interfaceIndex, int protocol) override;
    void cleared(quint64 generation) override;

    std::unique_ptr<AvahiBackend> m_backend;
    bool m_opened = false; // the module has been asked for a back-end
    QString m_hostedBy;
};

} // namespace zentavo
