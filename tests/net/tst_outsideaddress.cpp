// Which outside addresses of a router players on the internet cannot reach:
// the private ranges, the range carrier-grade NAT shares, and the ones no one
// routes to. A router that has one sits behind another translation, unless
// the address is none at all (unspecified, loopback, multicast, broadcast,
// documentation): then the router answered wrong.

#include "net/router/mapping.h"

#include <QtTest>

using namespace zentavo;

// Puts addresses through IsUnreachableOutside and IsWrongOutside, with one table giving the
// expected answer of both. Most ranges are tried at their edges and just outside them, where a
// wrong prefix length would show. In the table, each address that is wrong is also unreachable,
// but not the other way round: private, carrier-grade and link-local addresses are unreachable and
// still a believable answer from a router.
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
    QTest::addColumn<bool>("wrong");

    QTest::newRow("10/8, first") << "10.0.0.0" << true << false;
    QTest::newRow("10/8, last") << "10.255.255.255" << true << false;
    QTest::newRow("just below 10/8") << "9.255.255.255" << false << false;
    QTest::newRow("just above 10/8") << "11.0.0.0" << false << false;
    // A prefix of 12 bits fixes the upper half of the second byte, so the range runs from 172.16
    // to 172.31.
    QTest::newRow("172.16/12, first") << "172.16.0.1" << true << false;
    QTest::newRow("172.16/12, last") << "172.31.255.255" << true << false;
    QTest::newRow("just below 172.16/12") << "172.15.255.255" << false << false;
    QTest::newRow("just above 172.16/12") << "172.32.0.0" << false << false;
    QTest::newRow("192.168/16") << "192.168.1.1" << true << false;
    QTest::newRow("192.169") << "192.169.0.1" << false << false;
    // Ten bits leave the second byte running from 64 to 127, hence the neighbours 100.63 and
    // 100.128 further down.
    QTest::newRow("carrier-grade 100.64/10, first") << "100.64.0.1" << true << false;
    QTest::newRow("carrier-grade 100.64/10, last") << "100.127.255.255" << true << false;
    QTest::newRow("just below 100.64/10") << "100.63.255.255" << false << false;
    QTest::newRow("just above 100.64/10") << "100.128.0.0" << false << false;
    QTest::newRow("loopback") << "127.0.0.1" << true << true;
    QTest::newRow("link-local") << "169.254.1.1" << true << false;
    QTest::newRow("none") << "0.0.0.0" << true << true;
    QTest::newRow("null") << "" << true << false;
    QTest::newRow("public") << "81.2.69.142" << false << false;
    QTest::newRow("the tests' outside range") << "60.13.0.1" << false << false;
    QTest::newRow("an IPv6 address is no IPv4 outside address") << "2a13:13::1" << true << false;
    // The whole of 0/8 counts as wrong, not only 0.0.0.0.
    QTest::newRow("0/8, last") << "0.255.255.255" << true << true;
    QTest::newRow("multicast, first") << "224.0.0.0" << true << true;
    QTest::newRow("multicast, last") << "239.255.255.255" << true << true;
    QTest::newRow("just below multicast") << "223.255.255.255" << false << false;
    QTest::newRow("reserved 240/4") << "240.0.0.1" << true << true;
    QTest::newRow("broadcast") << "255.255.255.255" << true << true;
    QTest::newRow("documentation 192.0.2/24") << "192.0.2.7" << true << true;
    QTest::newRow("just above 192.0.2/24") << "192.0.3.0" << false << false;
    QTest::newRow("documentation 198.51.100/24") << "198.51.100.1" << true << true;
    QTest::newRow("documentation 203.0.113/24") << "203.0.113.255" << true << true;
    QTest::newRow("just below 203.0.113/24") << "203.0.112.255" << false << false;
    QTest::newRow("private is no wrong answer") << "192.168.1.1" << true << false;
}

void TestOutsideAddress::unreachable()
{
    QFETCH(QString, address);
    // QTEST fetches the expected column by its name, so only the address is fetched above. It
    // returns on a mismatch, so the second check runs only when the first holds.
    QTEST(IsUnreachableOutside(QHostAddress(address)), "unreachable");
    QTEST(IsWrongOutside(QHostAddress(address)), "wrong");
}

QTEST_GUILESS_MAIN(TestOutsideAddress)
#include "tst_outsideaddress.moc"
