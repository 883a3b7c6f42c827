// The address that `zentavo --computer --join` takes, as a user types it.

#include "computer/headless.h"

#include <QtTest>

using namespace zentavo;

// Checks how ParseJoinAddress splits typed text into host and port, and which inputs it refuses.
// Qt Test runs parsed() once for each row that parsed_data() adds, passing values through columns
// matched by name and type. Rows marked not valid expect an empty optional, so their host and port
// are fillers that parsed() does not compare.
class TestJoinAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsed_data();
    void parsed();
};

void TestJoinAddress::parsed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("a name") << "laptop" << true << "laptop" << 8888;
    QTest::newRow("a name and a port") << "laptop:9000" << true << "laptop" << 9000;
    QTest::newRow("an IPv4 address and a port") << "192.168.1.5:1" << true << "192.168.1.5" << 1;
    QTest::newRow("the last port") << "laptop:65535" << true << "laptop" << 65535;
    // Without brackets the colons belong to the address, so no port is split off and the default
    // that parsed() passes, 8888, is expected.
    QTest::newRow("an IPv6 address alone") << "fe80::1%eth0" << true << "fe80::1%eth0" << 8888;
    QTest::newRow("an IPv6 address in brackets") << "[::1]" << true << "::1" << 8888;
    QTest::newRow("an IPv6 address and a port") << "[::1]:9000" << true << "::1" << 9000;

    QTest::newRow("nothing") << "" << false << "" << 0;
    QTest::newRow("a port alone") << ":8888" << false << "" << 0;
    QTest::newRow("a colon and no port") << "laptop:" << false << "" << 0;
    QTest::newRow("port 0") << "laptop:0" << false << "" << 0;
    // One more than 16 bits can hold: cut down to 16 bits, 65536 would become 0.
    QTest::newRow("a port beyond the last") << "laptop:65536" << false << "" << 0;
    QTest::newRow("a port with a sign") << "laptop:+80" << false << "" << 0;
    QTest::newRow("a port that is no number") << "laptop:http" << false << "" << 0;
    QTest::newRow("brackets left open") << "[::1:9000" << false << "" << 0;
    QTest::newRow("empty brackets") << "[]:9000" << false << "" << 0;
    QTest::newRow("something after the brackets") << "[::1]9000" << false << "" << 0;
    QTest::newRow("brackets and a colon, no port") << "[::1]:" << false << "" << 0;
}

void TestJoinAddress::parsed()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    const std::optional<JoinAddress> address = ParseJoinAddress(typed, 8888);
    QCOMPARE(address.has_value(), valid);
    if (address) {
        QTEST(address->host, "host");
        // The port column is declared as int, and QTEST needs the same type on both sides.
        QTEST(int{address->port}, "port");
    }
}

QTEST_GUILESS_MAIN(TestJoinAddress)
#include "tst_joinaddress.moc"
