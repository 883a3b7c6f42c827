/*
 * Gathers the addresses of the usable interfaces, sorts them with the same ranking that is offered
 * to other code, and turns them into text in that order, leaving out repeats.
 */
#include "net/hostaddresses.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>

namespace zentavo {

int AddressRank(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return 0;
    return address.isLinkLocal() ? 2 : 1;
}

QStringList HostAddresses()
{
    std::vector<QHostAddress> found;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            QHostAddress address = entry.ip();
            // Without its scope, a link-local address found on two interfaces gives the same text
            // twice, and the check further down lists it once.
            address.setScopeId({});
            if (!address.isNull() && !address.isLoopback())
                found.push_back(address);
        }
    }
    // The sort is stable, so addresses of equal rank stay in the order they were found.
    std::ranges::stable_sort(found, {}, AddressRank);

    QStringList text;
    for (const QHostAddress &address : found) {
        if (const QString shown = address.toString(); !text.contains(shown))
            text << shown;
    }
    return text;
}

} // namespace zentavo
