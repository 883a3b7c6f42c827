/*
 * Tests an address by protocol, then against fixed IPv4 subnets, so both router clients can reject
 * useless mappings.
 */
#include "net/router/mapping.h"

#include <array>

namespace zentavo {

bool IsUnreachableOutside(const QHostAddress &address)
{
    // A null address ends here too, so UpnpClient checks for null first.
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return true;
    static const std::array ranges = {
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
        QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
    };
    for (const auto &[network, length] : ranges) {
        if (address.isInSubnet(network, length))
            return true;
    }
    return false;
}

} // namespace zentavo
