// Turns between two real copies over loopback: moves, skips, new games and
// the end of a game, with their boxes, sounds and indicators on both sides.

#include "duel.h"

using namespace zentavo;
using namespace zentavo::test;

// What the peer does while a box is open on the other copy.
enum class PeerAction { Move, NewGame };
// Lets a PeerAction travel in a QVariant, which addColumn and QFETCH need for the "peerDoes"
// column.
Q_DECLARE_METATYPE(PeerAction)

class TestPlay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstMoveOnBothSides();
    void refusedPresses_data();
    void refusedPresses();
    void wholeGames_data();
    void wholeGames();
    void drawOnTheLastCell();
    void skipsBackAndForth();
    void newGame_data();
    void newGame();
    void newGameRefusedWithoutPeer();
    void messagesWaitForAnOpenBox_data();
    void messagesWaitForAnOpenBox();
    void peerLeavesWhileAsking_data();
    void peerLeavesWhileAsking();

private:
    // Both copies under test, with their recorded sounds and boxes. It is replaced before each
    // test function and each data row, so state set on it does not leak into the next one.
    std::unique_ptr<Duel> d;
};

// Qt Test runs this before every test function and every data row. It hands over two connected
// copies at the start of a game, host to move, with the sounds and boxes of connecting already
// taken out, so a test can compare exact lists of what it caused itself.
void TestPlay::init()
{
    d = std::make_unique<Duel>();
    QVERIFY(d->connect());
    d->sound.take();
    d->boxes.take();
}

// Runs after a failed row as well, so a box hook installed by a test goes away together with the
// windows it refers to.
void TestPlay::cleanup()
{
    d.reset();
}

void TestPlay::firstMoveOnBothSides()
{
    TForm1 &host = d->host;
    TForm1 &guest = d->guest;
    QCOMPARE(caption(host.Panel5), QStringLiteral("YourTurn"));
    QCOMPARE(caption(guest.Panel5), QStringLiteral("EnemyTurn"));

    // A raw pixel press, where the other tests go through pressCell. No release is sent, so the
    // move has to be made on the press itself.
    QTest::mousePress(host.Image2, Qt::LeftButton, {}, QPoint(170, 90));
    // From 2 : 2 the opening adds one piece and turns one: 2 + 1 + 1 = 4 for the host, 2 - 1 = 1
    // for the guest.
    QCOMPARE(caption(host.YourPanel), QStringLiteral("4"));
    QCOMPARE(caption(host.EnemyPanel), QStringLiteral("1"));
    QCOMPARE(caption(host.Panel5), QStringLiteral("EnemyTurn"));
    QVERIFY(!host.game.YourTurn);

    // The host's labels can be read right after the press, but the move reaches the guest through
    // a socket, so its side must be waited for first.
    QVERIFY(Duel::waitForTurn(guest));
    QCOMPARE(caption(guest.YourPanel), QStringLiteral("1"));
    QCOMPARE(caption(guest.EnemyPanel), QStringLiteral("4"));
    QCOMPARE(caption(guest.Panel5), QStringLiteral("YourTurn"));
    QVERIFY(mirrored(host.game, guest.game));
    // Both copies record into one list. The async click belongs to the player who pressed, the
    // sync one to the copy that received the move.
    QCOMPARE(d->sound.take(), (QStringList{"Click.wav async", "Click.wav sync"}));
    QVERIFY(d->boxes.shown.isEmpty());
}

// One row for each reason to refuse a press, all on the starting position: the guest is not to
// move, (3, 3) holds a starting piece, and a piece at (0, 0) would touch no other.
void TestPlay::refusedPresses_data()
{
    QTest::addColumn<bool>("hostPresses");
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<int>("button");
    QTest::newRow("opponent's turn") << false << QPoint(3, 2) << int(Qt::LeftButton);
    QTest::newRow("occupied cell") << true << QPoint(3, 3) << int(Qt::LeftButton);
    QTest::newRow("captures nothing") << true << QPoint(0, 0) << int(Qt::RightButton);
}

