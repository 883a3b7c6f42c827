// The wait for a peer whose connection broke, played against raw sockets over
// loopback: the peer resets the connection (its machine's system answers for
// a program that is gone). Giving the wait up with each button, the wait
// running out, and an older copy that starts a new game when its player
// joins again instead of taking the game up. The waits are shortened.

#include "duel.h"

#include "play/reconnection.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

using namespace zentavo;
using namespace zentavo::test;

namespace {

const QString Reconnecting = QStringLiteral("Connection lost: re-establishing it...");

// Ends the connection with a reset.
void reset(QTcpSocket &socket)
{
    const linger abortive{1, 0};
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    socket.abort();
}

// The board a fresh game's host sends with its first move, at (4, 2).
QByteArray freshOpening()
{
    Game host;
    host.SetupGame(Role::Host);
    host.TryMove(4, 2);
    return QByteArray::fromStdString(MoveMessage(host, 4, 2));
}

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void givingUp_data();
    void givingUp();
    void waitRunsOut_data();
    void waitRunsOut();
    void olderHostStartsOver();
    void oldBoardIsNoNewGame();

private:
    // The host copy in a game with a raw guest, which has had the opening
    // move; or the guest copy joined to a raw host, which has moved and had
    // the guest's answer. Then the raw peer resets the connection (and a raw
    // host stops listening, unless told otherwise): the copy waits.
    bool hostWaiting();
    bool guestWaiting(bool keepListening = false, bool guestToMove = false);

    std::unique_ptr<Duel> d;
    std::unique_ptr<QTcpSocket> m_raw;
    std::unique_ptr<QTcpServer> m_rawHost;
    Game m_before;
};

void TestReconnect::initTestCase()
{
    Reconnection::SetTimings({.retryEvery = std::chrono::milliseconds(200),
                              .giveUpAfter = std::chrono::milliseconds(1500),
                              .resendWindow = std::chrono::milliseconds(1000)});
}

void TestReconnect::init()
{
    d = std::make_unique<Duel>();
}

void TestReconnect::cleanup()
{
    m_raw.reset();
    m_rawHost.reset();
    d.reset();
}

bool TestReconnect::hostWaiting()
{
    d->host.Button1->click();
    m_raw = std::make_unique<QTcpSocket>();
    m_raw->connectToHost(QHostAddress::LocalHost, d->host.ServerSocket1->ListeningPort());
    if (!m_raw->waitForConnected(5000)
        || !QTest::qWaitFor([&] { return d->host.game.GameStarted; }))
        return false;
    pressCell(d->host, QPoint(4, 2));
    if (!m_raw->waitForReadyRead(5000))
        return false;
    m_raw->readAll();
    // The guest answers: it has said a word of the game, which is worth
    // waiting for.
    m_raw->write(guestReply(d->host));
    if (!Duel::waitForTurn(d->host))
        return false;
    m_before = d->host.game;
    d->boxes.take();
    d->sound.take();
    reset(*m_raw);
    return QTest::qWaitFor([&] { return status(d->host) == Reconnecting; });
}

bool TestReconnect::guestWaiting(bool keepListening, bool guestToMove)
{
    m_rawHost = std::make_unique<QTcpServer>();
    if (!m_rawHost->listen(QHostAddress::LocalHost, 0))
        return false;
    d->guest.ClientSocket1->Port = m_rawHost->serverPort();
    d->guest.Button2->click();
    if (!m_rawHost->waitForNewConnection(5000))
        return false;
    m_raw.reset(m_rawHost->nextPendingConnection());
    m_raw->setParent(nullptr);
    if (!QTest::qWaitFor([&] { return d->guest.game.GameStarted; }))
        return false;
    m_raw->write(freshOpening());
    if (!Duel::waitForTurn(d->guest))
        return false;
    pressCell(d->guest, *legalMove(d->guest.game));
    if (!QTest::qWaitFor([&] { return m_raw->bytesAvailable() == 66; }))
        return false;
    const std::string guestMove = m_raw->readAll().toStdString();
    if (guestToMove) {
        // The raw host answers on the board it got.
        Game host;
        host.SetupGame(Role::Host);
        DecodeBoard(host, guestMove);
        const QPoint cell = *legalMove(host);
        host.TryMove(cell.x(), cell.y());
        m_raw->write(QByteArray::fromStdString(MoveMessage(host, cell.x(), cell.y())));
        if (!Duel::waitForTurn(d->guest))
            return false;
    }
    m_before = d->guest.game;
    d->boxes.take();
    d->sound.take();
    if (!keepListening)
        m_rawHost->close();
    reset(*m_raw);
    return QTest::qWaitFor([&] { return status(d->guest) == Reconnecting; });
}

