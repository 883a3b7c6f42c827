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
    if (byHand)
        text += QStringLiteral("Forward TCP port %1 to this machine in the router's settings; ")
                    .arg(port);
    return text + QStringLiteral("IPv6 or the local network still work.");
}

} // namespace

QString InternetAddressReport(const PortMapping &mapping, quint16 port)
{
    using State = PortMapping::State;
    switch (mapping.state()) {
    case State::Off:
    case State::Asking:
        return {};
    case State::Mapped:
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
    case State::NoRouter:
        return unreachable(
            QStringLiteral("no router answered the request to forward port %1").arg(port), true,
            port);
    }
    return {};
}

CopyInternetAddress::CopyInternetAddress(const PortMapping &mapping, QWidget *window,
                                         std::initializer_list<QWidget *> tellers)
    : QAction(QStringLiteral("Copy internet address"), window)
    , m_mapping(mapping)
{
    setShortcut(QKeySequence::Copy);
    setShortcutContext(Qt::WindowShortcut);
    window->addAction(this);
    for (QWidget *teller : tellers) {
        teller->setContextMenuPolicy(Qt::ActionsContextMenu);
        teller->addAction(this);
    }
    connect(this, &QAction::triggered, this, [this] {
        if (const QString address = m_mapping.internetAddress(); !address.isEmpty())
            QGuiApplication::clipboard()->setText(address);
    });
    connect(&m_mapping, &PortMapping::changed, this, &CopyInternetAddress::follow);
    follow();
}

void CopyInternetAddress::follow()
{
    // Hidden, it is neither in the menus nor reached by its shortcut.
    setVisible(!m_mapping.internetAddress().isEmpty());
}

} // namespace zentavo
