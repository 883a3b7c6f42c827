// Which outside addresses of a router players on the internet cannot reach:
// the private ranges, the range carrier-grade NAT shares, and the ones no one
// routes to. A router that has one sits behind another translation.

#include "net/router/mapping.h"

#include <QtTest>

using namespace zentavo;

// Feeds addresses as text through QHostAddress into IsUnreachableOutside and compares the answer
// with the table. The rows sit at or near both ends of the private and carrier-grade ranges and
// just outside them, so a prefix length that is off by a bit fails. Special addresses, public ones
// and an IPv6 address follow.
class TestOutsideAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unreachable_data();
    void unreachable();
};

void TestOutsideAddress::unreachable_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("unreachable");

    QTest::newRow("10/8, first") << "10.0.0.0" << true;
    QTest::newRow("10/8, last") << "10.255.255.255" << true;
    QTest::newRow("just below 10/8") << "9.255.255.255" << false;
    QTest::newRow("just above 10/8") << "11.0.0.0" << false;
    QTest::newRow("172.16/12, first") << "172.16.0.1" << true;
    // A /12 fixes the top four bits of the second byte, so 16 to 31 are inside and 15 and 32
    // outside.
    QTest::newRow("172.16/12, last") << "172.31.255.255" << true;
    QTest::newRow("just below 172.16/12") << "172.15.255.255" << false;
    QTest::newRow("just above 172.16/12") << "172.32.0.0" << false;
    QTest::newRow("192.168/16") << "192.168.1.1" << true;
    QTest::newRow("192.169") << "192.169.0.1" << false;
    QTest::newRow("carrier-grade 100.64/10, first") << "100.64.0.1" << true;
    // A /10 fixes the top two bits of the second byte: 64 to 127.
    QTest::newRow("carrier-grade 100.64/10, last") << "100.127.255.255" << true;
    QTest::newRow("just below 100.64/10") << "100.63.255.255" << false;
    QTest::newRow("just above 100.64/10") << "100.128.0.0" << false;
    QTest::newRow("loopback") << "127.0.0.1" << true;
    QTest::newRow("link-local") << "169.254.1.1" << true;
    QTest::newRow("none") << "0.0.0.0" << true;
    QTest::newRow("null") << "" << true;
    QTest::newRow("public") << "81.2.69.142" << false;
    // The router tests give their router this address and expect a mapping, so it must count as
    // reachable.
    QTest::newRow("the tests' outside range") << "60.13.0.1" << false;
    QTest::newRow("an IPv6 address is no IPv4 outside address") << "2a13:13::1" << true;
}

void TestOutsideAddress::unreachable()
{
    QFETCH(QString, address);
    QTEST(IsUnreachableOutside(QHostAddress(address)), "unreachable");
}

QTEST_GUILESS_MAIN(TestOutsideAddress)
#include "tst_outsideaddress.moc"
