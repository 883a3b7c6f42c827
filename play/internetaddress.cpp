/*
 * Turns the state of the router's port mapping into text for the host and into an address on the
 * clipboard. InternetAddressReport() joins at most two lines, one for IPv4 and one for the IPv6
 * pinhole, each left out while there is nothing to tell. CopyInternetAddress reads the same
 * mapping through addressToShare(), both to decide whether it shows and to fetch what it copies.
 * It keeps a reference to the mapping, which must therefore outlive it.
 */
#include "play/internetaddress.h"

#include "net/router/portmapping.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

namespace zentavo {

namespace {

QString unreachable(const QString &why, bool byHand, quint16 port)
{
    QString text = QStringLiteral("Players on the internet cannot reach this machine over IPv4: ")
                   + why + QStringLiteral(". ");
    // The port goes into this literal alone before it is appended, so a percent sign in `why` is
    // never taken for a place marker.
    if (byHand)
        text += QStringLiteral("Forward TCP port %1 to this machine in the router's settings; ")
                    .arg(port);
    return text + QStringLiteral("IPv6 or the local network still work.");
}

// What a friend on the internet types: the IPv4 one first, which works
// whatever the friend's own network; empty when there is none.
QString addressToShare(const PortMapping &mapping)
{
    if (const QString address = mapping.internetAddress(); !address.isEmpty())
        return address;
    return mapping.pinholeAddress().isNull() ? QString() : mapping.pinholeAddress().toString();
}

// The IPv4 part of the report.
QString ipv4Report(const PortMapping &mapping, quint16 port)
{
    using State = PortMapping::State;
    switch (mapping.state()) {
    case State::Off:
    case State::Asking:
        return {};
    case State::Mapped:
        // A mapping can stand without a known address; the outside port is then the only thing to
        // report.
        if (mapping.internetAddress().isEmpty())
            return QStringLiteral("The router forwards port %1 from the internet to this machine, "
                                  "but did not tell its internet address.")
                .arg(mapping.outsidePort());
        return QStringLiteral(
                   "Internet address: %1 (for players on the internet; Ctrl+C copies it)")
            .arg(mapping.internetAddress());
    case State::SharedAddress: {
        const QHostAddress outside = mapping.outsideAddress();
        const QString address = outside.isNull() ? QString()
                                                 : QStringLiteral(" (%1)").arg(outside.toString());
        // byHand is false here: forwarding a port on this router cannot help when its own outside
        // address is not reachable from the internet.
        return unreachable(QStringLiteral("the router's own internet address%1 is private or "
                                          "shared with others (carrier-grade or double NAT)")
                               .arg(address),
                           false, port);
    }
    case State::Refused:
        return unreachable(QStringLiteral("the router refused to forward port %1 (error %2)")
                               .arg(port)
                               .arg(mapping.refusal()),
                           true, port);
    case State::WrongAnswer:
        return unreachable(
            QStringLiteral("the router gave a wrong answer to the request to forward port %1")
                .arg(port),
            true, port);
    case State::NoRouter:
        return unreachable(
            QStringLiteral("no router answered the request to forward port %1").arg(port), true,
            port);
    }
    return {};
}

} // namespace

QString InternetAddressReport(const PortMapping &mapping, quint16 port)
{
    QStringList lines;
    if (const QString ipv4 = ipv4Report(mapping, port); !ipv4.isEmpty())
        lines << ipv4;
    // Independent of the IPv4 outcome: after a refusal, the reason and a working IPv6 address both
    // appear.
    if (const QHostAddress ipv6 = mapping.pinholeAddress(); !ipv6.isNull())
        lines << QStringLiteral("Internet address (IPv6): %1 (the router lets players on the "
                                "internet in over IPv6)")
                     .arg(ipv6.toString());
    return lines.join(u'\n');
}

CopyInternetAddress::CopyInternetAddress(const PortMapping &mapping, QWidget *window,
                                         std::initializer_list<QWidget *> tellers)
    : QAction(QStringLiteral("Copy internet address"), window)
    , m_mapping(mapping)
{
    setShortcut(QKeySequence::Copy);
    setShortcutContext(Qt::WindowShortcut);
    // The shortcut works only once the action belongs to a widget; with the window it covers all
    // of it, whichever child has the focus.
    window->addAction(this);
    for (QWidget *teller : tellers) {
        teller->setContextMenuPolicy(Qt::ActionsContextMenu);
        teller->addAction(this);
    }
    // The address is looked up at the moment of the trigger, so a mapping that changed since is
    // copied as it now is; with none, the clipboard keeps what it held.
    connect(this, &QAction::triggered, this, [this] {
        if (const QString address = addressToShare(m_mapping); !address.isEmpty())
            QGuiApplication::clipboard()->setText(address);
    });
    connect(&m_mapping, &PortMapping::changed, this, &CopyInternetAddress::follow);
    // changed() tells only of later changes, so the visibility for the present state is set here.
    follow();
}

void CopyInternetAddress::follow()
{
    // Hidden, it is neither in the menus nor reached by its shortcut.
    setVisible(!addressToShare(m_mapping).isEmpty());
}

} // namespace zentavo
