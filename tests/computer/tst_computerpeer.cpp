// The computer as a peer, against a raw peer that speaks the wire by hand on
// loopback: who moves first, the receiver's point of view, skips only when
// the rules leave no move, "New", and boards it had no reason to expect.

#include "computer/boardposition.h"
#include "rawpeer.h"

#include "computer/computerguest.h"
#include "computer/computerhost.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zentavo;
using namespace zentavo::test;
using namespace std::chrono_literals;

namespace {

// The raw peer's own board, as it would send it: a move it makes by the rules
// on `board` (its side), or a skip of `board`.
std::string moveOf(Game board, int x, int y)
{
    if (!board.TryMove(x, y))
        qFatal("the test's own move (%d, %d) is not legal", x, y);
    return MoveMessage(board, x, y);
}

// A computer hosting on loopback, answering at once, with a raw guest in.
struct HostedGame {
    explicit HostedGame(int level = 1) : computer(level, 7)
    {
        computer.player().setPause(0ms);
        computer.listen(QHostAddress::LocalHost, 0);
    }
    ComputerHost computer;
    RawPeer guest;
};

// A raw host on loopback, with a computer joined as its guest.
struct JoinedGame {
    explicit JoinedGame(int level = 1) : computer(level, 7)
    {
        computer.player().setPause(0ms);
        const quint16 port = host.listen();
        computer.join(QStringLiteral("127.0.0.1"), port);
        accepted = host.accept();
    }
    RawPeer host;
    ComputerGuest computer;
    bool accepted = false;
};

} // namespace

class TestComputerPeer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hostMovesFirst();
    void guestAnswersTheHost();
    void answersTheBoardItGets_data();
    void answersTheBoardItGets();
    void playsAgainAfterNew();
    void guestWaitsForTheHostAfterNew();
    void ignoresWhatIsNoMessage();
    void answersOnlyTheLatestBoard_data();
    void answersOnlyTheLatestBoard();
    void servesTheNextGuestAfterAFlood();
    void wholeGame_data();
    void wholeGame();
};

void TestComputerPeer::hostMovesFirst()
{
    HostedGame game;
    QVERIFY(game.guest.connectTo(game.computer.port()));
    const auto opening = game.guest.receive();
    QVERIFY(opening);
    Game host;
    host.SetupGame(Role::Host);
    QVERIFY(checkedAnswer(host, *opening));
    QVERIFY(std::holds_alternative<MoveTrailer>(decode(*opening)->trailer));
    QVERIFY(game.computer.hasGuest());
}

void TestComputerPeer::guestAnswersTheHost()
{
    JoinedGame game;
    QVERIFY(game.accepted);
    // Nothing from the guest until the host has moved.
    QVERIFY(game.host.silentFor(150));
    Game host;
    host.SetupGame(Role::Host);
    game.host.send(moveOf(host, 4, 2));
    host.TryMove(4, 2);
    const auto answer = game.host.receive();
    QVERIFY(answer);
    QVERIFY(checkedAnswer(mirror(host), *answer));
}

// Boards from the computer's side, sent by the raw peer as its move or skip;
// the computer's answer: the one move the rules allow, or a skip.
void TestComputerPeer::answersTheBoardItGets_data()
{
    QTest::addColumn<Rows>("computerSide");
    QTest::addColumn<bool>("peerSkips");
    QTest::addColumn<QPoint>("expected"); // (-1, -1): a skip

    const QPoint skip(-1, -1);
    // The peer can still move: the game goes on.
    QTest::newRow("no move: a skip of the same board")
        << Rows{"X . . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . .",
                ". . . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . X O O"}
        << false << skip;
    QTest::newRow("no move after the peer's skip: a skip back")
        << Rows{"X O O O O O O O", "O O O O O O X .", "O O O O O O O O", "O O O O O O O O",
                "O O O O O O O O", "O O O O O O O O", "O O O O O O O O", "O O O O O O O O"}
        << true << skip;
    QTest::newRow("one move: it is played")
        << Rows{"X O . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . .",
                ". . . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . O"}
        << false << QPoint(2, 0);
    QTest::newRow("one move after the peer's skip")
        << Rows{". . . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . X O . . .",
                ". . . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . ."}
        << true << QPoint(5, 3);
    // A code that is no one's, from a foreign peer: the move rule walks over
    // it like an opponent's piece, so there is a move.
    QTest::newRow("no one's piece in between")
        << Rows{"X 5 . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . .",
                ". . . . . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . O"}
        << false << QPoint(2, 0);
}

