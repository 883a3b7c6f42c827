// Reading what a player types in the Join box: a host, a host with a port, an
// IPv6 address bare or in brackets, and ports that cannot be joined.

#include "net/jointarget.h"

#include <QtTest>

using namespace zentavo;

using Parsed = std::variant<JoinTarget, BadPort>;
// Table-driven checks of ParseJoinTarget, which returns either a JoinTarget or a BadPort. The rows
// build the expected variant with small helpers, and parse compares it with the result twice,
// first as text and then by value. A second table takes the BadPort on into BadPortText and
// compares the whole notice. Declaring the variant as a metatype is what lets it be a column of
// the first table.
Q_DECLARE_METATYPE(Parsed)

namespace {

// A port left out stays nullopt, so a row can tell that no port was typed from one that was,
// whatever its number.
Parsed at(const char *host, std::optional<quint16> port = std::nullopt)
{
    return JoinTarget{QString::fromUtf8(host), port};
}

// The text is what the parser took for the port, exactly as typed. NotANumber also stands for
// numbers out of range, such as 0 and 65536.
Parsed bad(const char *text, BadPort::Problem problem = BadPort::Problem::NotANumber)
{
    return BadPort{QString::fromUtf8(text), problem};
}

Parsed noColon(const char *text)
{
    return bad(text, BadPort::Problem::NoColon);
}

// Turns either result into text, so that a failed comparison prints both sides.
QString describe(const Parsed &parsed)
{
    // get_if gives null when the variant holds the other type, so past this branch the std::get
    // below finds a JoinTarget.
    if (const auto *bad = std::get_if<BadPort>(&parsed))
        return QStringLiteral("bad port '%1'%2")
            .arg(bad->text, bad->problem == BadPort::Problem::NoColon ? QStringLiteral(", no colon")
                                                                      : QString());
    const auto &address = std::get<JoinTarget>(parsed);
    // Both values go into one arg call, which fills the places in a single pass, so a percent sign
    // in the host is not taken for a place to fill.
    return QStringLiteral("host '%1' port %2")
        .arg(address.host,
             address.port ? QString::number(*address.port) : QStringLiteral("(game's)"));
}

} // namespace

class TestJoinTarget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void badPortNamesWhatWasTyped_data();
    void badPortNamesWhatWasTyped();
};

