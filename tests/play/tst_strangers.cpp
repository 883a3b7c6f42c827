// Strangers on a hosting copy's port, played by raw sockets over loopback
// beside a real friend's copy: scanners that reset, one that sends HTTP and
// leaves while its box is open, a loop of connections that flood, a player
// who comes while the host tells that its wait ran out, a peer that floods
// just after taking a game up, and a New Game confirmed after the connection
// broke. None of them keeps the friend out, and both copies always agree.

#include "duel.h"

#include "play/reconnection.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <memory>
#include <utility>
#include <vector>

using namespace zentavo;
using namespace zentavo::test;

namespace {

const QString FloodBox = QStringLiteral(
    "The other side sent more messages than a game allows. The connection was closed.");
const QString Reconnecting = QStringLiteral("Connection lost: re-establishing it...");

// Ends the connection with a reset.
void reset(QTcpSocket &socket)
{
    const linger abortive{1, 0};
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    socket.abort();
}

std::unique_ptr<QTcpSocket> connectTo(const TForm1 &host)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, host.ServerSocket1->ListeningPort());
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// Far more boards at once than a game ever sends.
QByteArray burst()
{
    Game guest;
    guest.SetupGame(Role::Guest);
    guest.TryMove(2, 3);
    return QByteArray::fromStdString(MoveMessage(guest, 2, 3)).repeated(3000);
}

// Runs `steps` from the event loop of the box that is open now, then
// answers the box: what a player does while a box waits for them.
void whileOpen(std::function<void()> steps)
{
    QTimer::singleShot(0, [steps = std::move(steps)] {
        steps();
        if (OpenBox *box = OpenBox::current())
            box->accept();
    });
}

// The boxes shown other than the Join box.
QStringList notices(const BoxScript &boxes)
{
    QStringList texts;
    for (const ShownBox &box : boxes.shown)
        if (box.kind != OpenBox::Kind::Input)
            texts << box.text;
    return texts;
}

// Both copies in the same fresh game, the host to move.
bool freshGame(const Duel &d)
{
    return d.host.game.GameStarted && d.guest.game.GameStarted && d.host.game.YourTurn
           && !d.guest.game.YourTurn && d.host.game.YourBlocks + d.host.game.EnemyBlocks == 4
           && mirrored(d.host.game, d.guest.game);
}

} // namespace

class TestStrangers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void friendGetsInOnceTheStrangerLeaves_data();
    void friendGetsInOnceTheStrangerLeaves();
    void friendGetsInWhileTheStrangersBoxIsOpen();
    void oneBoxOfAKindAtATime_data();
    void oneBoxOfAKindAtATime();
    void silentStrangersDoNotHoldTheDoor();
    void playerDuringTheGiveUpBox();
    void flooderAfterResumingIsNotWaitedFor();
    void newGameConfirmedAsTheConnectionBroke();

private:
    // The host copy with a raw guest that has answered its opening, then
    // reset: the host waits. Waits shortened.
    bool hostWaiting();

    std::unique_ptr<Duel> d;
    std::unique_ptr<QTcpSocket> m_raw;
    std::string m_rawsAnswer;
};

void TestStrangers::cleanup()
{
    m_raw.reset();
    d.reset();
    Reconnection::SetTimings({});
}

bool TestStrangers::hostWaiting()
{
    Reconnection::SetTimings({.retryEvery = std::chrono::milliseconds(200),
                              .giveUpAfter = std::chrono::milliseconds(1500),
                              .resendWindow = std::chrono::milliseconds(1000)});
    d = std::make_unique<Duel>();
    d->host.Button1->click();
    m_raw = connectTo(d->host);
    if (!m_raw || !QTest::qWaitFor([&] { return d->host.game.GameStarted; }))
        return false;
    pressCell(d->host, QPoint(4, 2));
    if (!QTest::qWaitFor([&] { return m_raw->bytesAvailable() == 66; }))
        return false;
    m_raw->readAll();
    m_rawsAnswer = guestReply(d->host).toStdString();
    m_raw->write(QByteArray::fromStdString(m_rawsAnswer));
    if (!Duel::waitForTurn(d->host))
        return false;
    d->boxes.take();
    d->sound.take();
    reset(*m_raw);
    return QTest::qWaitFor([&] { return status(d->host) == Reconnecting; });
}

