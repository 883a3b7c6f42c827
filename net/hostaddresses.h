#pragma once

#include <QStringList>

class QHostAddress;

namespace zentavo {

// How an address ranks for a player to join at, lower first: IPv4 (0), then
// routable IPv6 (1), then IPv6 link-local (2).
int AddressRank(const QHostAddress &address);

// The addresses at which players on other machines can reach this one: those
// of every interface that is up, loopback excepted, IPv4 first, then IPv6
// (routable before link-local), as text without an interface ("fe80::1": the
// interface to reach it through is the other machine's own).
QStringList HostAddresses();

} // namespace zentavo
