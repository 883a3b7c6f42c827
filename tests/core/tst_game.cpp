/*
 * Checks the rules of Game directly, with no socket and no second program: how cells lie in Map,
 * how a game starts, which moves are taken or refused, and when a game ends and for whom. Most
 * tests come in pairs, where the _data slot fills a table and Qt Test runs the slot of the same
 * name once for each row. Boards are written as text, built with gameFromRows and compared through
 * picture, so a failure prints both boards. Every test builds its own Game, so the order of the
 * tests does not matter.
 */
#include "boardtext.h"

#include <QtTest>

using namespace zentavo;
using namespace zentavo::test;

Q_DECLARE_METATYPE(zentavo::Outcome)

class TestGame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mapIsColumnMajorWithBorder();
    void startPositions_data();
    void startPositions();
    void legalCellsFromStart_data();
    void legalCellsFromStart();
    void moves_data();
    void moves();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void endTestAndOutcome_data();
    void endTestAndOutcome();
    void countIgnoresForeignCodes();
};

void TestGame::mapIsColumnMajorWithBorder()
{
    Game game;
    game.setCell(2, 5, Mine);
    // Cell (x, y) is byte 10 * (x + 1) + (y + 1) of the 100.
    const auto *bytes = &game.Map[0][0];
    // For (2, 5) this is byte 10 * 3 + 6 = 36. With the axes swapped the piece would be at byte
    // 63, Map[6][3], and both checks would fail.
    QCOMPARE(bytes[10 * 3 + 6], Mine);
    QCOMPARE(game.Map[3][6], Mine);

    // Soils the border as well as a cell, because ClearMap has to wipe all 100 bytes and not just
    // the 64 cells.
    game.Map[0][0] = 7;
    game.ClearMap();
    for (std::size_t i = 0; i < 100; ++i)
        QCOMPARE(bytes[i], Empty);
}

// Both pictures show the same four pieces, each from its player's own side, so X and O trade
// places between host and guest.
void TestGame::startPositions_data()
{
    QTest::addColumn<Role>("role");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<bool>("yourTurn");

    const Rows host{"........", "........", "........", "...XO...",
                    "...OX...", "........", "........", "........"};
    const Rows guest{"........", "........", "........", "...OX...",
                     "...XO...", "........", "........", "........"};
    QTest::newRow("host moves first") << Role::Host << host << true;
    QTest::newRow("guest waits") << Role::Guest << guest << false;
}

void TestGame::startPositions()
{
    QFETCH(Role, role);
    QFETCH(Rows, rows);
    QFETCH(bool, yourTurn);

    Game game = gameFromRows({"XXXXXXXX", "OOOOOOOO"}); // leftovers of a last game
    // A leftover in the corner of the border, which picture does not show; only borderIsClear
    // would notice it.
    game.Map[0][0] = 9;
    game.SetupGame(role);
    QCOMPARE(picture(game), picture(rows));
    QVERIFY(borderIsClear(game));
    QCOMPARE(game.YourBlocks, 2);
    QCOMPARE(game.EnemyBlocks, 2);
    QCOMPARE(game.YourTurn, yourTurn);
    QVERIFY(game.GameStarted);
}

void TestGame::legalCellsFromStart_data()
{
    QTest::addColumn<Role>("role");
    QTest::addColumn<QList<QPoint>>("legal");
    // Listed by x, then by y, the order in which the test's loops find them, because QCOMPARE on
    // lists also compares order. For the host, (2, 4) is legal since O at (3, 4) lies between it
    // and X at (4, 4).
    QTest::newRow("host") << Role::Host << QList<QPoint>{{2, 4}, {3, 5}, {4, 2}, {5, 3}};
    QTest::newRow("guest") << Role::Guest << QList<QPoint>{{2, 3}, {3, 2}, {4, 5}, {5, 4}};
}

void TestGame::legalCellsFromStart()
{
    QFETCH(Role, role);
    QFETCH(QList<QPoint>, legal);

    QList<QPoint> accepted;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            // A fresh game for each cell, since an accepted move changes the board the next cell
            // would be tried on.
            Game game;
            game.SetupGame(role);
            if (!game.TryMove(x, y))
                continue;
            accepted << QPoint(x, y);
            game.CountBlocks();
            QCOMPARE(game.YourBlocks, 4); // one piece turned, one placed
            QCOMPARE(game.EnemyBlocks, 1);
        }
    }
    QCOMPARE(accepted, legal);
}

