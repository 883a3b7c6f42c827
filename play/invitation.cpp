/*
 * Keeps an onion service in step with two conditions: the player's checked action and a nonzero
 * hosting port. The toggle, hosting() and setSettings() each update their part and call follow(),
 * which starts or stops the service and emits changed(). The mapping's and Tor's own signals are
 * passed on as changed() too. invitation() and report() store nothing; they are worked out afresh
 * from the mapping and m_tor at each call.
 */
#include "play/invitation.h"

#include "net/routerport.h"
#include "net/sockets.h"

#include <QSettings>
#include <QWidget>

namespace zentavo {

namespace {

const QString AskedKey = QStringLiteral("invitation/overTor");

// The player's choices, with the window's own: ~/.config/zentavo/zentavo.conf.
QSettings settings()
{
    return QSettings(QStringLiteral("zentavo"), QStringLiteral("zentavo"));
}

} // namespace

InviteOverTor::InviteOverTor(const RouterPort &mapping, QWidget *window,
                             std::initializer_list<QWidget *> tellers)
    : QObject(window)
    , m_mapping(mapping)
    , m_action(new QAction(QStringLiteral("Invite a friend over the internet"), window))
{
    m_action->setCheckable(true);
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    m_action->setShortcutContext(Qt::WindowShortcut);
    m_action->setToolTip(QStringLiteral(
        "Makes an invitation that reaches this machine through Tor from any network"));
    window->addAction(m_action);
    for (QWidget *teller : tellers) {
        teller->setContextMenuPolicy(Qt::ActionsContextMenu);
        teller->addAction(m_action);
    }
    // Restored before toggled is connected, so loading the remembered choice neither writes it
    // back nor runs follow().
    m_action->setChecked(settings().value(AskedKey, false).toBool());
    connect(m_action, &QAction::toggled, this, [this](bool on) {
        // The temporary QSettings lives until the end of this statement, and its destructor writes
        // the change out.
        settings().setValue(AskedKey, on);
        follow();
    });
    connect(&m_mapping, &RouterPort::changed, this, &InviteOverTor::changed);
}

InviteOverTor::~InviteOverTor() = default;

void InviteOverTor::setSettings(const tor::Settings &settings)
{
    m_settings = settings;
    // A TorPort takes its settings when constructed, so the old one is destroyed and follow()
    // builds another if one is still wanted.
    m_tor.reset();
    follow();
}

void InviteOverTor::hosting(quint16 port)
{
    m_port = port;
    follow();
}

void InviteOverTor::follow()
{
    const bool wanted = asked() && m_port != 0;
    if (!wanted) {
        // Hosting over, or the invitation no longer asked for: the service
        // goes, and the game's own tor with it.
        // (The object stays: its tor is let go of without waiting for it.)
        if (m_tor)
            m_tor->stop();
        Q_EMIT changed();
        return;
    }
    // A stopped TorPort is used again, so its signals are connected once, on creation, and not at
    // each new hosting.
    if (!m_tor) {
        m_tor = std::make_unique<TorPort>(m_settings);
        connect(m_tor.get(), &TorPort::progressed, this, &InviteOverTor::changed);
        connect(m_tor.get(), &TorPort::failed, this, &InviteOverTor::changed);
        connect(m_tor.get(), &TorPort::published, this, &InviteOverTor::changed);
    }
    // follow() may run again while a publication is under way or done; only None starts one.
    if (m_tor->publication() == TorPort::Publication::None)
        m_tor->publish(m_port, GamePort);
    Q_EMIT changed();
}

bool InviteOverTor::ready() const
{
    return m_tor && m_tor->publication() == TorPort::Publication::Published;
}

Invitation InviteOverTor::invitation() const
{
    Invitation invitation;
    // Both are needed: a mapped port is of no use to a friend without the address it is on.
    if (m_mapping.state() == PortMapping::State::Mapped && !m_mapping.outsideAddress().isNull())
        invitation.addresses.append({m_mapping.outsideAddress(), m_mapping.outsidePort()});
    if (!m_mapping.pinholeAddress().isNull())
        invitation.addresses.append({m_mapping.pinholeAddress(), GamePort});
    // The service id and the client key go in together, and only once published, so an invitation
    // made earlier simply lacks the onion.
    if (ready()) {
        invitation.onion = m_tor->serviceId();
        invitation.onionKey = m_tor->clientKey().bytes();
    }
    return invitation;
}

QString InviteOverTor::report() const
{
    if (!asked())
        return {};
    // m_tor outlives hosting once created, so the port has to be checked as well.
    if (!m_tor || m_port == 0)
        return QStringLiteral("Invitation over Tor: asked for; it is made when this copy hosts.");
    using State = TorPort::State;
    switch (m_tor->state()) {
    case State::Failed:
        return QStringLiteral("Invitation over Tor: ") + m_tor->failureText();
    case State::Off:
    case State::Starting:
        return QStringLiteral("Invitation over Tor: starting Tor...");
    case State::Bootstrapping:
        // The summary is filled in last, so a percent sign in it is not taken for a marker.
        return QStringLiteral("Invitation over Tor: Tor is starting, %1 % (%2)")
            .arg(m_tor->percent())
            .arg(m_tor->summary());
    // Tor running is not enough; the onion service must also be published, which is checked below.
    case State::Ready:
        break;
    }
    if (!ready())
        return QStringLiteral("Invitation over Tor: publishing this game's onion service...");
    return QStringLiteral("Invitation ready: Ctrl+C copies it, for a friend on any network to "
                          "paste in the Join box");
}

} // namespace zentavo
