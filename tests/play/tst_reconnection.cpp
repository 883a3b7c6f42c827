// What a copy makes of the first message after taking a game up again, for
// every situation a broken link can leave: the rule on its own, fed the
// messages two copies would have exchanged (tst_resume plays them for real).

#include "core/wire.h"
#include "play/reconnection.h"

#include <QtTest>

using namespace zentavo;

namespace {

using Verdict = Reconnection::Verdict;

// A game as one side holds it after a few exchanges, and the messages.
struct Exchange {
    Game host;
    Game guest;
    std::string h1, g1, h2; // host's opening, guest's answer, host's next move
    std::string guestSkip;  // the guest passes on the board after h1
    std::string hostSkip;   // and then the host, on the same board
};

Exchange play()
{
    Exchange e;
    e.host.SetupGame(Role::Host);
    e.guest.SetupGame(Role::Guest);
    e.host.TryMove(4, 2);
    e.h1 = MoveMessage(e.host, 4, 2);
    Game hostPassing = e.host;
    e.hostSkip = SkipMessage(hostPassing);
    DecodeBoard(e.guest, e.h1);
    Game skipping = e.guest;
    e.guestSkip = SkipMessage(skipping);
    e.guest.TryMove(3, 2);
    e.g1 = MoveMessage(e.guest, 3, 2);
    DecodeBoard(e.host, e.g1);
    e.host.TryMove(2, 2);
    e.h2 = MoveMessage(e.host, 2, 2);
    return e;
}

} // namespace

Q_DECLARE_METATYPE(Verdict)

class TestReconnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstMessage_data();
    void firstMessage();
    void laterMessagesArePlayed();
    void whoTakesTheGameUp_data();
    void whoTakesTheGameUp();
    void whenAWaitStarts();
    void everyDropGetsTheWholeWait();
};

void TestReconnection::firstMessage_data()
{
    QTest::addColumn<QByteArray>("lastSent");
    QTest::addColumn<QByteArray>("lastReceived");
    QTest::addColumn<bool>("yourTurn");
    QTest::addColumn<int>("pieces"); // on this copy's board: 4 fresh, 5 after h1, 7 after g1
    QTest::addColumn<bool>("hosting");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<Verdict>("verdict");

    const Exchange e = play();
    const auto b = [](const std::string &s) { return QByteArray::fromStdString(s); };
    const QByteArray newGame = b(std::string(NewGameText));

    // The guest's answer g1 was lost: the host sends h1 again, which the
    // guest has played; the guest sends g1 again, which the host has not.
    QTest::newRow("guest: the host's move again")
        << b(e.g1) << b(e.h1) << false << 7 << false << b(e.h1) << Verdict::Ignore;
    QTest::newRow("host: the guest's lost move")
        << b(e.h1) << QByteArray() << false << 5 << true << b(e.g1) << Verdict::Play;
    // The host's h2 was lost: the guest gets it, the host gets g1 again.
    QTest::newRow("guest: the host's lost move")
        << b(e.g1) << b(e.h1) << false << 7 << false << b(e.h2) << Verdict::Play;
    QTest::newRow("host: the guest's move again")
        << b(e.h2) << b(e.g1) << false << 8 << true << b(e.g1) << Verdict::Ignore;
    // Nothing lost, the guest to move: the host's repeat is ignored.
    QTest::newRow("guest to move: the host's move again")
        << b(e.g1) << b(e.h2) << true << 8 << false << b(e.h2) << Verdict::Ignore;
    // "New" lost, or played already.
    QTest::newRow("a lost New") << b(e.g1) << b(e.h1) << false << 7 << false << newGame
                                << Verdict::Play;
    QTest::newRow("New again") << QByteArray() << newGame << false << 4 << false << newGame
                               << Verdict::Ignore;
    // This copy's own "New" is on its way: the peer's board belongs to the
    // game that ended, and the peer starts over once the "New" arrives.
    QTest::newRow("a board of the game this copy's New ended")
        << newGame << b(e.g1) << true << 4 << true << b(e.g1) << Verdict::Ignore;
    QTest::newRow("the peer's opening after this copy's New")
        << newGame << b(e.g1) << false << 4 << false << b(e.h1) << Verdict::Play;
    // An older copy that started over opens a new game.
    QTest::newRow("an older host's new opening")
        << b(e.g1) << b(e.h2) << true << 8 << false << b(e.h1) << Verdict::StartOver;
    // Both passed on an unchanged board: the repeat and a new pass look
    // alike, and the roles settle it so that exactly one is to move.
    QTest::newRow("passes in a row, guest")
        << b(e.guestSkip) << b(e.hostSkip) << false << 5 << false << b(e.hostSkip) << Verdict::Play;
    QTest::newRow("passes in a row, host") << b(e.hostSkip) << b(e.guestSkip) << false << 5 << true
                                           << b(e.guestSkip) << Verdict::Ignore;
    // A pass repeated after this copy moved is a repeat.
    QTest::newRow("a pass again after a move")
        << b(e.g1) << b(e.hostSkip) << false << 7 << false << b(e.hostSkip) << Verdict::Ignore;
    // An old board is not a new game: it would undo this copy's last move.
    QTest::newRow("an old board is ignored")
        << b(e.h2) << b(e.g1) << false << 8 << true << b(e.guestSkip) << Verdict::Ignore;
    // Whatever is not a board is played (and refused) as ever.
    QTest::newRow("garbage") << b(e.g1) << b(e.h1) << false << 7 << false << QByteArray("x")
                             << Verdict::Play;
}