// Rows and cells left out of a picture are empty: gameFromRows fills the board up to eight by
// eight.
void TestGame::moves_data()
{
    QTest::addColumn<Rows>("before");
    QTest::addColumn<QPoint>("target");
    QTest::addColumn<Rows>("after");

    QTest::newRow("corner captures in three directions at once")
        << Rows{".OX.....", "OO......", "X.X....."} << QPoint(0, 0)
        << Rows{"XXX.....", "XX......", "X.X....."};
    QTest::newRow("whole row turned up to the far edge")
        << Rows{"", "", "", ".OOOOOOX"} << QPoint(0, 3) << Rows{"", "", "", "XXXXXXXX"};
    // To the right seven O run to the edge with no X behind them, so they stay. Upwards, O at (0,
    // 3) is closed by X at (0, 2) and turns.
    QTest::newRow("walk leaves the board: only the other direction captures")
        << Rows{"", "", "X", "O", ".OOOOOOO"} << QPoint(0, 4) << Rows{"", "", "X", "X", "XOOOOOOO"};
    QTest::newRow("bottom-left edge cell: only the diagonal brackets")
        << Rows{"", "", "", "", "", "..X", "OO", ".O"} << QPoint(0, 7)
        << Rows{"", "", "", "", "", "..X", "OX", "XO"};
    QTest::newRow("foreign code is walked over and turned")
        << Rows{"", "", "", ".7OX"} << QPoint(0, 3) << Rows{"", "", "", "XXXX"};
    // Two pieces turn in each direction, 16 in all, so a direction left out or a walk that stops
    // after one piece shows up in the picture.
    QTest::newRow("all eight directions")
        << Rows{"X..X..X", ".O.O.O.", "..OOO..", "XOO.OOX", "..OOO..", ".O.O.O.", "X..X..X"}
        << QPoint(3, 3)
        << Rows{"X..X..X", ".X.X.X.", "..XXX..", "XXXXXXX", "..XXX..", ".X.X.X.", "X..X..X"};
}

void TestGame::moves()
{
    QFETCH(Rows, before);
    QFETCH(QPoint, target);
    QFETCH(Rows, after);

    Game game = gameFromRows(before);
    const Game expected = gameFromRows(after);
    // Must be worked out before TryMove, which alters game.Map.
    const bool changed = expected.Map != game.Map;
    QCOMPARE(game.TryMove(target.x(), target.y()), changed);
    QCOMPARE(picture(game), picture(expected));
    QVERIFY(borderIsClear(game));
}

void TestGame::refusalsChangeNothing_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QPoint>("target");

    const Rows start{"", "", "", "...XO", "...OX"};
    QTest::newRow("occupied by ours") << start << QPoint(3, 3);
    QTest::newRow("occupied by theirs, though it would bracket")
        << Rows{"", "", "", ".XOO", "...OX"} << QPoint(2, 3);
    QTest::newRow("nothing captured anywhere") << start << QPoint(0, 0);
    // The X at (3, 3) does not count, because the gap at (2, 3) comes before it.
    QTest::newRow("empty cell ends the walk") << Rows{"", "", "", ".O.X"} << QPoint(0, 3);
    QTest::newRow("own piece next door, nothing between") << Rows{"", "", "", ".X"} << QPoint(0, 3);
    QTest::newRow("walk runs off the board") << Rows{"", "", "", ".OOOOOOO"} << QPoint(0, 3);
    QTest::newRow("column off the board") << start << QPoint(8, 3);
    QTest::newRow("negative row") << start << QPoint(3, -1);
    // The two targets before this one still fall on the border inside Map; this one would index
    // far outside the array, so it has to be refused before any cell is read.
    QTest::newRow("far outside") << start << QPoint(1000, -1000);
}

