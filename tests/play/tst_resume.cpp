// Two real copies whose link is cut for real: in a private network a
// firewall rule drops the game's packets for a while (no FIN, no reset), then
// lets them through again. A cut shorter than the dead-peer limit is ridden
// out by TCP itself; a longer one breaks the connection, and the two copies
// take the game up again where it was. The copies' waits are scaled down
// (the dead-peer limit to about three seconds, the guest's attempts to two a
// second): the same machinery at a shorter scale, so that the suite stays
// quick. How long the real scale takes is measured in bench/.

#include "duel.h"
#include "netns.h"

#include "net/sockets/system.h"
#include "play/reconnection.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpSocket>

#include <memory>
#include <vector>

using namespace zentavo;
using namespace zentavo::test;

namespace {

// Past the scaled dead-peer limit (about three seconds with the probes), and
// well short of the scaled wait.
constexpr int LongCutMs = 5000;
// Well short of the scaled dead-peer limit.
constexpr int BriefCutMs = 1000;

const QString Reconnecting = QStringLiteral("Connection lost: re-establishing it...");
const QString NewGameNotice = QStringLiteral("Enemy start new game!");
const QString SkipNotice = QStringLiteral("Enemy Skiped This Turn!");

// What the player to move does while the link is cut.
enum class Action { Nothing, Move, Skip, NewGame };

// Drops the packets between the two ends of a game on `port` over IPv6
// loopback (::1) alone: IPv4 loopback still gets through to the same port.
bool dropIPv6LoopbackOf(quint16 port)
{
    return Nft(QStringLiteral("add table inet cut6"))
           && Nft(
               QStringLiteral("add chain inet cut6 input { type filter hook input priority 0 ; }"))
           && Nft(QStringLiteral("add rule inet cut6 input ip6 saddr ::1 ip6 daddr ::1 "
                                 "tcp dport %1 drop")
                      .arg(port))
           && Nft(QStringLiteral("add rule inet cut6 input ip6 saddr ::1 ip6 daddr ::1 "
                                 "tcp sport %1 drop")
                      .arg(port));
}

// One game between two copies, and what its player to move does in the cut.
struct Game2 {
    Game2(QString n, Role m, Action a) : name(std::move(n)), mover(m), action(a) {}

    QString name;
    Role mover;
    Action action;
    std::unique_ptr<TForm1> host = std::make_unique<TForm1>(Duel::options());
    std::unique_ptr<TForm1> guest = std::make_unique<TForm1>(Duel::options());

    TForm1 &moving() { return mover == Role::Host ? *host : *guest; }
    TForm1 &other() { return mover == Role::Host ? *guest : *host; }

    bool join()
    {
        host->Button1->click();
        guest->ClientSocket1->Port = host->ServerSocket1->ListeningPort();
        guest->Button2->click();
        if (!QTest::qWaitFor([&] { return host->game.GameStarted && guest->game.GameStarted; }))
            return false;
        // The host opens and the guest answers: a game both have played in,
        // worth waiting for.
        pressCell(*host, QPoint(4, 2));
        if (!Duel::waitForTurn(*guest))
            return false;
        pressCell(*guest, *legalMove(guest->game));
        if (!Duel::waitForTurn(*host) || mover == Role::Host)
            return true;
        pressCell(*host, *legalMove(host->game));
        return Duel::waitForTurn(*guest);
    }

    void act()
    {
        switch (action) {
        case Action::Nothing:
            break;
        case Action::Move:
            pressCell(moving(), *legalMove(moving().game));
            break;
        case Action::Skip:
            moving().Button4->click();
            break;
        case Action::NewGame:
            moving().Button5->click(); // confirmed by the script
            break;
        }
    }

    // Both copies in the same game again: the same board, one to move.
    [[nodiscard]] bool together() const
    {
        return host->game.GameStarted && guest->game.GameStarted
               && host->game.YourTurn != guest->game.YourTurn && mirrored(host->game, guest->game)
               && status(*host).startsWith("Connected to")
               && status(*guest).startsWith("Connected to");
    }
};

} // namespace