void TestPlay::refusedPresses()
{
    QFETCH(bool, hostPresses);
    QFETCH(QPoint, cell);
    QFETCH(int, button);

    TForm1 &w = hostPresses ? d->host : d->guest;
    // A copy taken before the press, to show that a refusal leaves both the board and the turn
    // alone.
    const Game before = w.game;
    pressCell(w, cell, Qt::MouseButton(button));
    QCOMPARE(d->sound.take(), QStringList{"Error.wav async"});
    QCOMPARE(w.game.Map, before.Map);
    QCOMPARE(w.game.YourTurn, before.YourTurn);
    QCOMPARE(caption(w.YourPanel), QStringLiteral("2"));
    // Nothing went to the peer.
    QTest::qWait(50);
    // A message that is not sent cannot be waited for, hence the short fixed pause. Had the press
    // altered one board, or a move gone out, the two would no longer match the start.
    QVERIFY(mirrored(d->host.game, d->guest.game));
}

void TestPlay::wholeGames_data()
{
    QTest::addColumn<bool>("hostPicksLast");
    QTest::addColumn<bool>("guestPicksLast");
    QTest::newRow("first legal cells") << false << false;
    QTest::newRow("host last, guest first") << true << false;
    QTest::newRow("host first, guest last") << false << true;
    QTest::newRow("last legal cells") << true << true;
}

// Plays until the board ends the game, taking the mover from the host's turn flag in each round
// and comparing both copies after each message. A player without a legal cell skips; two skips in
// a row mean neither can move, and the loop stops.
void TestPlay::wholeGames()
{
    QFETCH(bool, hostPicksLast);
    QFETCH(bool, guestPicksLast);

    int skipsInARow = 0;
    // The limit only guards against a loop without end. A game has at most 60 moves, as 4 of the
    // 64 cells start filled, and with no two skips in a row there is at most about one skip per
    // move, so roughly 120 turns.
    for (int turn = 0; turn < 200 && d->host.game.GameStarted && skipsInARow < 2; ++turn) {
        const bool hostMoves = d->host.game.YourTurn;
        TForm1 &mover = hostMoves ? d->host : d->guest;
        TForm1 &other = hostMoves ? d->guest : d->host;
        // Exactly one copy may be to move; if both or neither were, the choice of mover below
        // would mean nothing.
        QVERIFY(mover.game.YourTurn && !other.game.YourTurn);

        if (const auto cell = legalMove(mover.game, hostMoves ? hostPicksLast : guestPicksLast)) {
            // Turns 0, 3, 6 and so on press the middle button and the rest the left one, so both
            // are shown to make moves.
            pressCell(mover, *cell, turn % 3 ? Qt::LeftButton : Qt::MiddleButton);
            skipsInARow = 0;
        } else {
            mover.Button4->click();
            ++skipsInARow;
        }
        // This also runs after the move that ends the game, so receiving the last move has to
        // satisfy the wait too.
        QVERIFY(Duel::waitForTurn(other));
        QVERIFY(mirrored(d->host.game, d->guest.game));
        // Both labels count the same pieces, those of the player who has just received the
        // message, as seen from either side.
        QCOMPARE(caption(other.YourPanel), QString::number(other.game.YourBlocks));
        QCOMPARE(caption(mover.EnemyPanel), QString::number(mover.game.EnemyBlocks));
    }
    // The check on GameStarted comes before the skip, so a game wrongly ended by two passes fails
    // instead of being reported as skipped.
    if (skipsInARow == 2) {
        // Nobody can move and the board is not full: the game goes on.
        QVERIFY(d->host.game.GameStarted && d->guest.game.GameStarted);
        QSKIP("this pairing of strategies blocks before the end");
    }

    QVERIFY(!d->host.game.GameStarted);
    QVERIFY(!d->guest.game.GameStarted);
    for (TForm1 *w : {&d->host, &d->guest}) {
        // Captions are compared letter for letter. A game played to its end shows "Game Stoped",
        // while a lost connection gives "Game Stopped" in peerLeavesWhileAsking.
        QCOMPARE(caption(w->Panel5), QStringLiteral("Turn"));
        QCOMPARE(caption(w->Panel3), QStringLiteral("Game Stoped"));
    }
    const Outcome hostResult = d->host.game.GameResult();
    const Outcome guestResult = d->guest.game.GameResult();
    // Takes the sounds of the whole game at once, which also leaves the list empty for the exact
    // comparison at the end.
    const QStringList cues = d->sound.take();
    if (hostResult == Outcome::Draw) {
        QCOMPARE(guestResult, Outcome::Draw);
    } else {
        // With no draw one copy must have won and the other lost. Each plays its own cue, so the
        // shared list holds each cue once.
        QVERIFY(hostResult != guestResult && guestResult != Outcome::Draw);
        QCOMPARE(cues.count(QStringLiteral("IFeelGood.wav async")), 1);
        QCOMPARE(cues.count(QStringLiteral("holyshit.wav async")), 1);
    }

    // After the end presses and skips are refused on both sides.
    pressCell(d->host, QPoint(0, 0));
    d->guest.Button4->click();
    QCOMPARE(d->sound.take(), (QStringList{"Error.wav async", "Error.wav async"}));
}

