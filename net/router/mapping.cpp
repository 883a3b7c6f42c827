/*
 * Sorts IPv4 addresses by fixed subnet tables, the wider test calling the narrower one first, so
 * an address that is wrong outside is also unreachable.
 */
#include "net/router/mapping.h"

#include <array>

namespace zentavo {

bool IsUnreachableOutside(const QHostAddress &address)
{
    // A null or IPv6 address counts as unreachable here, though IsWrongOutside() returns false for
    // it.
    if (address.protocol() != QAbstractSocket::IPv4Protocol || IsWrongOutside(address))
        return true;
    static const std::array ranges = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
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

bool IsWrongOutside(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    static const std::array ranges = {
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("192.0.2.0/24")),
        QHostAddress::parseSubnet(QStringLiteral("198.51.100.0/24")),
        QHostAddress::parseSubnet(QStringLiteral("203.0.113.0/24")),
        QHostAddress::parseSubnet(QStringLiteral("224.0.0.0/4")),
        QHostAddress::parseSubnet(QStringLiteral("240.0.0.0/4")),
    };
    for (const auto &[network, length] : ranges) {
        if (address.isInSubnet(network, length))
            return true;
    }
    return false;
}

} // namespace zentavo
