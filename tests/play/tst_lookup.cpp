// Names and joins on a network that does not answer, in a private network of
// the test's own whose name server never replies (its packets are dropped):
// the window keeps taking input while names are looked up, the status bar
// shows the peer's address at once and its name when one comes, and a join
// that nobody answers gives up after 20 s with the system's code.

#include "duel.h"
#include "netns.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <cerrno>

using namespace zentavo;
using namespace zentavo::test;

namespace {

// Names only these; everything else goes to a name server that never
// answers, which glibc asks for up to two seconds.
const QByteArray Hosts = "127.0.0.1 localhost\n127.0.0.6 friend.test\n";
const QByteArray Resolver = "nameserver 127.0.0.53\noptions timeout:2 attempts:1\n";
const QByteArray HostsFirst = "hosts: files dns\n";

} // namespace

class TestLookup : public QObject {
    Q_OBJECT
public:
    static void initMain() { EnterPrivateNetwork(); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void peerShowsAtOnceAndItsNameLater_data();
    void peerShowsAtOnceAndItsNameLater();
    void nameThatComesTooLateIsDropped();
    void joinLooksUpInTheBackground_data();
    void joinLooksUpInTheBackground();
    void joinNobodyAnswersTimesOut();

private:
    std::unique_ptr<Duel> d;
};

void TestLookup::initTestCase()
{
    QVERIFY(ReplaceFile("/etc/hosts", Hosts));
    QVERIFY(ReplaceFile("/etc/resolv.conf", Resolver));
    QVERIFY(ReplaceFile("/etc/nsswitch.conf", HostsFirst));
    QVERIFY(DropPort(53, QStringLiteral("udp")));
    QVERIFY(DropPort(53, QStringLiteral("tcp")));
}

void TestLookup::init()
{
    d = std::make_unique<Duel>();
}

void TestLookup::cleanup()
{
    d.reset();
}

void TestLookup::peerShowsAtOnceAndItsNameLater_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("finally");
    QTest::newRow("named in the hosts file")
        << QStringLiteral("127.0.0.6") << QStringLiteral("Connected to friend.test");
    QTest::newRow("no name: the name server never answers")
        << QStringLiteral("127.0.0.5") << QStringLiteral("Connected to 127.0.0.5");
}

// A guest connects from an address; the host's status bar shows it at once
// and, for an address with a name, the name once it is known. Meanwhile the
// host's window takes input: New Game asks "Are You Sure?".
void TestLookup::peerShowsAtOnceAndItsNameLater()
{
    QFETCH(QString, from);
    QFETCH(QString, finally);

    d->host.Button1->click();
    QTcpSocket guest;
    QVERIFY(guest.bind(QHostAddress(from)));
    guest.connectToHost(QHostAddress::LocalHost, d->host.ServerSocket1->ListeningPort());
    QVERIFY(QTest::qWaitFor([&] { return d->host.game.GameStarted; }));
    QCOMPARE(status(d->host), QStringLiteral("Connected to ") + from);

    d->boxes.confirm = false;
    d->host.Button5->click();
    QCOMPARE(d->boxes.take(), QStringList{"Are You Sure?"});

    QTRY_COMPARE_WITH_TIMEOUT(status(d->host), finally, 10000);
    QTest::qWait(3000); // the lookup of a nameless address has failed by now
    QCOMPARE(status(d->host), finally);
}

// The guest leaves before its name has come: the status bar keeps saying so
// when the lookup answers at last, and nothing of the lookup is left behind.
void TestLookup::nameThatComesTooLateIsDropped()
{
    d->host.Button1->click();
    {
        QTcpSocket guest;
        QVERIFY(guest.bind(QHostAddress(QStringLiteral("127.0.0.5"))));
        guest.connectToHost(QHostAddress::LocalHost, d->host.ServerSocket1->ListeningPort());
        QVERIFY(QTest::qWaitFor([&] { return d->host.game.GameStarted; }));
    }
    QVERIFY(QTest::qWaitFor([&] { return d->host.ServerSocket1->ActiveConnections() == 0; }));
    QCOMPARE(status(d->host), QStringLiteral("No Connection"));
    QTest::qWait(3000); // the name server has been given up by now
    QCOMPARE(status(d->host), QStringLiteral("No Connection"));
}

void TestLookup::joinLooksUpInTheBackground_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("a name in the hosts file") << QStringLiteral("friend.test") << QStringList();
    QTest::newRow("a name the name server never answers for")
        << QStringLiteral("nowhere.test")
        << QStringList{"Can`t find server!",
                       QStringLiteral("Asynchronous socket error %1.").arg(EADDRNOTAVAIL)};
}

// Join Server with a host name returns at once: the button reads
// "Disconnect" and the window takes input (New Game, refused without a
// connection) while the name is looked up.
void TestLookup::joinLooksUpInTheBackground()
{
    QFETCH(QString, host);
    QFETCH(QStringList, boxes);

    d->host.Button1->click();
    d->guest.ClientSocket1->Port = d->host.ServerSocket1->ListeningPort();
    d->boxes.hostToType = host;
    d->guest.Button2->click();
    QCOMPARE(d->boxes.take(), QStringList{"Enter Host"});
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Disconnect"));
    d->sound.take();
    d->guest.Button5->click();
    QCOMPARE(d->sound.take(), QStringList{"Error.wav sync"});

    if (boxes.isEmpty()) {
        QVERIFY(
            QTest::qWaitFor([&] { return d->guest.game.GameStarted && d->host.game.GameStarted; }));
        QTRY_COMPARE(status(d->guest), QStringLiteral("Connected to friend.test"));
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return d->boxes.shown.size() == boxes.size(); }, 10000));
    QCOMPARE(d->boxes.texts(), boxes);
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Join Server"));
    QVERIFY(!d->guest.ClientSocket1->Active());
}

// Nothing answers the join at all (its packets are dropped): after 20 s it
// fails through the error path with the system's code for a timeout. A new
// Join meanwhile would abandon it; the button reads "Disconnect" throughout.
void TestLookup::joinNobodyAnswersTimesOut()
{
    d->host.Button1->click();
    const quint16 port = d->host.ServerSocket1->ListeningPort();
    QVERIFY(DropPort(port));
    d->guest.ClientSocket1->Port = port;
    d->boxes.hostToType = QStringLiteral("127.0.0.1");
    QElapsedTimer waited;
    waited.start();
    d->guest.Button2->click();
    QCOMPARE(d->boxes.take(), QStringList{"Enter Host"});
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Disconnect"));

    QVERIFY(QTest::qWaitFor([&] { return !d->boxes.shown.isEmpty(); }, 60000));
    QVERIFY2(waited.elapsed() >= 19000, qPrintable(QString::number(waited.elapsed())));
    QTRY_COMPARE(d->boxes.texts(),
                 (QStringList{"Can`t find server!",
                              QStringLiteral("Asynchronous socket error %1.").arg(ETIMEDOUT)}));
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Join Server"));
    QVERIFY(!d->host.game.GameStarted);

    // Once packets flow, the next Join plays.
    QVERIFY(DropNothing());
    QVERIFY(DropPort(53, QStringLiteral("udp")));
    d->boxes.take();
    QVERIFY(d->connect());
}

QTEST_MAIN(TestLookup)
#include "tst_lookup.moc"