// Builds a nearly full board by hand, puts it on both copies and plays the one remaining move for
// real, so that the end of the game is reached through the normal press and message.
void TestPlay::drawOnTheLastCell()
{
    // Host 30, guest 33, one empty corner whose move turns one piece: 32 - 32.
    Game board;
    int placed = 0;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            // Leaves (0, 0) empty. The other 63 cells alternate, which makes even y ours and odd y
            // theirs: 31 to 32.
            if (x + y == 0)
                continue;
            board.setCell(x, y, placed++ % 2 ? Mine : Theirs);
        }
    }
    // Along the x axis the corner now sees one of theirs at (1, 0) closed off by ours at (2, 0),
    // which is one capture. Ours at (0, 1) and (1, 1) block the other two directions. The counts
    // become 32 ours, 31 theirs.
    board.setCell(1, 0, Theirs);
    board.setCell(2, 0, Mine);
    board.setCell(0, 1, Mine);
    board.setCell(1, 1, Mine);
    board.CountBlocks();
    // Balance to 30 : 33 by turning ours in the far columns.
    for (int x = 7; board.YourBlocks > 30; --x) {
        // Stopping at y = 2 keeps the prepared cells near the corner out of reach. Here (7, 6) and
        // (7, 4) change sides, taking 32 : 31 to 30 : 33, and both loops end.
        for (int y = 7; y >= 2 && board.YourBlocks > 30; --y) {
            if (board.cell(x, y) == Mine)
                board.setCell(x, y, Theirs);
            board.CountBlocks();
        }
    }
    QCOMPARE(board.YourBlocks, 30);
    QCOMPARE(board.EnemyBlocks, 33);

    // Only the map is replaced, so the host keeps the turn and the running game it got from
    // connecting; the counts must then be worked out again from the new map.
    d->host.game.Map = board.Map;
    d->host.game.CountBlocks();
    Game mirror = board;
    // Decoding turns the host's view into the guest's. It is done directly on the game, past the
    // socket, so it adds no sound or box to the lists.
    DecodeBoard(d->guest.game, EncodeBoard(mirror) + "SS");

    pressCell(d->host, QPoint(0, 0));
    QVERIFY(Duel::waitForTurn(d->guest));
    // The placed piece and the captured one give the host 30 + 2 = 32, and the guest drops to 33 -
    // 1 = 32.
    QCOMPARE(d->host.game.YourBlocks, 32);
    QCOMPARE(d->guest.game.YourBlocks, 32);
    QCOMPARE(d->host.game.GameResult(), Outcome::Draw);
    QVERIFY(!d->host.game.GameStarted && !d->guest.game.GameStarted);
    // No sound for a draw beyond the two clicks.
    QCOMPARE(d->sound.take(), (QStringList{"Click.wav async", "Click.wav sync"}));
}