void TestGame::refusalsChangeNothing()
{
    QFETCH(Rows, rows);
    QFETCH(QPoint, target);

    Game game = gameFromRows(rows);
    // No board in the table has 11 or 22 pieces of a side, so a refusal that recounted would be
    // caught.
    game.YourBlocks = 11; // deliberately not the board's counts
    game.EnemyBlocks = 22;
    game.YourTurn = true;
    game.GameStarted = true;
    const Game before = game;

    QVERIFY(!game.TryMove(target.x(), target.y()));
    QCOMPARE(game.Map, before.Map);
    QCOMPARE(game.YourBlocks, 11);
    QCOMPARE(game.EnemyBlocks, 22);
    QVERIFY(game.YourTurn);
    QVERIFY(game.GameStarted);
}

// The side with more pieces wins, even with cells left empty: eight rows of XXX.OOOO give 24
// against 32, a loss. Where the game is not over, the outcome column is only a filler that the
// test does not read.
void TestGame::endTestAndOutcome_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<bool>("over");
    QTest::addColumn<Outcome>("outcome");

    const QByteArray full(8, 'X');
    const QByteArray theirs(8, 'O');
    QTest::newRow("full board, draw")
        << Rows{full, full, full, full, theirs, theirs, theirs, theirs} << true << Outcome::Draw;
    QTest::newRow("full board, win")
        << Rows{full, full, full, full, full, theirs, theirs, theirs} << true << Outcome::Win;
    QTest::newRow("full board, loss")
        << Rows{full, full, full, theirs, theirs, theirs, theirs, theirs} << true << Outcome::Loss;
    QTest::newRow("opponent wiped out") << Rows{"", "", "XXXXX"} << true << Outcome::Win;
    QTest::newRow("we are wiped out") << Rows{"", "OOOO", "OOOOO"} << true << Outcome::Loss;
    // Empty cells left, and neither side can play on any of them.
    QTest::newRow("neither can move, a column of empty cells between them")
        << Rows(8, "XXX.OOOO") << true << Outcome::Loss;
    QTest::newRow("neither can move, two columns between them")
        << Rows(8, "XXXX..OO") << true << Outcome::Win;
    QTest::newRow("neither can move, no piece next to the other side's")
        << Rows{"X.....OO", "", "", "", "", "", "", "X......."} << true << Outcome::Draw;
    // Only one side can move: the game goes on, the other passes.
    QTest::newRow("only we can move") << Rows{"XO."} << false << Outcome::Draw;
    QTest::newRow("only they can move") << Rows{"OX."} << false << Outcome::Draw;
    QTest::newRow("start") << Rows{"", "", "", "...XO", "...OX"} << false << Outcome::Draw;
}

void TestGame::endTestAndOutcome()
{
    QFETCH(Rows, rows);
    QFETCH(bool, over);

    const Game game = gameFromRows(rows);
    QCOMPARE(game.GameOver(), over);
    if (over)
        QTEST(game.GameResult(), "outcome");

    // The peer holds the board from the other side and reaches the mirrored
    // verdict on its own board.
    Rows mirrored;
    // The '#' keeps the two swaps apart: XO becomes #O, then #X, then OX. Without it, the second
    // replacement would also catch the pieces just swapped. The loop variable is a copy, so rows
    // stays as it was.
    for (QByteArray row : rows)
        mirrored << row.replace('X', '#').replace('O', 'X').replace('#', 'O');
    const Game peer = gameFromRows(mirrored);
    QCOMPARE(peer.GameOver(), over);
    // A win here must be a loss there and the reverse. A draw is left out because it reads the
    // same from both sides.
    if (over && game.GameResult() != Outcome::Draw)
        QVERIFY(peer.GameResult() != game.GameResult() && peer.GameResult() != Outcome::Draw);
}

void TestGame::countIgnoresForeignCodes()
{
    // Six cells are filled, but the codes 3 and 9 belong to neither side, which leaves two pieces
    // each.
    Game game = gameFromRows({"XXO3", "9...", "...O"});
    game.CountBlocks();
    QCOMPARE(game.YourBlocks, 2);
    QCOMPARE(game.EnemyBlocks, 2);
}

// No application object is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TestGame)
#include "tst_game.moc"
