// A raw socket playing a hostile peer against a host with a game in progress:
// garbage, messages in pieces and run together, and resets. The host stays
// alive and truthful. (Floods: tst_flood. A reset starts the wait for the
// peer to come back, shortened here: tst_reconnect.)

#include "duel.h"

#include "play/reconnection.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

using namespace zentavo;
using namespace zentavo::test;

namespace {} // namespace

class TestHostile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void garbageIsRefusedAndChangesNothing_data();
    void garbageIsRefusedAndChangesNothing();
    void messageInSingleBytes();
    void messagesRunTogether();
    void resetMidMessage();
    void resetReachesTheGuest();

private:
    void send(const QByteArray &bytes);
    QTcpSocket *peerConnection() const;

    std::unique_ptr<Duel> d;
    std::unique_ptr<QTcpSocket> raw;
};

void TestHostile::initTestCase()
{
    Reconnection::SetTimings({.retryEvery = std::chrono::milliseconds(200),
                              .giveUpAfter = std::chrono::milliseconds(500),
                              .resendWindow = std::chrono::milliseconds(500)});
}

void TestHostile::init()
{
    d = std::make_unique<Duel>();
    d->host.Button1->click();
    raw = std::make_unique<QTcpSocket>();
    raw->connectToHost(QHostAddress::LocalHost, d->host.ServerSocket1->ListeningPort());
    QVERIFY(raw->waitForConnected(5000));
    QVERIFY(QTest::qWaitFor([&] { return d->host.game.GameStarted; }));
    pressCell(d->host, QPoint(4, 2)); // the host's opening move goes to the raw peer
    QVERIFY(
        QTest::qWaitFor([&] { return raw->bytesAvailable() == 66 || raw->waitForReadyRead(10); }));
    raw->readAll();
    d->sound.take();
    d->boxes.take();
}

void TestHostile::cleanup()
{
    raw.reset();
    d.reset();
}

void TestHostile::send(const QByteArray &bytes)
{
    raw->write(bytes);
    QVERIFY(raw->waitForBytesWritten(5000));
}

void TestHostile::garbageIsRefusedAndChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("letters") << QByteArray("xyz")
                             << QStringLiteral("'x' is not a valid integer value.");
    QTest::newRow("lowercase new")
        << QByteArray("new") << QStringLiteral("'n' is not a valid integer value.");
    QTest::newRow("New then garbage")
        << QByteArray("Nep") << QStringLiteral("'N' is not a valid integer value.");
    QTest::newRow("bad byte in a board")
        << QByteArray(QByteArray(30, '0') + '\xff' + QByteArray(35, '0'))
        << QStringLiteral("'\u00ff' is not a valid integer value.");
    QTest::newRow("bad trailer") << QByteArray(QByteArray(64, '1') + "s1")
                                 << QStringLiteral("'s' is not a valid integer value.");
}

void TestHostile::garbageIsRefusedAndChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    const Game before = d->host.game;
    send(bytes);
    QVERIFY(QTest::qWaitFor([&] { return !d->boxes.shown.isEmpty(); }));
    QCOMPARE(d->boxes.take(), QStringList{error});
    QCOMPARE(d->host.game.Map, before.Map);
    QCOMPARE(d->host.game.YourBlocks, before.YourBlocks);
    QVERIFY(!d->host.game.YourTurn);
    QCOMPARE(caption(d->host.YourPanel), QStringLiteral("4"));
    QVERIFY(d->sound.take().isEmpty());
    // The connection stays open, and a good message after it is played.
    QCOMPARE(d->host.ServerSocket1->ActiveConnections(), 1);
    send(guestReply(d->host));
    QVERIFY(Duel::waitForTurn(d->host));
}

void TestHostile::messageInSingleBytes()
{
    const QByteArray reply = guestReply(d->host);
    for (char c : reply) {
        raw->write(&c, 1);
        raw->flush();
        QTest::qWait(1);
    }
    QVERIFY(Duel::waitForTurn(d->host));
    QCOMPARE(d->sound.take(), QStringList{"Click.wav sync"}); // played once, whole
    QVERIFY(d->boxes.shown.isEmpty());
}

void TestHostile::messagesRunTogether()
{
    send(guestReply(d->host) + "New");
    QVERIFY(QTest::qWaitFor([&] { return d->boxes.shown.size() == 1; }));
    QCOMPARE(d->boxes.take(), QStringList{"Enemy start new game!"});
    // The move was played first, then the new game started on top of it.
    QCOMPARE(d->sound.take(), QStringList{"Click.wav sync"});
    QCOMPARE(d->host.game.YourBlocks, 2);
    QVERIFY(d->host.game.YourTurn && d->host.game.GameStarted);
}

void TestHostile::resetMidMessage()
{
    send(guestReply(d->host).left(30));
    const linger abortive{1, 0};
    ::setsockopt(int(raw->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    raw->abort();

    // A guest that never said a word of the game is not waited for: its
    // reset ends the game at once, with the disconnect steps and no box.
    QVERIFY(QTest::qWaitFor([&] { return d->host.ServerSocket1->ActiveConnections() == 0; }));
    QCOMPARE(caption(d->host.Panel3), QStringLiteral("Waiting Player"));
    QVERIFY(d->boxes.shown.isEmpty());
    QCOMPARE(status(d->host), QStringLiteral("No Connection"));
    QVERIFY(!d->host.game.GameStarted);
    QCOMPARE(d->host.game.Map, Game().Map);
    QVERIFY(d->sound.take().contains(QStringLiteral("Disconnect.wav sync")));

    // The half message is gone with its connection: a new guest plays normally.
    QVERIFY(d->connect());
    QVERIFY(mirrored(d->host.game, d->guest.game));
}

void TestHostile::resetReachesTheGuest()
{
    // A host that resets the guest's connection in the middle of a game.
    QTcpServer rawHost;
    QVERIFY(rawHost.listen(QHostAddress::LocalHost, 0));
    d->guest.ClientSocket1->Port = rawHost.serverPort();
    d->guest.Button2->click();
    QVERIFY(QTest::qWaitFor([&] { return d->guest.ClientSocket1->Active(); }));
    QVERIFY(rawHost.hasPendingConnections() || rawHost.waitForNewConnection(5000));
    QTcpSocket *connection = rawHost.nextPendingConnection();
    d->sound.take();
    d->boxes.take();

    const linger abortive{1, 0};
    ::setsockopt(int(connection->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                 sizeof abortive);
    rawHost.close(); // the guest's attempts to join again are refused
    connection->abort();

    // A guest that has not said a word of the game does not wait: the boxes
    // of a failed connection, with the reset's code, and the guest's
    // disconnect steps: it can join again.
    QVERIFY2(QTest::qWaitFor([&] { return d->boxes.shown.size() == 2; }),
             qPrintable(d->boxes.texts().join("; ")));
    QVERIFY(QTest::qWaitFor([&] { return !d->guest.game.GameStarted; }));
    QCOMPARE(d->boxes.take(),
             (QStringList{"Can`t find server!", "Asynchronous socket error 104."}));
    QCOMPARE(d->sound.take(), QStringList{"Disconnect.wav sync"});
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Join Server"));
    QCOMPARE(caption(d->guest.Panel3), QStringLiteral("Game Stopped"));
    QCOMPARE(status(d->guest), QStringLiteral("No Connection"));
    QVERIFY(!d->guest.game.GameStarted);
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
