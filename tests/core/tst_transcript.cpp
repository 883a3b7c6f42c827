/*
 * Checks that games and positions written as text read back the same, and that damaged text is
 * refused with a precise reason. Sample games come from a seeded random player that asks PlayOn
 * which squares it accepts, so the rules used here are the program's own. TranscriptText and
 * PositionText write the text; ReadGameText reads it and gives either a ReadGame or a Refusal. The
 * tests share no state, so they can run alone or in another order.
 */
#include "core/transcript.h"

#include <QtTest>

#include <random>

using namespace zentavo;

namespace {

// Every move of the side to move of `position`, in board order.
std::vector<Square> legalMoves(const GamePosition &position)
{
    std::vector<Square> moves;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            // PlayOn changes the position it is given, so each square is tried on a fresh copy;
            // otherwise an accepted move would affect the squares tried after it.
            GamePosition scratch = position;
            if (PlayOn(scratch, {x, y}))
                moves.push_back({x, y});
        }
    }
    return moves;
}

// A whole game of moves picked at random, passes included where they fall.
std::vector<Square> randomGame(unsigned seed, GamePosition &end)
{
    std::mt19937 random(seed);
    end = StartPosition();
    std::vector<Square> moves;
    for (;;) {
        // PlayOn passes the turn on itself, so an empty list means that neither side can move and
        // the game is over.
        const std::vector<Square> legal = legalMoves(end);
        if (legal.empty())
            return moves;
        const Square move = legal[random() % legal.size()];
        PlayOn(end, move);
        moves.push_back(move);
    }
}

QString refusalOf(const std::string &text)
{
    const auto read = ReadGameText(text);
    // An accepted text gives an empty string, so a damaged text that is read after all fails the
    // comparison with its expected reason.
    if (const auto *refused = std::get_if<Refusal>(&read))
        return QString::fromStdString(refused->reason);
    return {};
}

} // namespace

class TestTranscript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesFollowTheNotation();
    void roundTrip();
    void positionRoundTrip();
    void damaged_data();
    void damaged();
};

// The usual first moves are this board's own first moves for the host:
// the notation's rows are this board's counted from the bottom.
void TestTranscript::namesFollowTheNotation()
{
    // The letter is x counted from a and the digit is 8 - y: {5, 3} gives f and 8 - 3 = 5.
    QCOMPARE(SquareName({5, 3}), std::string("f5"));
    QCOMPARE(SquareName({0, 7}), std::string("a1"));
    QCOMPARE(SquareName({7, 0}), std::string("h8"));
    QCOMPARE(SquareName({8, 0}), std::string());

    // Capitals, blanks and line breaks are accepted on reading; the text written back is lower
    // case without gaps.
    const auto read = ReadGameText("F5 d6\nc3d3");
    QVERIFY2(std::holds_alternative<ReadGame>(read), qPrintable(refusalOf("F5 d6\nc3d3")));
    const ReadGame &game = std::get<ReadGame>(read);
    QCOMPARE(game.moves, (std::vector<Square>{{5, 3}, {3, 2}, {2, 5}, {3, 5}}));
    QCOMPARE(TranscriptText(game.moves), std::string("f5d6c3d3"));
    QVERIFY(game.position.firstToMove);
    QVERIFY(!game.over);
    Game board;
    board.Map = game.position.Map;
    board.CountBlocks();
    // Four starting pieces and four moves make 8: a capture changes a piece's owner, not the
    // number of pieces.
    QCOMPARE(board.YourBlocks + board.EnemyBlocks, 8);
    QCOMPARE(board.cell(2, 5), Mine); // c3, the first player's
}

// Whole games, passes and all, come back move for move from what is copied.
void TestTranscript::roundTrip()
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        GamePosition end;
        const std::vector<Square> moves = randomGame(seed, end);
        const std::string text = TranscriptText(moves);
        // A pass leaves no mark in the text, so the length is two characters a move.
        QCOMPARE(text.size(), moves.size() * 2);
        const auto read = ReadGameText(text);
        QVERIFY2(std::holds_alternative<ReadGame>(read), qPrintable(refusalOf(text)));
        const ReadGame &game = std::get<ReadGame>(read);
        QCOMPARE(game.moves, moves);
        QCOMPARE(game.position, end);
        QVERIFY(game.over);
        QVERIFY(game.fromStart);
    }
}