void TestComputerPeer::answersTheBoardItGets()
{
    QFETCH(Rows, computerSide);
    QFETCH(bool, peerSkips);
    QFETCH(QPoint, expected);

    HostedGame game;
    QVERIFY(game.guest.connectTo(game.computer.port()));
    QVERIFY(game.guest.receive()); // the opening move

    const Game computer = gameFromRows(computerSide);
    Game peer = mirror(computer);
    game.guest.send(peerSkips ? SkipMessage(peer) : MoveMessage(peer, 7, 7));
    const auto answer = game.guest.receive();
    QVERIFY(answer);
    const auto received = checkedAnswer(computer, *answer);
    QVERIFY(received);
    if (expected == QPoint(-1, -1)) {
        QVERIFY(std::holds_alternative<SkipTrailer>(received->trailer));
    } else {
        QVERIFY(std::holds_alternative<MoveTrailer>(received->trailer));
        const auto [x, y] = std::get<MoveTrailer>(received->trailer);
        QCOMPARE(QPoint(x, y), expected);
    }
}

void TestComputerPeer::playsAgainAfterNew()
{
    HostedGame game;
    QVERIFY(game.guest.connectTo(game.computer.port()));
    auto received = decode(*game.guest.receive());
    QVERIFY(received);
    // A game under way: the guest answers, the computer moves again.
    Game guest = received->board;
    const Cell reply = *FirstLegalMove(guest);
    game.guest.send(moveOf(guest, reply.x, reply.y));
    QVERIFY(game.guest.receive());

    game.guest.send(QByteArray(NewGameText.data()));
    const auto opening = game.guest.receive();
    QVERIFY(opening);
    Game host;
    host.SetupGame(Role::Host);
    QVERIFY(checkedAnswer(host, *opening));
}

void TestComputerPeer::guestWaitsForTheHostAfterNew()
{
    JoinedGame game;
    QVERIFY(game.accepted);
    Game host;
    host.SetupGame(Role::Host);
    game.host.send(moveOf(host, 4, 2));
    QVERIFY(game.host.receive());

    // The host starts again: the guest waits for its first move, and
    // answers it on the new game's board.
    game.host.send(QByteArray(NewGameText.data()));
    QVERIFY(game.host.silentFor(150));
    host.SetupGame(Role::Host);
    game.host.send(moveOf(host, 2, 4));
    host.TryMove(2, 4);
    const auto answer = game.host.receive();
    QVERIFY(answer);
    QVERIFY(checkedAnswer(mirror(host), *answer));
}

void TestComputerPeer::ignoresWhatIsNoMessage()
{
    JoinedGame game;
    QVERIFY(game.accepted);
    QSignalSpy malformed(&game.computer.player(), &ComputerPlayer::malformed);

    Game host;
    host.SetupGame(Role::Host);
    QByteArray spoiled = QByteArray::fromStdString(moveOf(host, 4, 2));
    spoiled[10] = 'x';
    game.host.send(spoiled);
    QVERIFY(QTest::qWaitFor([&] { return malformed.count() == 1; }, AnswerLimitMs));
    QCOMPARE(malformed.at(0).at(0).toString(), QStringLiteral("'x' is not a valid integer value"));
    QVERIFY(game.host.silentFor(150)); // the turn did not pass

    // The connection goes on, and so does the game.
    game.host.send(moveOf(host, 4, 2));
    host.TryMove(4, 2);
    const auto answer = game.host.receive();
    QVERIFY(answer);
    QVERIFY(checkedAnswer(mirror(host), *answer));
}

// A second board while the computer is still about to answer the first, and
// two at once: it answers the latest, once.
void TestComputerPeer::answersOnlyTheLatestBoard_data()
{
    QTest::addColumn<int>("apartMs");
    QTest::newRow("during its pause") << 100;
    QTest::newRow("together") << 0;
}

