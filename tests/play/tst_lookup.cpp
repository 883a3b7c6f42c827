// Names and joins on a network that does not answer, in a private network of
// the test's own whose name server never replies (its packets are dropped):
// the window keeps taking input while names are looked up, the status bar
// shows the peer's address at once and its name when one comes, and a join
// that nobody answers gives up after 20 s with the system's code. A name
// with a dead address before a live one is joined at the live one; a copy
// that hosts while its join waits is in one role only; a neighbour that
// keeps connecting from ever new addresses neither holds up a join nor the
// end of the process.

#include "duel.h"
#include "netns.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QProcess>
#include <QTcpSocket>

#include <cerrno>
#include <cstdio>

using namespace zentavo;
using namespace zentavo::test;

namespace {

// Names only these; everything else goes to a name server that never
// answers, which glibc asks for up to two seconds.
const QByteArray Hosts = "127.0.0.1 localhost\n127.0.0.6 friend.test\n"
                         "::1 twice.test\n127.0.0.1 twice.test\n";
const QByteArray Resolver = "nameserver 127.0.0.53\noptions timeout:2 attempts:1\n";
const QByteArray HostsFirst = "hosts: files dns\n";

// The first of twice.test's addresses, where nothing answers on the port.
const QString DeadAddress = QStringLiteral("::1");

bool dropAddress(const QString &address, quint16 port)
{
    return Nft(QStringLiteral("add table inet drops"))
           && Nft(
               QStringLiteral("add chain inet drops input { type filter hook input priority 0 ; }"))
           && Nft(QStringLiteral("add rule inet drops input ip6 daddr %1 tcp dport %2 drop")
                      .arg(address)
                      .arg(port));
}

// The threads of this process.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// A neighbour that connects to `host` from `count` addresses in turn, each
// connection left as soon as the host has started its game: each leaves the
// host a name to look up that the silent name server never gives.
bool churn(TForm1 &host, int count)
{
    for (int i = 0; i < count; ++i) {
        QTcpSocket neighbour;
        if (!neighbour.bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(i % 250 + 1))))
            return false;
        neighbour.connectToHost(QHostAddress::LocalHost, host.ServerSocket1->ListeningPort());
        if (!QTest::qWaitFor([&] { return host.game.GameStarted; }))
            return false;
        neighbour.abort();
        if (!QTest::qWaitFor([&] { return host.ServerSocket1->ActiveConnections() == 0; }))
            return false;
    }
    return true;
}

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
    void joinPassesADeadAddress();
    void hostingAbandonsAPendingJoin_data();
    void hostingAbandonsAPendingJoin();
    void churningNeighbourHoldsNothingUp();
    void churnedCopyQuitsAtOnce();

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

// twice.test is ::1, where the game's packets are dropped, then 127.0.0.1:
// the join does not spend its 20 s on the first.
void TestLookup::joinPassesADeadAddress()
{
    const QList<QHostAddress> addresses = QHostInfo::fromName(QStringLiteral("twice.test"))
                                              .addresses();
    QVERIFY(!addresses.isEmpty());
    QCOMPARE(addresses.first(), QHostAddress(DeadAddress)); // what the join meets first
    d->host.Button1->click();
    QVERIFY(dropAddress(DeadAddress, d->host.ServerSocket1->ListeningPort()));
    const auto undrop = qScopeGuard([] {
        DropNothing();
        DropPort(53, QStringLiteral("udp"));
        DropPort(53, QStringLiteral("tcp"));
    });
    d->guest.ClientSocket1->Port = d->host.ServerSocket1->ListeningPort();
    d->boxes.hostToType = QStringLiteral("twice.test");
    QElapsedTimer waited;
    waited.start();
    d->guest.Button2->click();
    QVERIFY(QTest::qWaitFor([&] { return d->guest.game.GameStarted && d->host.game.GameStarted; },
                            5000));
    QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(d->guest.ClientSocket1->Socket()->RemoteAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(d->boxes.texts(), QStringList{"Enter Host"});
}

void TestLookup::hostingAbandonsAPendingJoin_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("its packets dropped") << QStringLiteral("127.0.0.1");
    QTest::newRow("its name server answering late") << QStringLiteral("nowhere.test");
}

