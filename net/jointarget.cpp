#include "net/jointarget.h"

#include <QHostAddress>

namespace zentavo {

namespace {

// Only plain decimal digits: "+80", " 80" and "0x50" are not ports a player
// means, however a number parser might read them.
std::optional<quint16> readPort(QStringView text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const uint port = text.toUInt();
    if (port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

std::variant<JoinTarget, BadPort> withPort(const QString &host, QStringView portText)
{
    if (const auto port = readPort(portText))
        return JoinTarget{host, port};
    return BadPort{portText.toString()};
}

} // namespace

std::variant<JoinTarget, BadPort> ParseJoinTarget(const QString &typed)
{
    const QString text = typed.trimmed();

    // "[address]" or "[address]:port": the brackets keep the address's own
    // colons apart from the port's.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return JoinTarget{text, std::nullopt}; // fails as a name would
        const QString host = text.sliced(1, close - 1);
        const QStringView rest = QStringView(text).sliced(close + 1);
        if (rest.isEmpty())
            return JoinTarget{host, std::nullopt};
        if (!rest.startsWith(u':'))
            return BadPort{rest.toString(), BadPort::Problem::NoColon};
        return withPort(host, rest.sliced(1));
    }

    // An IPv6 address without brackets is all address: its last group is
    // never a port.
    if (text.count(u':') >= 2) {
        if (QHostAddress address; address.setAddress(text))
            return JoinTarget{text, std::nullopt};
    }

    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return JoinTarget{text, std::nullopt};
    return withPort(text.first(colon), QStringView(text).sliced(colon + 1));
}

QString BadPortText(const BadPort &bad)
{
    if (bad.problem == BadPort::Problem::NoColon)
        return QStringLiteral("A colon is missing before '%1': a port follows the address in "
                              "brackets after a colon, as in [2001:db8::1]:8888.")
            .arg(bad.text);
    return QStringLiteral("'%1' is not a port to join: a port is a number from 1 to 65535, "
                          "as in host:8888 or [2001:db8::1]:8888.")
        .arg(bad.text);
}

} // namespace zentavo
