#pragma once

// Announcing this copy's game on the local network, and finding the games
// that other copies announce there: DNS-SD over multicast DNS, through the
// Avahi daemon on the system bus. A game is a service of type
// "_zentavo._tcp" on the port its server listens on, with the TXT record
// "v=1" (the version of the game's protocol); only games of that version are
// found.
//
// Nothing is done until announcing or browsing is first asked for. Then a
// client of the daemon is made: without a system bus that fails at once, and
// is tried again at the next request; without a daemon the client waits for
// one, and announces and browses as soon as one has started. When the daemon
// goes away (a restart, say), the games found are forgotten and a new client
// waits for the next daemon, to announce and browse again. What the daemon
// did not answer in time is asked again every few seconds.
//
// The daemon is talked to from a thread of the object's own (AvahiAgent),
// started by the first request (withdrawing what was never announced is
// none: a window that neither announces nor browses runs no such thread), so
// that a daemon that hangs never holds up the thread that made the object:
// every call here returns at once, and what the network says comes back
// through that thread's event loop. Destroying the object waits a few
// milliseconds at most for the agent to let go of the daemon; an agent that
// is stuck in a call then finishes on its own, or ends with the process.
// Nothing wakes either thread up while nothing changes on the network.

#include "net/foundgames.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QThread;

namespace zentavo {

class AvahiAgent;

class GameDiscovery final : public QObject {
    Q_OBJECT
public:
    explicit GameDiscovery(QObject *parent = nullptr);
    // Withdraws the announcement and stops browsing.
    ~GameDiscovery() override;

    // Announces this copy's game, served on `port`, while `announced` (and
    // `port` is not 0); withdraws it otherwise. The game goes by the name
    // "<user> on <machine>", or by an alternative ("alice on laptop #2") when
    // another game on the network already has that name.
    void setAnnounced(bool announced, quint16 port);

    // Whose game it is, as its name says before " on <machine>": the user's
    // login name unless set here. Takes effect at the next announcement.
    void setHostedBy(const QString &who);

    // The name the game is announced under, once the network has taken it;
    // empty otherwise.
    [[nodiscard]] QString announcedName() const;

    // The games announced by other copies, kept up to date while browsing,
    // empty otherwise.
    [[nodiscard]] FoundGames *games() const;

    // Browsing goes on while at least one of these lives.
    class Browsing {
    public:
        explicit Browsing(GameDiscovery &discovery);
        Browsing(Browsing &&other) noexcept;
        Browsing(const Browsing &) = delete;
        Browsing &operator=(const Browsing &) = delete;
        Browsing &operator=(Browsing &&) = delete;
        ~Browsing();

    private:
        QPointer<GameDiscovery> m_discovery;
    };
    [[nodiscard]] Browsing browse() { return Browsing(*this); }

Q_SIGNALS:
    // The network has taken the game's name (`name`), or the game has been
    // withdrawn (empty).
    void announcedNameChanged(const QString &name);

private:
    void beginBrowsing();
    void endBrowsing();
    // Runs `request` on the agent's thread.
    template <typename Request>
    void ask(Request &&request);

    QThread *m_thread;
    AvahiAgent *m_agent; // lives on m_thread
    FoundGames *m_games;
    QString m_announcedName;
    int m_browsers = 0;
    // Told to the agent with each browsing; games it reports from an earlier
    // one are stale.
    quint64 m_generation = 0;
};

} // namespace zentavo
