// Joining by what the player types in the Join box: an address with a port,
// IPv6 in brackets, a port that cannot be joined; and a port that holds for
// its own join alone.

#include "duel.h"

using namespace zentavo;
using namespace zentavo::test;

namespace {

// Nothing listens there: a join that goes to it fails.
constexpr quint16 ClosedPort = 1;

} // namespace

class TestJoinBy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typed_data();
    void typed();
    void typedPortForThatJoinOnly();
};

void TestJoinBy::typed_data()
{
    QTest::addColumn<QString>("typed"); // %1: the port the host listens on
    QTest::addColumn<bool>("joins");
    QTest::addColumn<QString>("notice");

    QTest::newRow("IPv4:port") << "127.0.0.1:%1" << true << QString();
    QTest::newRow("name:port") << "localhost:%1" << true << QString();
    QTest::newRow("[IPv6]:port") << "[::1]:%1" << true << QString();
    QTest::newRow("port is a word")
        << "127.0.0.1:http" << false
        << "'http' is not a port to join: a port is a number from 1 to 65535, as in host:8888 or "
           "[2001:db8::1]:8888.";
    QTest::newRow("port too high") << "127.0.0.1:65536" << false
                                   << "'65536' is not a port to join: a port is a number from 1 to "
                                      "65535, as in host:8888 or [2001:db8::1]:8888.";
    QTest::newRow("[IPv6]port, no colon")
        << "[::1]8888" << false
        << "A colon is missing before '8888': a port follows the address in brackets after a "
           "colon, as in [2001:db8::1]:8888.";
}

void TestJoinBy::typed()
{
    QFETCH(QString, typed);
    QFETCH(bool, joins);
    Duel d;
    d.host.Button1->click();
    const quint16 port = d.host.ServerSocket1->ListeningPort();
    d.guest.ClientSocket1->Port = ClosedPort;
    d.boxes.hostToType = typed.contains(u'%') ? typed.arg(port) : typed;
    d.guest.Button2->click();
    if (joins) {
        QTRY_VERIFY(d.guest.ClientSocket1->Active() && d.host.game.GameStarted);
        QCOMPARE(d.guest.ClientSocket1->Port, port);
        QCOMPARE(d.guest.Button2->text(), QStringLiteral("Disconnect"));
        return;
    }
    // A notice of its own, and no attempt: no "Can`t find server!", no sound.
    QFETCH(QString, notice);
    QCOMPARE(d.boxes.take(), QStringList({QStringLiteral("Enter Host"), notice}));
    QCOMPARE(d.boxes.shown.size(), 0);
    QCOMPARE(d.guest.Button2->text(), QStringLiteral("Join Server"));
    QVERIFY(!d.guest.ClientSocket1->Socket());
    QCOMPARE(d.guest.ClientSocket1->Port, ClosedPort);
    QCOMPARE(d.sound.take(), QStringList());
    QTest::qWait(100);
    QVERIFY(!d.host.game.GameStarted);
}

// A port typed holds for that join: the next join without one goes to the
// guest's own port again.
void TestJoinBy::typedPortForThatJoinOnly()
{
    Duel d;
    d.host.Button1->click();
    const quint16 port = d.host.ServerSocket1->ListeningPort();
    d.guest.ClientSocket1->Port = ClosedPort;
    d.boxes.hostToType = QStringLiteral("127.0.0.1:%1").arg(port);
    d.guest.Button2->click();
    QTRY_VERIFY(d.guest.ClientSocket1->Active() && d.host.game.GameStarted);
    d.guest.Button2->click(); // Disconnect
    QVERIFY(!d.guest.ClientSocket1->Active());
    d.boxes.take();

    d.boxes.hostToType = QStringLiteral("127.0.0.1");
    d.guest.Button2->click();
    QCOMPARE(d.guest.ClientSocket1->Port, ClosedPort);
    QTRY_VERIFY(d.boxes.texts().contains(QStringLiteral("Can`t find server!")));
    QVERIFY(!d.guest.ClientSocket1->Active());
}

QTEST_MAIN(TestJoinBy)
#include "tst_joinby.moc"