void TestJoinTarget::parse_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Parsed>("expected");

    QTest::newRow("name") << "alice-laptop" << at("alice-laptop");
    QTest::newRow("IPv4") << "192.168.1.5" << at("192.168.1.5");
    QTest::newRow("spaces around") << "  192.168.1.5 \t" << at("192.168.1.5");
    QTest::newRow("empty: joined, and refused, as always") << "" << at("");
    QTest::newRow("name:port") << "example.net:40000" << at("example.net", 40000);
    QTest::newRow("IPv4:port") << "81.13.0.1:8889" << at("81.13.0.1", 8889);
    QTest::newRow("lowest port") << "h:1" << at("h", 1);
    QTest::newRow("highest port") << "h:65535" << at("h", 65535);
    // Zeros in front neither refuse the port nor make it octal: 08888 is 8888.
    QTest::newRow("leading zeros") << "h:08888" << at("h", 8888);

    // A bare IPv6 address is all host: its last group must not be split off as a port, though 7 or
    // 1234 would be a valid one.
    QTest::newRow("IPv6 bare") << "fd00::7" << at("fd00::7");
    QTest::newRow("IPv6 bare, full") << "2001:db8:0:0:0:0:0:1234" << at("2001:db8:0:0:0:0:0:1234");
    QTest::newRow("IPv6 bare, with interface") << "fe80::1%eth0" << at("fe80::1%eth0");
    QTest::newRow("IPv6 bare, mapped IPv4") << "::ffff:10.0.0.1" << at("::ffff:10.0.0.1");
    QTest::newRow("loopback ::1") << "::1" << at("::1");
    QTest::newRow("[IPv6]") << "[fd00::7]" << at("fd00::7");
    QTest::newRow("[IPv6]:port") << "[fd00::7]:40000" << at("fd00::7", 40000);
    QTest::newRow("[IPv6 with interface]:port")
        << "[fe80::1%eth0]:8888" << at("fe80::1%eth0", 8888);
    QTest::newRow("[::1]:port") << "[::1]:9" << at("::1", 9);

    QTest::newRow("port zero") << "h:0" << bad("0");
    QTest::newRow("port too high") << "h:65536" << bad("65536");
    // This number does not fit in 32 bits either, so it has to be refused and not wrapped into
    // some valid port.
    QTest::newRow("port far too high") << "h:99999999999" << bad("99999999999");
    QTest::newRow("port is a word") << "h:abc" << bad("abc");
    QTest::newRow("port empty") << "h:" << bad("");
    // A general number conversion may accept a sign, a 0x prefix or a leading space. This row and
    // the next three expect a port of plain digits only.
    QTest::newRow("port signed") << "h:+80" << bad("+80");
    QTest::newRow("port negative") << "h:-1" << bad("-1");
    QTest::newRow("port hexadecimal") << "h:0x50" << bad("0x50");
    QTest::newRow("port with a space") << "h: 80" << bad(" 80");
    // The digits are two of U+0668, typed as characters and expected as their UTF-8 bytes D9 A8.
    // They count as digits in Unicode, but not in a port.
    QTest::newRow("port with non-ASCII digits") << "h:\u0668\u0668" << bad("\xd9\xa8\xd9\xa8");
    // With no IPv6 address to be found, the text is split at the first colon, so the port is all
    // of 80:81.
    QTest::newRow("two colons, not IPv6") << "h:80:81" << bad("80:81");
    QTest::newRow("[IPv6]: empty port") << "[fd00::7]:" << bad("");
    QTest::newRow("[IPv6] with junk after") << "[fd00::7]x" << noColon("x");
    QTest::newRow("[IPv6]port, no colon") << "[fd00::7]40000" << noColon("40000");
    // The interface name holds a colon of its own. Only what follows the closing bracket may count
    // as the port: a split at the last colon would give 00e]4000.
    QTest::newRow("[IPv6 with interface]port, no colon")
        << "[fe80::1%h:00e]4000" << noColon("4000");
    // One colon after the bracket is taken as the separator, and the second stays in the reported
    // text.
    QTest::newRow("[IPv6]::port") << "[fd00::7]::80" << bad(":80");
    QTest::newRow("[IPv6]:bad port") << "[fd00::7]:http" << bad("http");
    QTest::newRow("unclosed bracket: a host that will not be found")
        << "[fd00::7" << at("[fd00::7");
}

void TestJoinTarget::parse()
{
    QFETCH(QString, typed);
    QFETCH(Parsed, expected);
    const Parsed parsed = ParseJoinTarget(typed);
    // Compared as text first, because the QVERIFY below would say only that the two differ, not
    // how.
    QCOMPARE(describe(parsed), describe(expected));
    QVERIFY(parsed == expected);
}

void TestJoinTarget::badPortNamesWhatWasTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("notice");
    QTest::newRow("not a number")
        << "h:abc"
        << "'abc' is not a port to join: a port is a number from 1 to 65535, as in host:8888 or "
           "[2001:db8::1]:8888.";
    QTest::newRow("out of range")
        << "[fd00::7]:65536"
        << "'65536' is not a port to join: a port is a number from 1 to 65535, as in host:8888 "
           "or [2001:db8::1]:8888.";
    QTest::newRow("no colon after the brackets")
        << "[fe80::1%h:00e]4000"
        << "A colon is missing before '4000': a port follows the address in brackets after a "
           "colon, as in [2001:db8::1]:8888.";
    // If the typed text were put in before another placeholder was filled, this %2 would be
    // replaced too. The notice must show it untouched.
    QTest::newRow("what was typed holds a placeholder")
        << "h:%2"
        << "'%2' is not a port to join: a port is a number from 1 to 65535, as in "
           "host:8888 or [2001:db8::1]:8888.";
}

// The notice says what was typed, and what is wrong with it.
void TestJoinTarget::badPortNamesWhatWasTyped()
{
    QFETCH(QString, typed);
    const auto parsed = ParseJoinTarget(typed);
    const auto *bad = std::get_if<BadPort>(&parsed);
    // A failed QVERIFY returns from the test, so the pointer is not followed when the text parsed
    // as a JoinTarget.
    QVERIFY(bad);
    QTEST(BadPortText(*bad), "notice");
}

QTEST_GUILESS_MAIN(TestJoinTarget)
#include "tst_jointarget.moc"