void TestReconnection::firstMessage()
{
    QFETCH(QByteArray, lastSent);
    QFETCH(QByteArray, lastReceived);
    QFETCH(bool, yourTurn);
    QFETCH(int, pieces);
    QFETCH(bool, hosting);
    QFETCH(QByteArray, message);
    QFETCH(Verdict, verdict);

    // This copy's board: as many pieces as the row says, from the moves.
    const Exchange e = play();
    Game game;
    game.SetupGame(hosting ? Role::Host : Role::Guest);
    if (pieces == 5)
        DecodeBoard(game, e.h1);
    if (pieces == 7)
        game = e.guest;
    if (pieces == 8)
        DecodeBoard(game, e.h2);
    if (hosting && pieces == 5) {
        Game host;
        host.SetupGame(Role::Host);
        host.TryMove(4, 2);
        game = host;
    }
    if (hosting && pieces == 8)
        game = e.host;
    game.YourTurn = yourTurn;

    Reconnection reconnection;
    reconnection.startSession();
    if (!lastReceived.isEmpty())
        reconnection.received(lastReceived.toStdString());
    if (!lastSent.isEmpty())
        reconnection.sent(lastSent.toStdString());
    reconnection.startWaiting(hosting ? Role::Host : Role::Guest, ETIMEDOUT);
    (void)reconnection.resumed(game);
    QCOMPARE(reconnection.judge(message.toStdString(), game, hosting ? Role::Host : Role::Guest),
             verdict);
}

void TestReconnection::laterMessagesArePlayed()
{
    const Exchange e = play();
    Reconnection reconnection;
    reconnection.startSession();
    reconnection.received(e.h1);
    reconnection.sent(e.g1);
    reconnection.startWaiting(Role::Guest, ETIMEDOUT);
    Game game = e.guest;
    QCOMPARE(reconnection.resumed(game), e.g1); // waiting for an answer: sent again
    QCOMPARE(reconnection.judge(e.h1, game, Role::Guest), Verdict::Ignore);
    // Only the first message is judged; without a resume none is.
    QCOMPARE(reconnection.judge(e.h1, game, Role::Guest), Verdict::Play);
    reconnection.startSession();
    QCOMPARE(reconnection.judge(e.h1, game, Role::Guest), Verdict::Play);

    // A guest to move speaks first all the same, with its last message,
    // which the host ignores; a host to move sends nothing again.
    reconnection.sent(e.g1);
    reconnection.startWaiting(Role::Guest, ETIMEDOUT);
    game.YourTurn = true;
    QCOMPARE(reconnection.resumed(game), e.g1);
    Reconnection hosting;
    hosting.startSession();
    hosting.received(e.g1);
    hosting.sent(e.h2);
    hosting.startWaiting(Role::Host, ETIMEDOUT);
    Game host = e.host;
    host.YourTurn = true;
    QCOMPARE(hosting.resumed(host), std::string());
}