void TestStrangers::friendGetsInOnceTheStrangerLeaves_data()
{
    QTest::addColumn<int>("strangers");
    QTest::addColumn<bool>("afterOpening");
    QTest::newRow("a reset at once") << 1 << false;
    QTest::newRow("three resets at once") << 3 << false;
    QTest::newRow("a reset after the host's opening") << 1 << true;
}

// A stranger that resets before saying a word of the game (at once, before
// the host has read its address; or after the host has opened) ends the game
// it was given, with no wait and no box: the friend who joins next gets a
// game at once. The waits are the real ones.
void TestStrangers::friendGetsInOnceTheStrangerLeaves()
{
    QFETCH(int, strangers);
    QFETCH(bool, afterOpening);
    d = std::make_unique<Duel>();
    d->host.Button1->click();
    for (int i = 0; i < strangers; ++i) {
        auto stranger = connectTo(d->host);
        QVERIFY(stranger);
        if (afterOpening) {
            QVERIFY(QTest::qWaitFor([&] { return d->host.game.GameStarted; }));
            pressCell(d->host, QPoint(4, 2));
            QVERIFY(QTest::qWaitFor([&] { return stranger->bytesAvailable() == 66; }));
        }
        reset(*stranger);
    }
    QTRY_VERIFY(d->host.ServerSocket1->ActiveConnections() == 0);
    QVERIFY(d->connect());
    QVERIFY(freshGame(*d));
    QVERIFY(status(d->host).startsWith(QStringLiteral("Connected to")));
    QVERIFY2(notices(d->boxes).isEmpty(), qPrintable(notices(d->boxes).join(", ")));
}

// A stranger sends HTTP and leaves while the box its text opened is still up:
// the friend joins and has a game while the box waits, and answering it
// later changes nothing of the friend's game.
void TestStrangers::friendGetsInWhileTheStrangersBoxIsOpen()
{
    d = std::make_unique<Duel>();
    d->host.Button1->click();
    auto stranger = connectTo(d->host);
    QVERIFY(stranger);
    bool joined = false;
    d->boxes.hook = [&](OpenBox &box) {
        if (box.text() != QStringLiteral("'G' is not a valid integer value."))
            return false;
        whileOpen([&] {
            stranger->close();
            joined = d->connect() && freshGame(*d);
        });
        return true;
    };
    stranger->write("GET / HTTP/1.1\r\nHost: zentavo\r\n\r\n");
    QTRY_VERIFY(d->boxes.texts().contains(QStringLiteral("'G' is not a valid integer value.")));
    QTRY_VERIFY(!OpenBox::current());
    QVERIFY(joined);
    QTest::qWait(100); // the stranger's end, which waited behind the box
    QVERIFY(freshGame(*d));
    pressCell(d->host, QPoint(4, 2));
    QVERIFY(Duel::waitForTurn(d->guest));
    QVERIFY(mirrored(d->host.game, d->guest.game));
}

void TestStrangers::oneBoxOfAKindAtATime_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("box"); // empty: none at all
    QTest::addColumn<bool>("waiting");
    QTest::newRow("floods") << burst() << FloodBox << false;
    QTest::newRow("HTTP") << QByteArray("GET / HTTP/1.1\r\n\r\n")
                          << QStringLiteral("'G' is not a valid integer value.") << false;
    QTest::newRow("New") << QByteArray("New") << QStringLiteral("Enemy start new game!") << false;
    QTest::newRow("floods while the host waits") << burst() << QString() << true;
    QTest::newRow("HTTP while the host waits")
        << QByteArray("GET / HTTP/1.1\r\n\r\n") << QString() << true;
}