void TestReconnect::givingUp_data()
{
    QTest::addColumn<bool>("hosting");
    QTest::addColumn<QString>("button"); // empty: the window's close
    QTest::newRow("Close Server") << true << QStringLiteral("Button1");
    QTest::newRow("host quits") << true << QStringLiteral("Button3");
    QTest::newRow("Disconnect") << false << QStringLiteral("Button2");
    QTest::newRow("guest quits") << false << QStringLiteral("Button3");
    QTest::newRow("guest's window closed") << false << QString();
}

// While the copy waits, with the game still on its board, the player gives
// up: the button does what it does in a game, with no box, and the wait is
// over (no attempt, no box when its time would have run out).
void TestReconnect::givingUp()
{
    QFETCH(bool, hosting);
    QFETCH(QString, button);
    QVERIFY(hosting ? hostWaiting() : guestWaiting());
    TForm1 &w = hosting ? d->host : d->guest;
    QCOMPARE(w.game.Map, m_before.Map);
    QVERIFY(w.game.GameStarted);
    QVERIFY(d->boxes.shown.isEmpty());
    if (!hosting) {
        QCOMPARE(w.Button2->text(), QStringLiteral("Disconnect"));
        w.Button1->click(); // still the guest: Create Server is refused
        QCOMPARE(d->sound.take(), QStringList{"Error.wav sync"});
        QVERIFY(!w.ServerSocket1->Active());
    }

    if (button.isEmpty())
        w.close();
    else
        w.findChild<QPushButton *>(button)->click();

    if (hosting && button == QStringLiteral("Button3")) {
        QVERIFY(!w.ServerSocket1->Active()); // and the window is gone
    } else if (hosting) {
        QVERIFY(!w.game.GameStarted);
        QCOMPARE(status(w), QStringLiteral("No Connection"));
        QCOMPARE(w.game.Map, m_before.Map); // Close Server keeps the last position
        QVERIFY(!w.ServerSocket1->Active());
        QCOMPARE(w.Button1->text(), QStringLiteral("Create Server"));
        QCOMPARE(caption(w.Panel3), QStringLiteral("Game Stoped"));
    } else {
        QVERIFY(!w.game.GameStarted);
        QCOMPARE(status(w), QStringLiteral("No Connection"));
        QCOMPARE(w.game.Map, Game().Map);
        QCOMPARE(w.Button2->text(), QStringLiteral("Join Server"));
        QCOMPARE(caption(w.Panel3), QStringLiteral("Game Stopped"));
        QCOMPARE(d->sound.take(), QStringList{"Disconnect.wav sync"});
    }
    QTest::qWait(1800); // past the end the wait would have had
    QVERIFY2(d->boxes.shown.isEmpty(), qPrintable(d->boxes.texts().join(", ")));
    if (!hosting)
        QVERIFY(!m_rawHost->isListening() && !w.ClientSocket1->Active());
}

void TestReconnect::waitRunsOut_data()
{
    QTest::addColumn<bool>("hosting");
    QTest::newRow("host") << true;
    QTest::newRow("guest") << false;
}

