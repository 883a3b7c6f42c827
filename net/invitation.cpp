/*
 * Turns the ways to reach a host into one line of text and reads such a line back. Writing packs a
 * version byte, tagged fixed-size ways and a CRC-32 into bytes, then into lowercase base32; a lone
 * address without an onion stays plain text. Reading undoes these steps in reverse and stops at
 * the first thing wrong, which it returns as words for the player. Both directions share the tags,
 * sizes and byte order below, so a change to one side has to be made to the other.
 */
#include "net/invitation.h"

#include "net/base32.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <array>

namespace zentavo {

namespace {

constexpr char Version = 1;
constexpr char IPv4Tag = 4;
constexpr char IPv6Tag = 6;
constexpr char OnionTag = 'o';
constexpr qsizetype KeySize = 32;
constexpr qsizetype ChecksumSize = 4;
// A letter's place here is its 5-bit value ('a' is 0, 'z' 25, '2' 26, '7' 31), so the order has to
// match what Base32() writes.
constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

// CRC-32 as in zip and Ethernet (reflected, polynomial 0xEDB88320).
quint32 crc32(QByteArrayView bytes)
{
    // Built once, on the first call. Entry i is what eight shifts make of the byte i, which lets
    // the loop below take a whole byte at a time.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starting from all ones makes leading zero bytes count. The usual check holds: "123456789"
    // gives 0xCBF43926.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// A v3 onion's id from its public key: the key, two bytes of checksum and
// the version, in base32.
QByteArray onionId(QByteArrayView publicKey)
{
    // 32 bytes of key, 2 of checksum and 1 of version make 35 bytes, 280 bits: exactly 56 base32
    // characters, with no padding.
    const QByteArray version(1, '\x03');
    const QByteArray checksum = QCryptographicHash::hash(QByteArray(".onion checksum")
                                                             + publicKey.toByteArray() + version,
                                                         QCryptographicHash::Sha3_256);
    return Base32(publicKey.toByteArray() + checksum.first(2) + version).toLower();
}

// The public key inside an onion's id; empty when the id is not one.
QByteArray onionKeyOf(const QByteArray &id)
{
    if (id.size() != 56)
        return {};
    const std::optional<QByteArray> bytes = FromBase32(id);
    if (!bytes)
        return {};
    const QByteArray key = bytes->first(KeySize);
    // Making the id again from the key checks its checksum and version in one comparison. Upper
    // case in the id is accepted.
    return onionId(key) == id.toLower() ? key : QByteArray();
}

void appendPort(QByteArray &bytes, quint16 port)
{
    // High byte first: 8888 is 0x22B8 and goes out as 0x22, 0xB8.
    bytes.append(char(port >> 8));
    bytes.append(char(port & 0xff));
}

InvitationDamage damage(const QString &text)
{
    return {text};
}

// Starts with a space because it is appended to a finished sentence.
const QString AskAgain = QStringLiteral(" Ask the host to copy it again and send it whole.");

} // namespace

QString Invitation::onionHost() const
{
    return onion.isEmpty() ? QString() : QString::fromLatin1(onion) + QStringLiteral(".onion");
}

QString InvitationText(const Invitation &invitation)
{
    // A lone address skips the encoding and takes a form ParseJoinTarget reads. The default port
    // is left out, so an IPv6 address then needs no brackets; with another port the brackets keep
    // its colons apart from the port's.
    if (invitation.onion.isEmpty() && invitation.addresses.size() == 1) {
        const Invitation::Address &only = invitation.addresses.front();
        const bool v6 = only.address.protocol() == QAbstractSocket::IPv6Protocol;
        if (only.port == 8888)
            return only.address.toString();
        return v6 ? QStringLiteral("[%1]:%2").arg(only.address.toString()).arg(only.port)
                  : QStringLiteral("%1:%2").arg(only.address.toString()).arg(only.port);
    }
    if (invitation.isEmpty())
        return {};
    QByteArray bytes(1, Version);
    for (const Invitation::Address &way : invitation.addresses) {
        bool isIPv4 = false;
        const quint32 ipv4 = way.address.toIPv4Address(&isIPv4);
        if (isIPv4) {
            bytes.append(IPv4Tag);
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.append(char((ipv4 >> shift) & 0xff));
        } else {
            bytes.append(IPv6Tag);
            const Q_IPV6ADDR ipv6 = way.address.toIPv6Address();
            bytes.append(reinterpret_cast<const char *>(ipv6.c), 16);
        }
        appendPort(bytes, way.port);
    }
    // The onion goes in only if its id decodes and the client key has its full 32 bytes: the
    // reader takes exactly 64 bytes after the tag, and a shorter key would shift all that follows.
    const QByteArray onionKey = onionKeyOf(invitation.onion);
    if (!onionKey.isEmpty() && invitation.onionKey.size() == KeySize)
        bytes += OnionTag + onionKey + invitation.onionKey;
    // Covers the version byte and every way, and is written high byte first, as ParseInvitation
    // puts it together. One IPv4 address and an onion make 1 + 7 + 65 + 4 = 77 bytes.
    const quint32 crc = crc32(bytes);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((crc >> shift) & 0xff));
    return InvitationPrefix.toString() + QString::fromLatin1(Base32(bytes).toLower());
}

bool LooksLikeInvitation(const QString &typed)
{
    return typed.trimmed().startsWith(InvitationPrefix, Qt::CaseInsensitive);
}

std::variant<Invitation, InvitationDamage> ParseInvitation(const QString &text)
{
    QString body = text.trimmed();
    if (!body.startsWith(InvitationPrefix, Qt::CaseInsensitive))
        return damage(QStringLiteral("This is not an invitation: an invitation starts with "
                                     "\"%1\".")
                          .arg(InvitationPrefix));
    body = body.sliced(InvitationPrefix.size());
    // Chat and mail programs may wrap the line, so whitespace goes before decoding. The character
    // positions reported below therefore count without it.
    body.remove(QRegularExpression(QStringLiteral("\\s")));

    // The characters back into bytes.
    QByteArray bytes;
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i].toLower();
        // The test for ASCII comes before the cast to char, which would otherwise turn U+0161 into
        // 'a'. The length 32 keeps the alphabet's closing null out of the search.
        const char *at = c.unicode() < 128
                             ? std::char_traits<char>::find(Alphabet, 32, char(c.unicode()))
                             : nullptr;
        if (!at || c.unicode() == 0)
            return damage(QStringLiteral("The invitation holds a character that cannot be in "
                                         "one: '%1', character %2 after \"%3\". An invitation has "
                                         "only the letters a to z and the digits 2 to 7.")
                              .arg(QString(body[i]), QString::number(i + 1), InvitationPrefix)
                          + AskAgain);
        // At most 7 bits wait from the round before, so 12 are in use after adding 5 and the mask
        // drops only bits already written out. Two characters give 10 bits: one byte, with 2 left
        // over.
        buffer = ((buffer << 5) | quint32(at - Alphabet)) & 0xffff;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((buffer >> bits) & 0xff));
        }
    }

    // What the ways would need, read without trusting the checksum yet: an
    // invitation cut short shows as ways running past its end.
    const auto readWays = [](QByteArrayView ways, Invitation &into) -> int {
        // 0: whole; 1: cut short; 2: a way of a kind this version does not know.
        qsizetype at = 0;
        // `at` stands on a tag at the start of each round. The tag alone gives the size, so a way
        // of an unknown kind cannot be skipped and ends the reading.
        while (at < ways.size()) {
            const char tag = ways[at++];
            // Address and port (4 + 2 or 16 + 2 bytes), or the onion's public key followed by the
            // client key.
            const qsizetype size = tag == IPv4Tag    ? 6
                                   : tag == IPv6Tag  ? 18
                                   : tag == OnionTag ? 2 * KeySize
                                                     : -1;
            if (size < 0)
                return 2;
            if (at + size > ways.size())
                return 1;
            const QByteArrayView way = ways.sliced(at, size);
            at += size;
            if (tag == OnionTag) {
                // The id is not in the invitation: it is computed from the key, so its checksum
                // fits by construction.
                into.onion = onionId(way.first(KeySize));
                into.onionKey = way.sliced(KeySize).toByteArray();
                continue;
            }
            Invitation::Address address;
            if (tag == IPv4Tag)
                address.address = QHostAddress(quint32(quint8(way[0])) << 24
                                               | quint32(quint8(way[1])) << 16
                                               | quint32(quint8(way[2])) << 8 | quint8(way[3]));
            else
                address.address = QHostAddress(reinterpret_cast<const quint8 *>(way.data()));
            address.port = quint16(quint8(way[size - 2]) << 8 | quint8(way[size - 1]));
            into.addresses.append(address);
        }
        return 0;
    };

    // Five bytes need 8 characters; 7 give 35 bits, only 4 bytes. Past this test `content` has at
    // least one byte, which the calls to front() rely on.
    if (bytes.size() < 1 + ChecksumSize)
        return damage(QStringLiteral("The invitation is cut short: only %1 characters follow "
                                     "\"%2\".")
                          .arg(body.size())
                          .arg(InvitationPrefix)
                      + AskAgain);
    const QByteArrayView content = QByteArrayView(bytes).first(bytes.size() - ChecksumSize);
    const QByteArrayView sum = QByteArrayView(bytes).last(ChecksumSize);
    const quint32 expected = quint32(quint8(sum[0])) << 24 | quint32(quint8(sum[1])) << 16
                             | quint32(quint8(sum[2])) << 8 | quint8(sum[3]);
    Invitation invitation;
    if (crc32(content) != expected) {
        Invitation ignored;
        // Reads all the bytes after the version, not `content`: in a text cut short the last four
        // are part of a way, not a checksum. With 20 bytes left of an onion's 64, the way runs
        // past the end and the player hears of a cut, not of a wrong character.
        if (content.front() == Version && readWays(bytes.sliced(1), ignored) == 1)
            return damage(QStringLiteral("The invitation is cut short: its end is missing.")
                          + AskAgain);
        return damage(QStringLiteral("The invitation has been changed on its way: a character "
                                     "in it is wrong, missing or one too many (its checksum "
                                     "does not match).")
                      + AskAgain);
    }
    // Comes after the checksum, so that a version byte damaged on the way is reported as damage
    // and not as a newer version.
    if (content.front() != Version)
        return damage(QStringLiteral("The invitation comes from a newer version of Zentavo: "
                                     "update this one to join it."));
    // The checksum matches here, so a way that is short or unknown was written like that by the
    // sender.
    switch (readWays(content.sliced(1), invitation)) {
    case 1:
        return damage(QStringLiteral("The invitation is cut short: its end is missing.")
                      + AskAgain);
    case 2:
        return damage(QStringLiteral("The invitation holds a way to the host that this version "
                                     "of Zentavo does not know: update it to join."));
    default:
        break;
    }
    for (const Invitation::Address &address : invitation.addresses) {
        // One address without a usable port refuses the whole invitation, even if it holds other
        // ways.
        if (address.port == 0 || address.address.isNull())
            return damage(QStringLiteral("The invitation holds an address that cannot be "
                                         "joined (port 0)."));
    }
    // A version byte with a matching checksum and nothing between them gets this far.
    if (invitation.isEmpty())
        return damage(QStringLiteral("The invitation holds no way to reach the host."));
    return invitation;
}

} // namespace zentavo