void TestTranscript::positionRoundTrip()
{
    GamePosition end;
    std::vector<Square> moves = randomGame(7, end);
    // The game of seed 7 must have at least 21 moves, since resize() would fill up a shorter one
    // with default squares.
    moves.resize(21);
    GamePosition middle = StartPosition();
    for (const Square &move : moves)
        QVERIFY(PlayOn(middle, move));
    for (const GamePosition &position : {StartPosition(), middle, end}) {
        const std::string text = PositionText(position);
        QCOMPARE(text.size(), std::size_t{66});
        const auto read = ReadGameText(text);
        QVERIFY2(std::holds_alternative<ReadGame>(read), qPrintable(refusalOf(text)));
        QCOMPARE(std::get<ReadGame>(read).position, position);
        QVERIFY(!std::get<ReadGame>(read).fromStart);
    }
    // The start in the notation's own order: the first player's pieces on d5 and e4.
    QCOMPARE(PositionText(StartPosition()),
             std::string("---------------------------OX------XO--------------------------- X"));
}

void TestTranscript::damaged_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");

    GamePosition end;
    const std::string whole = TranscriptText(randomGame(3, end));
    QTest::newRow("occupied cell")
        << QByteArray("f5d6c3f5") << "Move 4, f5, is not a legal move for the second player there.";
    QTest::newRow("captures nothing")
        << QByteArray("f5a1") << "Move 2, a1, is not a legal move for the second player there.";
    // f4 would capture e4 for the second player, but the first has nothing to capture from there.
    QTest::newRow("first move") << QByteArray("f4")
                                << "Move 1, f4, is not a legal move for the first player there.";
    QTest::newRow("row off the board")
        << QByteArray("f5d9")
        << "Move 2, \"d9\", is not a cell: a cell is a letter a to h and a digit 1 to 8, as in f5.";
    QTest::newRow("column off the board")
        << QByteArray("i5")
        << "Move 1, \"i5\", is not a cell: a cell is a letter a to h and a digit 1 to 8, as in f5.";
    QTest::newRow("half a move")
        << QByteArray("f5d")
        << "Move 2, \"d\", is not a cell: a cell is a letter a to h and a digit 1 to 8, as in f5.";
    QTest::newRow("move numbers") << QByteArray("1. f5 d6")
                                  << "Move 1, \"1.\", is not a cell: a cell is a letter a to h "
                                     "and a digit 1 to 8, as in f5.";
    // A game of 60 moves has 120 characters, so the added a1 would be move 120 / 2 + 1 = 61.
    QTest::newRow("after the end")
        << QByteArray::fromStdString(whole + "a1")
        << QStringLiteral("Move %1, a1, comes after the end of the game: neither side can move.")
               .arg(whole.size() / 2 + 1);
    QTest::newRow("position, a cell too few")
        << QByteArray(63, '-')
        << "A position has 64 cells and then, if you like, the side to "
           "move; this has 63 characters.";
    // Cells are counted from 1: 30 dashes come before the 5, and the 33 after it keep the length
    // at 64.
    QTest::newRow("position, a foreign character")
        << QByteArray(30, '-') + "5" + QByteArray(33, '-')
        << "Cell 31 of the position, \"5\", is neither X, O nor -.";
    QTest::newRow("position, too long")
        << QByteArray(66, '-')
        << "A position has 64 cells and then, if you like, the side to "
           "move; this has 66 characters.";
    QTest::newRow("position, side to move") << QByteArray(64, '-') + "-"
                                            << "The side to move, \"-\", is neither X nor O.";
}

// A damaged text is refused with its first fault named.
void TestTranscript::damaged()
{
    QFETCH(QByteArray, text);
    QTEST(refusalOf(text.toStdString()), "reason");
}

QTEST_APPLESS_MAIN(TestTranscript)
#include "tst_transcript.moc"