// Nobody comes back: when the wait runs out, the role's disconnect steps run
// as when the connection broke before, with the reset's code in the box.
void TestReconnect::waitRunsOut()
{
    QFETCH(bool, hosting);
    QVERIFY(hosting ? hostWaiting() : guestWaiting());
    TForm1 &w = hosting ? d->host : d->guest;
    QTest::qWait(700);
    QVERIFY(w.game.GameStarted);
    QVERIFY(d->boxes.shown.isEmpty());

    QVERIFY(QTest::qWaitFor([&] { return !w.game.GameStarted; }, 5000));
    const QString code = QStringLiteral("Asynchronous socket error %1.").arg(ECONNRESET);
    if (hosting) {
        QCOMPARE(d->boxes.take(), QStringList{code});
        QCOMPARE(caption(w.Panel3), QStringLiteral("Waiting Player"));
        QVERIFY(w.ServerSocket1->Active());
    } else {
        QCOMPARE(d->boxes.take(), (QStringList{"Can`t find server!", code}));
        QCOMPARE(caption(w.Panel3), QStringLiteral("Game Stopped"));
        QCOMPARE(w.Button2->text(), QStringLiteral("Join Server"));
    }
    QCOMPARE(status(w), QStringLiteral("No Connection"));
    QCOMPARE(w.game.Map, Game().Map);
    QCOMPARE(d->sound.take(), QStringList{"Disconnect.wav sync"});

    // The host takes the next guest; the guest can join again.
    QVERIFY(d->connect());
    QVERIFY(mirrored(d->host.game, d->guest.game));
}

// An older copy hosting: its program was restarted while the guest waited,
// and it starts a new game on the guest's new connection, with its opening
// move. The guest, whose turn it was, speaks first all the same, with its
// last move again (which a host that has not opened its game yet ignores); it
// starts the new game too and plays the opening on it.
void TestReconnect::olderHostStartsOver()
{
    QVERIFY(guestWaiting(true, true));
    QTRY_VERIFY(m_rawHost->hasPendingConnections());
    std::unique_ptr<QTcpSocket> again(m_rawHost->nextPendingConnection());
    again->setParent(nullptr);
    QTRY_VERIFY(status(d->guest).startsWith(QStringLiteral("Connected to")));
    QTRY_COMPARE(again->bytesAvailable(), qint64(BoardMessageLength));
    again->readAll();

    again->write(freshOpening());
    QVERIFY(QTest::qWaitFor([&] { return d->guest.game.YourBlocks == 1; }));
    Game expected;
    expected.SetupGame(Role::Guest);
    DecodeBoard(expected, freshOpening().toStdString());
    QCOMPARE(d->guest.game.Map, expected.Map);
    QVERIFY(d->guest.game.GameStarted && d->guest.game.YourTurn);
    QCOMPARE(caption(d->guest.Panel3), QStringLiteral("Game Started"));
    QVERIFY(d->boxes.shown.isEmpty());
}

// The host comes back and replays a board older than the guest's (its pass
// on the board of its opening, as an old copy of the game would have it):
// that is not a new game, and it undoes nothing; the guest's move that the
// host had not answered stays, and the host's real answer is played.
void TestReconnect::oldBoardIsNoNewGame()
{
    QVERIFY(guestWaiting(true));
    QTRY_VERIFY(m_rawHost->hasPendingConnections());
    std::unique_ptr<QTcpSocket> again(m_rawHost->nextPendingConnection());
    again->setParent(nullptr);
    QTRY_COMPARE(again->bytesAvailable(), qint64(BoardMessageLength));
    const std::string guestMove = again->readAll().toStdString();

    Game host;
    host.SetupGame(Role::Host);
    host.TryMove(4, 2);
    again->write(QByteArray::fromStdString(SkipMessage(host))); // an old board
    QTest::qWait(300);
    QCOMPARE(d->guest.game.Map, m_before.Map);
    QVERIFY(!d->guest.game.YourTurn);
    QVERIFY(d->boxes.shown.isEmpty());

    DecodeBoard(host, guestMove);
    const QPoint cell = *legalMove(host);
    host.TryMove(cell.x(), cell.y());
    again->write(QByteArray::fromStdString(MoveMessage(host, cell.x(), cell.y())));
    QVERIFY(Duel::waitForTurn(d->guest));
    QCOMPARE(d->guest.game.YourBlocks + d->guest.game.EnemyBlocks, 7);
    QVERIFY(d->boxes.shown.isEmpty());
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
