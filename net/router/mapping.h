#pragma once

// What a router answers when asked to forward a port to this machine: the
// mapping it made, or why it made none.

#include <QHostAddress>
#include <QMetaType>

#include <chrono>

namespace zentavo {

struct RouterMapping {
    QHostAddress outside; // the router's own outside address (null if it told none)
    quint16 outsidePort = 0;
    std::chrono::seconds lifetime{0}; // 0: until removed
};

struct RouterFailure {
    enum class Kind {
        NoRouter,      // nothing answered, or nothing that speaks the protocol
        SharedAddress, // the router's own outside address is private or shared
        Refused,       // the router answered no
        WrongAnswer,   // the router answered what cannot be: garbled, or no internet address
    };
    Kind kind = Kind::NoRouter;
    int code = 0;         // the protocol's own error code, when refused
    QHostAddress outside; // the router's outside address, when it told it
};

// Whether players on the internet cannot reach `address`: a private range
// (10/8, 172.16/12, 192.168/16), the range shared by carrier-grade NAT
// (100.64/10), or any address no one routes to (link-local, and every
// IsWrongOutside() one).
bool IsUnreachableOutside(const QHostAddress &address);

// Whether `address`, told by a router as its own outside address, is no
// address of any machine at all: unspecified (0/8), multicast, broadcast and
// the rest of 240/4, loopback, or reserved for documentation. A router that
// tells one has answered wrong.
bool IsWrongOutside(const QHostAddress &address);

} // namespace zentavo

Q_DECLARE_METATYPE(zentavo::RouterMapping)
Q_DECLARE_METATYPE(zentavo::RouterFailure)
