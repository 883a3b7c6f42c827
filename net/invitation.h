#pragma once

// The invitation a host gives a friend: every way the guest may reach it, on
// one line of plain text that survives a chat program, an e-mail and a
// terminal. Where it holds a single address it is that address as a player
// types it ("81.2.3.4", "81.2.3.4:8889", "2001:db8::1"). Otherwise it is
// "zentavo-invitation-" followed by lowercase letters and digits 2 to 7 (the
// base32 alphabet: nothing a chat program turns into formatting, a link or
// an emoticon, and no space), holding:
//   a version byte (1);
//   each address: 4 and the IPv4 address and port, or 6 and the IPv6 address
//   and port (the port in network order);
//   the onion: 'o', the onion service's 32-byte public key (its id is made
//   from it) and the 32-byte x25519 key that lets its holder in;
//   a CRC-32 of everything before it, so that damage is noticed and named.
// It tells nothing but ways to reach the host: no name, no account.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <variant>

namespace zentavo {

struct Invitation {
    struct Address {
        QHostAddress address;
        quint16 port = 8888;
        friend bool operator==(const Address &, const Address &) = default;
    };
    QList<Address> addresses; // the internet address, the global IPv6 address
    QByteArray onion;         // the onion service's id (56 characters), or empty
    QByteArray onionKey;      // the client key (32 bytes): a secret
    friend bool operator==(const Invitation &, const Invitation &) = default;

    [[nodiscard]] bool isEmpty() const { return addresses.isEmpty() && onion.isEmpty(); }
    // "<id>.onion", as the guest's tor resolves it; empty without an onion.
    [[nodiscard]] QString onionHost() const;
};

inline constexpr QStringView InvitationPrefix = u"zentavo-invitation-";

// The line to copy: an address as it stands, or the encoded invitation;
// empty when there is nothing in it.
QString InvitationText(const Invitation &invitation);

// Whether the player meant an invitation: the text starts with the prefix
// (any case). Anything else is joined as a host or an address.
bool LooksLikeInvitation(const QString &typed);

// What is wrong with a damaged invitation, in words for the player.
struct InvitationDamage {
    QString text;
    friend bool operator==(const InvitationDamage &, const InvitationDamage &) = default;
};

// Reads an invitation (the prefix included; spaces and line breaks anywhere,
// any case, accepted): what it holds, or what is wrong with it.
std::variant<Invitation, InvitationDamage> ParseInvitation(const QString &text);

} // namespace zentavo