// 21 connections in a row, each saying the same and leaving (a flood is
// closed by the host): a host in a game shows one box for them, which stays
// the only one while it is open; a host waiting for its guest hears none of
// them as its guest, shows no box, and goes on waiting.
void TestStrangers::oneBoxOfAKindAtATime()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, box);
    QFETCH(bool, waiting);
    if (waiting) {
        QVERIFY(hostWaiting());
    } else {
        d = std::make_unique<Duel>();
        d->host.Button1->click();
    }
    const auto strangerOnce = [&] {
        auto stranger = connectTo(d->host);
        if (!stranger)
            return false;
        stranger->write(bytes);
        stranger->waitForBytesWritten(1000);
        stranger->close(); // unless the host has closed it already
        return QTest::qWaitFor(
            [&] { return stranger->state() == QAbstractSocket::UnconnectedState; }, 10'000);
    };
    int cycles = 0;
    bool looping = false;
    d->boxes.hook = [&](OpenBox &shown) {
        if (shown.text() != box || std::exchange(looping, true))
            return false;
        whileOpen([&] {
            while (cycles < 20 && strangerOnce())
                ++cycles;
            QTest::qWait(100);
        });
        return true;
    };
    if (!waiting) {
        // The first one's box opens; the other 20 come while it is open.
        QVERIFY(strangerOnce());
        QTRY_VERIFY_WITH_TIMEOUT(cycles == 20 && !OpenBox::current(), 30'000);
        QCOMPARE(notices(d->boxes), QStringList{box});
        // And the next player gets in.
        QTRY_VERIFY(d->host.ServerSocket1->ActiveConnections() == 0);
        QVERIFY(d->connect());
        QVERIFY(freshGame(*d));
    } else {
        while (cycles < 21 && strangerOnce())
            ++cycles;
        QCOMPARE(cycles, 21);
        QVERIFY2(notices(d->boxes).isEmpty(), qPrintable(notices(d->boxes).join(", ")));
        QCOMPARE(status(d->host), Reconnecting);
        QVERIFY(d->host.game.GameStarted);
    }
}

// While the host waits, strangers connect and say nothing, more of them than
// the host keeps: the oldest give way, and the guest coming back after them
// takes the game up; those still there are let go.
void TestStrangers::silentStrangersDoNotHoldTheDoor()
{
    QVERIFY(hostWaiting());
    const Game waited = d->host.game;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 10; ++i) {
        silent.push_back(connectTo(d->host));
        QVERIFY(silent.back());
    }
    QTRY_VERIFY(d->host.ServerSocket1->ActiveConnections() <= 5);
    QTest::qWait(100);
    QCOMPARE(status(d->host), Reconnecting);
    m_raw = connectTo(d->host);
    QVERIFY(m_raw);
    m_raw->write(QByteArray::fromStdString(m_rawsAnswer));
    QTRY_VERIFY(status(d->host).startsWith(QStringLiteral("Connected to")));
    QCOMPARE(d->host.game.Map, waited.Map);
    QVERIFY(d->host.game.YourTurn);
    for (const auto &stranger : silent)
        QTRY_COMPARE(stranger->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(d->host.ServerSocket1->ActiveConnections(), 1);
    QCOMPARE(m_raw->state(), QAbstractSocket::ConnectedState);
    QVERIFY(notices(d->boxes).isEmpty());
}

// The wait runs out and the host tells so; a player joins while the box is
// open. Once it has been answered, the old game ends and the player gets a
// new one: both copies in the same game, the host to move, and its move
// reaches the guest.
void TestStrangers::playerDuringTheGiveUpBox()
{
    QVERIFY(hostWaiting());
    const QString code = QStringLiteral("Asynchronous socket error %1.").arg(ECONNRESET);
    bool guestConnected = false;
    d->boxes.hook = [&](OpenBox &box) {
        if (box.text() != code)
            return false;
        whileOpen([&] {
            d->guest.ClientSocket1->Port = d->host.ServerSocket1->ListeningPort();
            d->guest.Button2->click();
            guestConnected = QTest::qWaitFor([&] { return d->guest.game.GameStarted; });
            QTest::qWait(200);
        });
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(guestConnected && !OpenBox::current(), 10'000);
    QTRY_VERIFY(freshGame(*d));
    QVERIFY(status(d->host).startsWith(QStringLiteral("Connected to")));
    QCOMPARE(caption(d->host.Panel3), QStringLiteral("Game Started"));
    pressCell(d->host, QPoint(4, 2));
    QVERIFY(Duel::waitForTurn(d->guest));
    QVERIFY(mirrored(d->host.game, d->guest.game));
}

// A connection takes the game up with the guest's last move again, then
// floods: it is closed with the flood box, and the host is not waiting for it
// but for the next player, who gets a new game at once.
void TestStrangers::flooderAfterResumingIsNotWaitedFor()
{
    QVERIFY(hostWaiting());
    auto flooder = connectTo(d->host);
    QVERIFY(flooder);
    flooder->write(QByteArray::fromStdString(m_rawsAnswer));
    QTRY_VERIFY(status(d->host).startsWith(QStringLiteral("Connected to")));
    flooder->write(burst());
    QTRY_VERIFY_WITH_TIMEOUT(d->boxes.texts().contains(FloodBox), 10'000);
    QTRY_COMPARE(flooder->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(status(d->host), QStringLiteral("No Connection"));
    QCOMPARE(caption(d->host.Panel3), QStringLiteral("Waiting Player"));
    QVERIFY(!d->host.game.GameStarted);
    d->boxes.take();
    QVERIFY(d->connect());
    QVERIFY(freshGame(*d));
    QVERIFY(notices(d->boxes).isEmpty());
}

// The host's player confirms New Game just as the connection breaks: the new
// game starts here, and its "New" goes to the guest once it has taken the
// game up again.
void TestStrangers::newGameConfirmedAsTheConnectionBroke()
{
    QVERIFY(hostWaiting());
    // Back in the game first: the raw guest comes back with its move again.
    m_raw = connectTo(d->host);
    QVERIFY(m_raw);
    m_raw->write(QByteArray::fromStdString(m_rawsAnswer));
    QTRY_VERIFY(status(d->host).startsWith(QStringLiteral("Connected to")));
    QVERIFY(d->host.game.YourTurn);
    d->boxes.take();

    d->boxes.hook = [&](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Confirmation)
            return false;
        // The break is noticed once the box has been answered: the box holds
        // what the connection brings, its end included.
        whileOpen([&] {
            reset(*m_raw);
            QTest::qWait(200);
        });
        return true;
    };
    d->host.Button5->click();
    QTRY_VERIFY(!OpenBox::current());
    QCOMPARE(status(d->host), Reconnecting);
    QCOMPARE(d->host.game.YourBlocks + d->host.game.EnemyBlocks, 4);
    QVERIFY(d->host.game.YourTurn);

    m_raw = connectTo(d->host);
    QVERIFY(m_raw);
    m_raw->write(QByteArray::fromStdString(m_rawsAnswer));
    QTRY_COMPARE(m_raw->bytesAvailable(), qint64(3));
    QCOMPARE(m_raw->readAll(), QByteArray("New"));
    QVERIFY(!m_raw->waitForReadyRead(300)); // once
    QVERIFY(status(d->host).startsWith(QStringLiteral("Connected to")));
    QCOMPARE(d->host.game.YourBlocks + d->host.game.EnemyBlocks, 4);
    QVERIFY(d->host.game.GameStarted && d->host.game.YourTurn);
}

QTEST_MAIN(TestStrangers)
#include "tst_strangers.moc"