// The guest's join gets no answer yet (its packets are dropped, or the name
// server has not answered) when its player creates a server instead: the
// join is abandoned, the copy only hosts, and once packets flow again and
// the name server has given up, no late connection or failure lands on it.
void TestLookup::hostingAbandonsAPendingJoin()
{
    d->host.Button1->click();
    const quint16 port = d->host.ServerSocket1->ListeningPort();
    QVERIFY(DropPort(port));
    const auto undrop = qScopeGuard([] {
        DropNothing();
        DropPort(53, QStringLiteral("udp"));
        DropPort(53, QStringLiteral("tcp"));
    });
    d->guest.ClientSocket1->Port = port;
    QFETCH(QString, host);
    d->boxes.hostToType = host;
    d->guest.Button2->click();
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Disconnect"));
    QTest::qWait(300);

    d->guest.Button1->click(); // Create Server
    QVERIFY(d->guest.ServerSocket1->Active());
    QCOMPARE(d->guest.Button1->text(), QStringLiteral("Close Server"));
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Join Server"));
    QVERIFY(!d->guest.ClientSocket1->Socket());

    // The SYN the system would send again reaches the host no more.
    QVERIFY(DropNothing());
    QTest::qWait(2500); // past the first retransmission, at one second, and
                        // the name server's two seconds
    QCOMPARE(d->host.ServerSocket1->ActiveConnections(), 0);
    QVERIFY(!d->guest.ClientSocket1->Active());

    // It hosts, and only hosts: a guest of its own plays with it, and
    // Close Server ends that game.
    TForm1 third(Duel::options());
    third.ClientSocket1->Port = d->guest.ServerSocket1->ListeningPort();
    d->boxes.hostToType = QStringLiteral("127.0.0.1");
    third.Button2->click();
    QVERIFY(QTest::qWaitFor([&] { return third.game.GameStarted && d->guest.game.GameStarted; }));
    QCOMPARE(d->guest.game.YourTurn, true); // the host's first move
    d->guest.Button1->click();
    QVERIFY(!d->guest.ServerSocket1->Active());
    QVERIFY(QTest::qWaitFor([&] { return !third.ClientSocket1->Active(); }));
    QVERIFY(!d->guest.ClientSocket1->Active());
    QCOMPARE(d->boxes.texts().filter(QStringLiteral("Can`t find server!")), QStringList());
}

// A hundred neighbours' names wait for a name server that never answers:
// a join by a name of the hosts file goes through at once, and the lookups
// take no more than a few threads.
void TestLookup::churningNeighbourHoldsNothingUp()
{
    d->host.Button1->click();
    d->guest.ClientSocket1->Port = d->host.ServerSocket1->ListeningPort();
    const int threadsBefore = threadCount();
    QVERIFY(churn(d->host, 100));
    QVERIFY2(
        threadCount() <= threadsBefore + 4,
        qPrintable(QStringLiteral("%1 threads, %2 before").arg(threadCount()).arg(threadsBefore)));

    d->boxes.hostToType = QStringLiteral("friend.test");
    QElapsedTimer waited;
    waited.start();
    d->guest.Button2->click();
    QVERIFY(QTest::qWaitFor([&] { return d->guest.game.GameStarted && d->host.game.GameStarted; },
                            5000));
    QVERIFY2(waited.elapsed() < 1000, qPrintable(QString::number(waited.elapsed())));
    QTRY_COMPARE(status(d->guest), QStringLiteral("Connected to friend.test"));
}

// A copy whose neighbours' names are still being looked up ends at once when
// its window goes: nothing waits for the name server.
void TestLookup::churnedCopyQuitsAtOnce()
{
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--churned-then-quit")});
    QVERIFY(copy.waitForStarted());
    QByteArray said;
    while (!said.contains("quitting") && copy.waitForReadyRead(20000))
        said += copy.readAllStandardOutput();
    QVERIFY2(said.contains("quitting"), said.constData());
    QElapsedTimer ending;
    ending.start();
    QVERIFY(copy.waitForFinished(20000));
    QVERIFY2(ending.elapsed() < 1000, qPrintable(QString::number(ending.elapsed())));
    QCOMPARE(copy.exitCode(), 0);
}

// The copy churnedCopyQuitsAtOnce() watches, in the test's private network:
// it hosts, is churned, and has its window closed.
static int churnedThenQuit()
{
    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(Duel::options());
    host.show();
    host.Button1->click();
    if (!churn(host, 40))
        return 1;
    host.close();
    std::puts("quitting");
    std::fflush(stdout);
    return 0;
}

int main(int argc, char *argv[])
{
    const bool churned = argc > 1 && qstrcmp(argv[1], "--churned-then-quit") == 0;
    if (!churned)
        TestLookup::initMain();
    QApplication app(argc, argv);
    if (churned)
        return churnedThenQuit();
    TestLookup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookup.moc"
