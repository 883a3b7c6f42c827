#pragma once

// One HTTP exchange with a device on the local network (a router's
// description, one of its UPnP commands), bounded in what it reads and how
// long it takes: a device that sends without end, or a byte at a time, costs
// at most `limit` bytes and the time until `deadline`. Blocking: for a worker
// thread.
//
// The device is named by a literal address on one of this machine's own
// networks: no name is looked up, and a URL that leads elsewhere is refused.

#include <QHostAddress>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo {

struct LanUrl {
    QHostAddress host;
    quint16 port = 80;
    std::string path;        // from the first '/', "/" when there is none
    std::string hostAndPort; // as the Host header says it

    // An "http://address[:port][/path]" URL ("[address]" for IPv6); `scope`
    // is the interface of a link-local IPv6 address. Nothing for another
    // scheme, a name, or an address off this machine's networks.
    static std::optional<LanUrl> parse(std::string_view url, quint32 scope = 0);
};

struct LanReply {
    enum class Outcome {
        Answered,    // `status` and `body` hold the answer
        Unreachable, // no connection, or it failed before an answer
        TooLong,     // the answer passed the limit
        TooSlow,     // the deadline came first
        Garbled,     // not HTTP
    };
    Outcome outcome = Outcome::Unreachable;
    int status = 0;
    std::string body;
    QHostAddress local; // this machine's address on the connection
};

// Sends `request` (a whole HTTP/1.1 request, with "Connection: close") to
// `url`'s device and reads its answer, whose headers and body together may
// not pass `limit` bytes.
LanReply LanExchange(const LanUrl &url, std::string_view request, std::size_t limit,
                     std::chrono::steady_clock::time_point deadline);

} // namespace zentavo