class TestResume : public QObject {
    Q_OBJECT
public:
    static void initMain() { EnterPrivateNetwork(); }

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void briefCut_data();
    void briefCut();
    void longCutTakenUp();
    void whatTheConnectionSaysDecides();
    void everyDropGetsTheWholeWait();

private:
    RecordingSound m_sound;
    BoxScript m_boxes;
};

void TestResume::initTestCase()
{
    sockets::SetDeadPeerTimings(
        {.keepIdle = 1, .keepInterval = 1, .keepCount = 2, .userTimeoutMs = 2000});
    Reconnection::SetTimings({.retryEvery = std::chrono::milliseconds(500),
                              .giveUpAfter = std::chrono::milliseconds(30'000),
                              .resendWindow = std::chrono::milliseconds(1500)});
}

void TestResume::cleanup()
{
    QVERIFY(DropNothing());
    m_boxes.take();
    m_sound.take();
}

void TestResume::briefCut_data()
{
    QTest::addColumn<bool>("hostMoves");
    QTest::newRow("host to move") << true;
    QTest::newRow("guest to move") << false;
}

// A cut TCP rides out: the move made in it arrives once the packets flow
// again, and nothing else shows.
void TestResume::briefCut()
{
    QFETCH(bool, hostMoves);
    Game2 g{QString(), hostMoves ? Role::Host : Role::Guest, Action::Move};
    QVERIFY(g.join());
    m_boxes.take();
    m_sound.take();

    QVERIFY(DropPort(g.host->ServerSocket1->ListeningPort()));
    g.act();
    QTest::qWait(BriefCutMs);
    QVERIFY(DropNothing());
    QVERIFY(Duel::waitForTurn(g.other()));
    QVERIFY(g.together());
    QVERIFY(!g.moving().game.YourTurn);
    QVERIFY(status(*g.host).startsWith(QStringLiteral("Connected to")));
    QVERIFY(m_boxes.shown.isEmpty());
    QVERIFY(!m_sound.take().contains(QStringLiteral("Disconnect.wav sync")));
}

// Eight games cut at once, past the dead-peer limit, so that the wait is paid
// once: the host or the guest to move, with nothing, a move, a skip or a "New"
// in flight (made in the cut, never delivered). Each pair waits with its
// board on screen, the guest joins again, and each game goes on from where it
// was with what was in flight played exactly once.
void TestResume::longCutTakenUp()
{
    std::vector<std::unique_ptr<Game2>> games;
    for (Role mover : {Role::Host, Role::Guest}) {
        const QString who = QLatin1String(mover == Role::Host ? "host" : "guest");
        games.push_back(std::make_unique<Game2>(who + " to move, nothing", mover, Action::Nothing));
        games.push_back(std::make_unique<Game2>(who + " moves", mover, Action::Move));
        games.push_back(std::make_unique<Game2>(who + " skips", mover, Action::Skip));
        games.push_back(std::make_unique<Game2>(who + " starts anew", mover, Action::NewGame));
    }
    for (auto &g : games)
        QVERIFY2(g->join(), qPrintable(g->name));
    m_boxes.take();
    m_sound.take();

    for (auto &g : games)
        QVERIFY(DropPort(g->host->ServerSocket1->ListeningPort()));
    std::vector<Game> before;
    for (auto &g : games) {
        g->act();
        before.push_back(g->moving().game);
    }
    m_boxes.take(); // the confirmations of New Game
    QTest::qWait(LongCutMs);

    // Every connection has broken; every copy waits with its game on screen.
    for (std::size_t i = 0; i < games.size(); ++i) {
        Game2 &g = *games[i];
        QVERIFY2(g.host->ServerSocket1->ActiveConnections() == 0
                     && !g.guest->ClientSocket1->Active(),
                 qPrintable(g.name));
        QCOMPARE(status(*g.host), Reconnecting);
        QCOMPARE(status(*g.guest), Reconnecting);
        QCOMPARE(g.moving().game.Map, before[i].Map);
        QVERIFY2(g.host->game.GameStarted && g.guest->game.GameStarted, qPrintable(g.name));
        QCOMPARE(g.guest->Button2->text(), QStringLiteral("Disconnect"));
    }
    QVERIFY2(m_boxes.shown.isEmpty(), qPrintable(m_boxes.texts().join(", ")));

    QVERIFY(DropNothing());
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(games.begin(), games.end(), [](const auto &g) { return g->together(); }),
        10'000);
    QTest::qWait(300); // nothing more comes

    for (std::size_t i = 0; i < games.size(); ++i) {
        Game2 &g = *games[i];
        const char *name = qPrintable(g.name);
        QVERIFY2(g.together(), name);
        QList<QWidget *> otherBoxes;
        for (const ShownBox &box : std::as_const(m_boxes.shown))
            if (box.owner == &g.other())
                otherBoxes << box.owner;
        QStringList shown;
        for (const ShownBox &box : std::as_const(m_boxes.shown))
            if (box.owner == g.host.get() || box.owner == g.guest.get())
                shown << box.text;
        switch (g.action) {
        case Action::Nothing:
            QVERIFY2(g.moving().game.YourTurn, name);
            QVERIFY2(shown.isEmpty(), name);
            break;
        case Action::Move:
            QVERIFY2(g.other().game.YourTurn, name);
            QCOMPARE(g.moving().game.Map, before[i].Map);
            QVERIFY2(shown.isEmpty(), name);
            break;
        case Action::Skip:
            QVERIFY2(g.other().game.YourTurn, name);
            QCOMPARE(shown, QStringList{SkipNotice});
            QCOMPARE(otherBoxes.size(), 1);
            break;
        case Action::NewGame:
            QVERIFY2(g.host->game.YourTurn, name);
            QCOMPARE(g.host->game.YourBlocks + g.host->game.EnemyBlocks, 4);
            QCOMPARE(shown, QStringList{NewGameNotice});
            QCOMPARE(otherBoxes.size(), 1);
            break;
        }
    }
    QVERIFY(!m_sound.take().contains(QStringLiteral("Disconnect.wav sync")));

    // And the games go on: the player to move moves, the other gets it.
    for (auto &g : games) {
        TForm1 &mover = g->host->game.YourTurn ? *g->host : *g->guest;
        TForm1 &waiting = &mover == g->host.get() ? *g->guest : *g->host;
        pressCell(mover, *legalMove(mover.game));
        QVERIFY2(Duel::waitForTurn(waiting), qPrintable(g->name));
        // (The skipping guest's last piece may go with this move, and the game with it.)
        QVERIFY2(mirrored(g->host->game, g->guest->game), qPrintable(g->name));
    }
}

// While the host waits for its guest, the connections that come are heard
// before anything is sent to them, and all of them come from the guest's
// machine's address, as through a router or a relay: a stranger that sends
// HTTP is closed; another copy on that machine (a second player behind the
// guest's router) joins and gets nothing, as does a stranger that says
// nothing. The guest, whose address changed during the drop (it joined over
// IPv6 and comes back over IPv4), speaks first and takes the game up; the
// others are let go, and the game goes on where it was.
void TestResume::whatTheConnectionSaysDecides()
{
    m_boxes.hostToType = QStringLiteral("::1");
    Game2 g{QString(), Role::Guest, Action::Nothing};
    QVERIFY(g.join());
    m_boxes.hostToType = QStringLiteral("127.0.0.1");
    m_boxes.take();
    const quint16 port = g.host->ServerSocket1->ListeningPort();
    QVERIFY(dropIPv6LoopbackOf(port));
    QTRY_COMPARE_WITH_TIMEOUT(status(*g.host), Reconnecting, 10'000);
    QTRY_COMPARE_WITH_TIMEOUT(status(*g.guest), Reconnecting, 10'000);
    const Game waited = g.host->game;

    QTcpSocket http;
    http.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(http.waitForConnected(5000));
    http.write("GET / HTTP/1.1\r\nHost: example\r\n\r\n");
    QTRY_COMPARE(http.state(), QAbstractSocket::UnconnectedState);
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(silent.waitForConnected(5000));
    TForm1 second(Duel::options());
    second.ClientSocket1->Port = port;
    second.Button2->click();
    QTRY_VERIFY(second.game.GameStarted);
    QTest::qWait(500);
    QCOMPARE(status(*g.host), Reconnecting);
    QCOMPARE(g.host->game.Map, waited.Map);
    QVERIFY(!second.game.YourTurn);

    g.guest->ClientSocket1->Host = QStringLiteral("127.0.0.1");
    QTRY_VERIFY_WITH_TIMEOUT(g.together(), 10'000);
    QCOMPARE(g.host->game.Map, waited.Map);
    QVERIFY(g.guest->game.YourTurn);
    QTRY_VERIFY(!second.game.GameStarted);
    QTRY_COMPARE(silent.state(), QAbstractSocket::UnconnectedState);
    // The second copy never had a board of the game.
    QCOMPARE(second.game.YourBlocks + second.game.EnemyBlocks, 4);
    QStringList shown;
    for (const ShownBox &box : std::as_const(m_boxes.shown))
        if (box.owner != &second)
            shown << box.text;
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(", ")));

    pressCell(*g.guest, *legalMove(g.guest->game));
    QVERIFY(Duel::waitForTurn(*g.host));
    QVERIFY(mirrored(g.host->game, g.guest->game));
}

// Two long cuts in a row, with the host to move: after the first, the guest
// takes the game up and hears nothing (the host has nothing in flight), and
// the second drop comes after the first drop's wait would have ended. The
// second drop gets a whole wait of its own, and the game comes back again.
void TestResume::everyDropGetsTheWholeWait()
{
    const Reconnection::Timings before = Reconnection::CurrentTimings();
    Reconnection::SetTimings({.retryEvery = std::chrono::milliseconds(500),
                              .giveUpAfter = std::chrono::milliseconds(8000),
                              .resendWindow = std::chrono::milliseconds(1500)});
    const auto restore = qScopeGuard([&] { Reconnection::SetTimings(before); });
    Game2 g{QString(), Role::Host, Action::Nothing};
    QVERIFY(g.join());
    m_boxes.take();
    const quint16 port = g.host->ServerSocket1->ListeningPort();
    const Game waited = g.host->game;
    QElapsedTimer sinceFirstDrop;

    QVERIFY(DropPort(port));
    QTRY_VERIFY_WITH_TIMEOUT(status(*g.guest) == Reconnecting && status(*g.host) == Reconnecting,
                             10'000);
    sinceFirstDrop.start();
    QTest::qWait(1000);
    QVERIFY(DropNothing());
    QTRY_VERIFY_WITH_TIMEOUT(g.together(), 10'000);
    QTest::qWait(2000); // past the resend window, nothing heard by the guest

    QVERIFY(DropPort(port));
    QTRY_VERIFY_WITH_TIMEOUT(status(*g.guest) == Reconnecting && status(*g.host) == Reconnecting,
                             10'000);
    QTest::qWait(int(std::max<qint64>(0, 9000 - sinceFirstDrop.elapsed())));
    QVERIFY(g.guest->game.GameStarted && g.host->game.GameStarted);
    QVERIFY(DropNothing());
    QTRY_VERIFY_WITH_TIMEOUT(g.together(), 10'000);
    QCOMPARE(g.host->game.Map, waited.Map);
    QVERIFY(g.host->game.YourTurn);
    QVERIFY2(m_boxes.shown.isEmpty(), qPrintable(m_boxes.texts().join(", ")));
}

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