void TestReconnection::whoTakesTheGameUp_data()
{
    QTest::addColumn<QByteArray>("lastReceived");
    QTest::addColumn<int>("pieces"); // on the host's board: 5 after h1, 8 after h2
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("continues");

    const Exchange e = play();
    const auto b = [](const std::string &s) { return QByteArray::fromStdString(s); };
    // The host waits with its h2 sent, g1 received.
    const QPoint legal = [&] {
        Game guest;
        DecodeBoard(guest, e.h2);
        for (int x = 0; x < BoardSize; ++x)
            for (int y = 0; y < BoardSize; ++y)
                if (Game t = guest; t.TryMove(x, y))
                    return QPoint(x, y);
        return QPoint(-1, -1);
    }();
    Game guestOnH2;
    DecodeBoard(guestOnH2, e.h2);
    Game moved = guestOnH2;
    moved.TryMove(legal.x(), legal.y());
    const QByteArray g2 = b(MoveMessage(moved, legal.x(), legal.y()));
    Game passing = guestOnH2;
    const QByteArray pass = b(SkipMessage(passing));
    // The same cell claimed with a board that does not follow from it.
    QByteArray forged = g2;
    forged[0] = forged[0] == '0' ? '1' : '0';

    QTest::newRow("the guest's last message again") << b(e.g1) << 8 << b(e.g1) << true;
    QTest::newRow("a move on the host's board") << b(e.g1) << 8 << g2 << true;
    QTest::newRow("a pass on the host's board") << b(e.g1) << 8 << pass << true;
    QTest::newRow("New") << b(e.g1) << 8 << QByteArray("New") << true;
    QTest::newRow("a board that does not follow") << b(e.g1) << 8 << forged << false;
    QTest::newRow("an older board") << b(e.g1) << 8 << b(e.guestSkip) << false;
    QTest::newRow("the host's own board") << b(e.g1) << 8 << b(e.h2) << false;
    QTest::newRow("HTTP") << b(e.g1) << 8 << QByteArray("GET / HTTP/1.1\r\n\r\n") << false;
    QTest::newRow("garbage of a board's length") << b(e.g1) << 8 << QByteArray(66, 'x') << false;
    // With nothing received yet, the guest's answer to h1 continues.
    QTest::newRow("the answer to the opening") << QByteArray() << 5 << b(e.g1) << true;
    QTest::newRow("an opening of its own") << QByteArray() << 5 << b(e.h1) << false;
}

void TestReconnection::whoTakesTheGameUp()
{
    QFETCH(QByteArray, lastReceived);
    QFETCH(int, pieces);
    QFETCH(QByteArray, message);
    QFETCH(bool, continues);

    const Exchange e = play();
    Game host;
    host.SetupGame(Role::Host);
    host.TryMove(4, 2);
    if (pieces == 8)
        host = e.host;
    host.YourTurn = false;

    Reconnection reconnection;
    reconnection.startSession();
    if (!lastReceived.isEmpty())
        reconnection.received(lastReceived.toStdString());
    reconnection.sent(pieces == 8 ? e.h2 : e.h1);
    reconnection.startWaiting(Role::Host, ECONNRESET);
    QCOMPARE(reconnection.continues(message.toStdString(), host), continues);
}

void TestReconnection::whenAWaitStarts()
{
    const Exchange e = play();
    Reconnection reconnection;
    // Nothing of the game said by the guest: no wait, in either role.
    reconnection.startSession();
    QVERIFY(!reconnection.worthWaitingFor(Role::Host));
    QVERIFY(!reconnection.worthWaitingFor(Role::Guest));
    reconnection.received("GET / HTTP/1.1\r\n\r\n");
    QVERIFY(!reconnection.worthWaitingFor(Role::Host));
    reconnection.sent(e.h1); // the host's opening alone
    QVERIFY(!reconnection.worthWaitingFor(Role::Host));
    reconnection.received(e.g1);
    QVERIFY(reconnection.worthWaitingFor(Role::Host));
    reconnection.startSession();
    reconnection.received(e.h1);
    QVERIFY(!reconnection.worthWaitingFor(Role::Guest));
    reconnection.sent(e.g1);
    QVERIFY(reconnection.worthWaitingFor(Role::Guest));
}

// A drop after a resume in which nothing was heard gets the whole wait
// again, once the resumed connection has held; one turned away at once goes
// on with the same wait.
void TestReconnection::everyDropGetsTheWholeWait()
{
    Reconnection::SetTimings({.retryEvery = std::chrono::milliseconds(100),
                              .giveUpAfter = std::chrono::milliseconds(1200),
                              .resendWindow = std::chrono::milliseconds(200)});
    const Exchange e = play();
    Reconnection reconnection;
    bool gaveUp = false;
    reconnection.onGiveUp = [&] { gaveUp = true; };
    reconnection.startSession();
    reconnection.sent(e.g1);
    reconnection.startWaiting(Role::Guest, ETIMEDOUT);
    QTest::qWait(700);
    (void)reconnection.resumed(e.guest);
    QTest::qWait(300); // held past the resend window, nothing heard
    QVERIFY(!reconnection.unconfirmed());
    reconnection.startWaiting(Role::Guest, ETIMEDOUT);
    QTest::qWait(900); // past the first drop's end
    QVERIFY(!gaveUp);
    QVERIFY(reconnection.waiting());
    // Turned away at once: the same (second) wait goes on, and runs out.
    (void)reconnection.resumed(e.guest);
    QVERIFY(reconnection.unconfirmed());
    reconnection.startWaiting(Role::Guest, ECONNRESET);
    QTRY_VERIFY_WITH_TIMEOUT(gaveUp, 600);
    Reconnection::SetTimings({});
}

QTEST_GUILESS_MAIN(TestReconnection)
#include "tst_reconnection.moc"
