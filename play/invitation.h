#pragma once

// Playing with a friend on any network, for the window: the host's
// "Invite a friend over the internet" (Ctrl+I, and the context menus that
// copy the internet address), which publishes an onion service through Tor
// while hosting, or from the next Create Server on; the invitation it makes,
// with every way to reach this machine; and what is told of it (Tor's
// progress, the invitation ready, what went wrong) where the host's
// addresses are told. Tor runs only once the player has asked for it; the
// choice is remembered, and undone by the same entry.

#include "net/invitation.h"
#include "net/torport.h"

#include <QAction>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>

namespace zentavo {

class RouterPort;

class InviteOverTor final : public QObject {
    Q_OBJECT
public:
    // Offered in the context menus of `tellers` and by Ctrl+I in `window`.
    InviteOverTor(const RouterPort &mapping, QWidget *window,
                  std::initializer_list<QWidget *> tellers);
    ~InviteOverTor() override;

    // The settings of the tor this uses (tests: a private network's).
    void setSettings(const tor::Settings &settings);

    // Hosting started on `port` (0: stopped). While asked, the onion goes up
    // with hosting and down with it, taking the game's tor with it.
    void hosting(quint16 port);

    [[nodiscard]] bool asked() const { return m_action->isChecked(); }
    void setAsked(bool asked) { m_action->setChecked(asked); }
    [[nodiscard]] QAction *action() const { return m_action; }
    [[nodiscard]] TorPort *tor() const { return m_tor.get(); }

    // Every way to reach this machine while it hosts: the internet address,
    // the IPv6 address, the onion once its descriptor is out.
    [[nodiscard]] Invitation invitation() const;
    // The line of the host's addresses that tells of Tor; empty unless asked.
    [[nodiscard]] QString report() const;
    // Whether the invitation's onion is ready.
    [[nodiscard]] bool ready() const;

Q_SIGNALS:
    // What the invitation holds, or what is told of it, changed.
    void changed();

private:
    void follow();

    const RouterPort &m_mapping;
    QAction *m_action;
    tor::Settings m_settings;
    std::unique_ptr<TorPort> m_tor;
    quint16 m_port = 0;
};

} // namespace zentavo
