#pragma once

// What the host is told about players on the internet reaching it, beside
// its addresses on the local network: the address a friend must type, or why
// there is none; and the "Copy internet address" command that puts that
// address on the clipboard, from the context menu of the widgets that tell it
// and from Ctrl+C anywhere in the window; once an invitation over Tor is
// asked for, the invitation in its place.

#include <QAction>
#include <QString>

#include <initializer_list>

namespace zentavo {

class InviteOverTor;
class RouterPort;

// The line that heads the host's addresses; empty while the router has not
// answered, and while not hosting.
QString InternetAddressReport(const RouterPort &mapping, quint16 port);

class CopyInternetAddress final : public QAction {
    Q_OBJECT
public:
    // Offered in the context menus of `tellers` and by Ctrl+C in `window`,
    // only while there is something to copy: the internet address, or once
    // the player has asked for an invitation over Tor, the invitation with
    // every way to this machine ("Copy invitation" once its onion is ready).
    CopyInternetAddress(const RouterPort &mapping, const InviteOverTor &invite, QWidget *window,
                        std::initializer_list<QWidget *> tellers);

    // What it copies now; empty when nothing.
    [[nodiscard]] QString text() const;

private:
    void follow();

    const RouterPort &m_mapping;
    const InviteOverTor &m_invite;
};

} // namespace zentavo