void TestPlay::skipsBackAndForth()
{
    // The host has legal moves here, so a skip is accepted without being forced.
    d->host.Button4->click();
    QVERIFY(Duel::waitForTurn(d->guest));
    QCOMPARE(d->boxes.take(), QStringList{"Enemy Skiped This Turn!"});
    d->guest.Button4->click();
    QVERIFY(Duel::waitForTurn(d->host));
    QCOMPARE(d->boxes.take(), QStringList{"Enemy Skiped This Turn!"});

    // Two skips in a row end nothing; the board and counts are untouched.
    QVERIFY(d->host.game.GameStarted && d->guest.game.GameStarted);
    QCOMPARE(caption(d->guest.Panel5), QStringLiteral("EnemyTurn"));
    QCOMPARE(caption(d->host.Panel5), QStringLiteral("YourTurn"));
    QVERIFY(mirrored(d->host.game, d->guest.game));
    QCOMPARE(d->host.game.YourBlocks, 2);
    // Accepted skips are silent; each receiver clicks once the notice is closed.
    QCOMPARE(d->sound.take(), (QStringList{"Click.wav sync", "Click.wav sync"}));

    // A skip out of turn is refused.
    d->guest.Button4->click();
    // After two skips the turn is back with the host, which makes this one the guest's skip out of
    // turn.
    QCOMPARE(d->sound.take(), QStringList{"Error.wav async"});
}

void TestPlay::newGame_data()
{
    QTest::addColumn<bool>("hostAsks");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("afterTheEnd");
    QTest::newRow("host asks, confirmed") << true << true << false;
    QTest::newRow("guest asks in the opponent's turn") << false << true << false;
    QTest::newRow("guest cancels") << false << false << false;
    QTest::newRow("host asks after the end") << true << true << true;
}

void TestPlay::newGame()
{
    QFETCH(bool, hostAsks);
    QFETCH(bool, confirm);
    QFETCH(bool, afterTheEnd);

    // Moves away from the starting position first, to 4 : 1, so that a new game, or the lack of
    // one, shows in the counts.
    pressCell(d->host, QPoint(4, 2));
    QVERIFY(Duel::waitForTurn(d->guest));
    // The end is imitated by clearing the flag on both copies; the board stays as it was after one
    // move.
    if (afterTheEnd) {
        d->host.game.GameStarted = false;
        d->guest.game.GameStarted = false;
    }
    d->sound.take();
    const Game hostBefore = d->host.game;

    TForm1 &asker = hostAsks ? d->host : d->guest;
    TForm1 &peer = hostAsks ? d->guest : d->host;
    // Must be set before the click, since the question is opened and answered by it.
    d->boxes.confirm = confirm;
    asker.Button5->click();
    // value(0) gives an empty entry if no box was shown, so the comparison fails cleanly where
    // at(0) would be out of range.
    QCOMPARE(d->boxes.shown.value(0).text, QStringLiteral("Are You Sure?"));
    QCOMPARE(d->boxes.shown.value(0).title, QStringLiteral("Confirm"));

    if (!confirm) {
        QTest::qWait(50);
        QCOMPARE(d->boxes.take().size(), 1);
        QCOMPARE(d->host.game.Map, hostBefore.Map);
        QVERIFY(mirrored(d->host.game, d->guest.game));
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return d->boxes.shown.size() == 2; }));
    QCOMPARE(d->boxes.shown.at(1).text, QStringLiteral("Enemy start new game!"));
    QCOMPARE(d->boxes.shown.at(1).owner, static_cast<QWidget *>(&peer));
    for (TForm1 *w : {&d->host, &d->guest}) {
        QVERIFY(w->game.GameStarted);
        QCOMPARE(w->game.YourBlocks, 2);
        QCOMPARE(caption(w->Panel3), QStringLiteral("Game Started"));
        QCOMPARE(caption(w->EnemyPanel), QStringLiteral("2"));
    }
    // The host opens the new game whichever side asked for it.
    QVERIFY(d->host.game.YourTurn && !d->guest.game.YourTurn);
    QVERIFY(mirrored(d->host.game, d->guest.game));
    QVERIFY(d->sound.take().isEmpty());
}

