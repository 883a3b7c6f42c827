#pragma once

// What a player types in the Join box, read as a host and perhaps a port:
// "host", "host:port", an IPv6 address as it stands ("fd00::7",
// "fe80::1%eth0") or in brackets with a port ("[fd00::7]:40000").

#include <QString>

#include <optional>
#include <variant>

namespace zentavo {

struct JoinTarget {
    QString host;                // a name or an address, without brackets
    std::optional<quint16> port; // none: the game's own port
    friend bool operator==(const JoinTarget &, const JoinTarget &) = default;
};

// A port that cannot be joined: what stood there, as typed, and what is wrong
// with it.
struct BadPort {
    enum class Problem {
        NotANumber, // not a number from 1 to 65535
        NoColon,    // it follows the address in brackets with no colon between
    };
    QString text;
    Problem problem = Problem::NotANumber;
    friend bool operator==(const BadPort &, const BadPort &) = default;
};

// Reads the text typed in the Join box, spaces around it ignored. The host is
// not looked up here, nor checked beyond what the brackets demand: an empty
// or unknown host fails as it always has, when it is joined.
std::variant<JoinTarget, BadPort> ParseJoinTarget(const QString &typed);

// The notice for a port that cannot be joined.
QString BadPortText(const BadPort &bad);

} // namespace zentavo
