#pragma once

// The computer as a program of its own: no window, no display, no box. What
// happens goes to the standard output, errors to the standard error.

#include <QString>

#include <optional>

namespace zentavo {

// A host to join, as typed: "host", "host:port", "[v6 address]:port", or an
// IPv6 address alone.
struct JoinAddress {
    QString host;
    quint16 port = 0;
};
// Nothing when the text names no host or a port outside 1..65535.
[[nodiscard]] std::optional<JoinAddress> ParseJoinAddress(const QString &text, quint16 defaultPort);

struct HeadlessComputer {
    int level = 3;
    // Joins this game as the guest; hosts one when not set.
    std::optional<JoinAddress> join;
    // The port hosted on.
    quint16 port = 0;
};

// Runs the computer in the core application's event loop until it ends: when
// the joined game's connection ends, or on SIGINT or SIGTERM. Returns the exit
// status: 0, or 1 after an error.
int RunHeadless(const HeadlessComputer &computer);

} // namespace zentavo