void TestPlay::newGameRefusedWithoutPeer()
{
    d->guest.Button2->click(); // Disconnect
    // The host learns of the disconnect through its socket, so it must have dropped the guest
    // before its own button is tried. The sounds and boxes of leaving are then thrown away.
    QVERIFY(QTest::qWaitFor([&] { return d->host.ServerSocket1->ActiveConnections() == 0; }));
    d->sound.take();
    d->boxes.take();

    d->guest.Button5->click(); // no socket active
    d->host.Button5->click();  // a server without a guest
    // Refused requests for a new game use the sync error sound, unlike refused presses and skips.
    // The empty box list shows that the refusal comes before the question.
    QCOMPARE(d->sound.take(), (QStringList{"Error.wav sync", "Error.wav sync"}));
    QVERIFY(d->boxes.shown.isEmpty());
}

void TestPlay::messagesWaitForAnOpenBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("hostShowsIt");
    QTest::addColumn<PeerAction>("peerDoes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("guestYourBlocks"); // where the guest ends: 2 at the start
    QTest::addColumn<bool>("guestToMove");

    // Whatever the peer sent before "New" is played before the new game
    // starts: both copies stand at the start, the host to move.
    QTest::newRow("host asks, guest moves, OK")
        << QStringLiteral("Are You Sure?") << true << PeerAction::Move << true << 2 << false;
    QTest::newRow("guest asks, host moves, OK")
        << QStringLiteral("Are You Sure?") << false << PeerAction::Move << true << 2 << false;
    QTest::newRow("both ask") << QStringLiteral("Are You Sure?") << false << PeerAction::NewGame
                              << true << 2 << false;
    // Cancel leaves the move in place: the guest is to move.
    QTest::newRow("guest asks, host moves, Cancel")
        << QStringLiteral("Are You Sure?") << false << PeerAction::Move << false << 1 << true;
    // The host moves in its new game before the guest has closed the notice
    // of it: the move lands on the guest's new game.
    QTest::newRow("new game notice, host moves") << QStringLiteral("Enemy start new game!") << false
                                                 << PeerAction::Move << true << 1 << true;
    // After a skip it is the guest's turn; the host starts a new game
    // meanwhile, which the guest plays once its skip is done.
    QTest::newRow("skip notice, host starts a new game")
        << QStringLiteral("Enemy Skiped This Turn!") << false << PeerAction::NewGame << true << 2
        << false;
}