void TestComputerPeer::answersOnlyTheLatestBoard()
{
    QFETCH(int, apartMs);
    JoinedGame game;
    QVERIFY(game.accepted);
    game.computer.player().setPause(300ms);

    Game first;
    first.SetupGame(Role::Host);
    Game second = first;
    if (apartMs > 0) {
        game.host.send(moveOf(first, 4, 2));
        QTest::qWait(apartMs);
        game.host.send(moveOf(second, 2, 4));
    } else {
        game.host.send(moveOf(first, 4, 2) + moveOf(second, 2, 4));
    }
    second.TryMove(2, 4);
    const auto answer = game.host.receive();
    QVERIFY(answer);
    QVERIFY(checkedAnswer(mirror(second), *answer));
    QVERIFY(game.host.silentFor(500));
}

void TestComputerPeer::servesTheNextGuestAfterAFlood()
{
    HostedGame game;
    QVERIFY(game.guest.connectTo(game.computer.port()));
    QVERIFY(game.guest.receive());
    // A board with no end, New after New, and noise: nothing a game allows.
    const char noise[] = "New0123456789SSxyz\0\xff";
    QByteArray flood;
    for (int i = 0; i < 2000; ++i)
        flood += QByteArray(noise, sizeof noise);
    for (int i = 0; i < 8; ++i)
        game.guest.send(flood);
    QTest::qWait(100);
    game.guest.close();
    QVERIFY(QTest::qWaitFor([&] { return !game.computer.hasGuest(); }, AnswerLimitMs));

    RawPeer next;
    QVERIFY(next.connectTo(game.computer.port()));
    const auto opening = next.receive();
    QVERIFY(opening);
    Game host;
    host.SetupGame(Role::Host);
    QVERIFY(checkedAnswer(host, *opening));
}

// A whole game against a peer that plays its first legal move, or skips when
// it has none: every answer of the computer is checked against the rules.
void TestComputerPeer::wholeGame_data()
{
    QTest::addColumn<bool>("computerHosts");
    QTest::newRow("computer hosts") << true;
    QTest::newRow("computer joins") << false;
}

void TestComputerPeer::wholeGame()
{
    QFETCH(bool, computerHosts);
    std::unique_ptr<HostedGame> hosted;
    std::unique_ptr<JoinedGame> joined;
    RawPeer *peer = nullptr;
    ComputerPlayer *computer = nullptr;
    Game board; // the peer's
    if (computerHosts) {
        hosted = std::make_unique<HostedGame>();
        QVERIFY(hosted->guest.connectTo(hosted->computer.port()));
        peer = &hosted->guest;
        computer = &hosted->computer.player();
        board.SetupGame(Role::Guest);
    } else {
        joined = std::make_unique<JoinedGame>();
        QVERIFY(joined->accepted);
        peer = &joined->host;
        computer = &joined->computer.player();
        board.SetupGame(Role::Host);
        const Cell move = *FirstLegalMove(board);
        peer->send(moveOf(board, move.x, move.y));
        board.TryMove(move.x, move.y);
    }
    QSignalSpy over(computer, &ComputerPlayer::gameOver);

    for (int turn = 0; turn < 200; ++turn) {
        const auto message = peer->receive();
        QVERIFY(message);
        const auto received = checkedAnswer(mirror(board), *message);
        QVERIFY(received);
        board = received->board;
        if (board.GameOver())
            break;
        if (const auto move = FirstLegalMove(board)) {
            peer->send(moveOf(board, move->x, move->y));
            board.TryMove(move->x, move->y);
            board.CountBlocks();
            if (board.GameOver())
                break;
        } else {
            // The computer can move, or the game would be over.
            peer->send(SkipMessage(board));
        }
    }
    QVERIFY(board.GameOver());
    QVERIFY(QTest::qWaitFor([&] { return over.count() == 1; }, AnswerLimitMs));
    QCOMPARE(over.at(0).at(1).toInt(), board.EnemyBlocks);
    QCOMPARE(over.at(0).at(2).toInt(), board.YourBlocks);
    QVERIFY(peer->silentFor(100)); // and nothing after the end
}

QTEST_GUILESS_MAIN(TestComputerPeer)
#include "tst_computerpeer.moc"