// Opens the box named by the row on one copy, lets the other copy act while it is open, answers
// it, and checks that both end in the position the row gives.
void TestPlay::messagesWaitForAnOpenBox()
{
    QFETCH(QString, box);
    QFETCH(bool, hostShowsIt);
    QFETCH(PeerAction, peerDoes);
    QFETCH(bool, ok);
    QFETCH(int, guestYourBlocks);
    QFETCH(bool, guestToMove);

    TForm1 &shows = hostShowsIt ? d->host : d->guest;
    TForm1 &peer = hostShowsIt ? d->guest : d->host;
    // The peer in this row is the guest, which can make its move only once the host has opened.
    if (hostShowsIt) {
        pressCell(d->host, QPoint(4, 2)); // the guest is to move
        QVERIFY(Duel::waitForTurn(d->guest));
    }
    // Several rows end as they began, with 2 pieces and the host to move. Without this flag the
    // wait below could succeed before the peer had done anything.
    bool actedWhileOpen = false;
    d->boxes.hook = [&](OpenBox &open) {
        // Returning false leaves a box to its usual answer. The parent matters when both ask: the
        // host's own "Are You Sure?" has the same text and must not be held open.
        if (open.text() != box || open.dialog()->parentWidget() != &shows)
            return false;
        // The peer acts while the box is open, and its message reaches this
        // copy before the box is answered.
        QTimer::singleShot(0, &peer, [&, ok] {
            if (peerDoes == PeerAction::Move)
                pressCell(peer, *legalMove(peer.game));
            else
                peer.Button5->click();
            actedWhileOpen = true;
            // Started after the peer's action, so the 200 ms give its message time to arrive while
            // the box is still open.
            QTimer::singleShot(200, &shows, [ok] {
                ok ? OpenBox::current()->accept() : OpenBox::current()->reject();
            });
        });
        return true;
    };
    // The question is opened by the copy that shows it; either notice is caused by the peer, whose
    // own "Are You Sure?" the hook lets through.
    if (box == QStringLiteral("Are You Sure?"))
        shows.Button5->click();
    else if (box == QStringLiteral("Enemy start new game!"))
        peer.Button5->click();
    else
        peer.Button4->click(); // skips

    QVERIFY(QTest::qWaitFor([&] {
        return actedWhileOpen && d->guest.game.YourBlocks == guestYourBlocks
               && d->guest.game.YourTurn == guestToMove && mirrored(d->host.game, d->guest.game);
    }));
    QTest::qWait(1500); // nothing more is on its way
    QVERIFY(mirrored(d->host.game, d->guest.game));
    QCOMPARE(d->guest.game.YourBlocks, guestYourBlocks);
    QCOMPARE(d->host.game.YourTurn, !guestToMove);
    QCOMPARE(d->guest.game.YourTurn, guestToMove);
    for (TForm1 *w : {&d->host, &d->guest}) {
        QVERIFY(w->game.GameStarted);
        QCOMPARE(caption(w->Panel3), QStringLiteral("Game Started"));
        QCOMPARE(caption(w->Panel5),
                 w->game.YourTurn ? QStringLiteral("YourTurn") : QStringLiteral("EnemyTurn"));
    }
    // The messages held back must not surface as an error box on either copy.
    for (const ShownBox &shown : std::as_const(d->boxes.shown))
        QCOMPARE(shown.kind == OpenBox::Kind::Error, false);
}

void TestPlay::peerLeavesWhileAsking_data()
{
    QTest::addColumn<bool>("hostAsks");
    QTest::newRow("host asks, guest disconnects") << true;
    QTest::newRow("guest asks, host closes its server") << false;
}

// The peer leaves while the asker's question is open, and the question is then answered with OK.
// The asker must carry out its disconnect instead of starting a game with nobody.
void TestPlay::peerLeavesWhileAsking()
{
    QFETCH(bool, hostAsks);

    TForm1 &asker = hostAsks ? d->host : d->guest;
    TForm1 &peer = hostAsks ? d->guest : d->host;
    d->boxes.hook = [&](OpenBox &open) {
        if (open.text() != QStringLiteral("Are You Sure?"))
            return false;
        QTimer::singleShot(0, &peer, [&] {
            (hostAsks ? peer.Button2 : peer.Button1)->click(); // Disconnect, Close Server
            QTimer::singleShot(200, &asker, [] { OpenBox::current()->accept(); });
        });
        return true;
    };
    asker.Button5->click();

    // The asker's disconnect steps, and no box about a failed send.
    QVERIFY(QTest::qWaitFor([&] { return !asker.game.GameStarted; }));
    QTest::qWait(100);
    // A single box also rules out a late notice of a new game, which the pause before this would
    // have let appear.
    QCOMPARE(d->boxes.texts(), QStringList{"Are You Sure?"});
    QCOMPARE(status(asker), QStringLiteral("No Connection"));
    // A host goes back to waiting for a player, while a guest simply stops. In both cases the
    // board returns to that of a newly constructed Game.
    QCOMPARE(caption(asker.Panel3),
             hostAsks ? QStringLiteral("Waiting Player") : QStringLiteral("Game Stopped"));
    QCOMPARE(asker.game.Map, Game().Map);
    QVERIFY(d->sound.take().contains(QStringLiteral("Disconnect.wav sync")));
}

// Provides the QApplication that the two windows need, along with its event loop.
QTEST_MAIN(TestPlay)
#include "tst_play.moc"
