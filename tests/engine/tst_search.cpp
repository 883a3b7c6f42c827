// The engine's search: its midgame scores at fixed depths against a plain
// negamax over the same evaluation, its node-count signature, exact endgame
// scores against a plain minimax over the game's own move rule, the time
// budget, and every level's choice.

#include "enginetest.h"

#include "engine/evaluation.h"
#include "engine/levels.h"
#include "engine/perft.h"
#include "engine/search.h"
#include "engine/signature.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <bit>
#include <random>

using namespace zentavo;
using namespace zentavo::engine;
using namespace zentavo::test;

namespace {

Game swapped(const Game &game)
{
    Game other = game;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            const auto code = game.cell(x, y);
            other.setCell(x, y, code == Mine ? Theirs : code == Theirs ? Mine : code);
        }
    }
    return other;
}

// The final margin for the local player with perfect play on both sides:
// alpha-beta over core's TryMove and nothing of the engine's. The empty
// squares of a finished game go to the winner.
int minimax(const Game &game, int alpha, int beta, bool passed)
{
    bool moved = false;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            Game child = game;
            if (!child.TryMove(x, y))
                continue;
            moved = true;
            const int score = -minimax(swapped(child), -beta, -alpha, false);
            if (score > alpha) {
                alpha = score;
                if (alpha >= beta)
                    return alpha;
            }
        }
    }
    if (moved)
        return alpha;
    if (!passed)
        return -minimax(swapped(game), -beta, -alpha, true);
    Game counted = game;
    counted.CountBlocks();
    const int margin = counted.YourBlocks - counted.EnemyBlocks;
    const int empty = 64 - counted.YourBlocks - counted.EnemyBlocks;
    return margin > 0 ? margin + empty : margin < 0 ? margin - empty : 0;
}

// The score of `position` at `depth` by plain negamax over the engine's
// evaluation: no window, no table, no order. A pass keeps the depth, and a
// finished game scores its final margin, as the search does.
int negamax(const Position &position, int depth, bool passed)
{
    if (depth <= 0)
        return evaluate(position.mine, position.theirs);
    std::uint64_t moves = legalMoves(position);
    if (moves == 0) {
        if (passed) {
            const int mine = std::popcount(position.mine);
            const int theirs = std::popcount(position.theirs);
            const int empty = 64 - mine - theirs;
            const int margin = mine > theirs   ? mine - theirs + empty
                               : mine < theirs ? mine - theirs - empty
                                               : 0;
            return margin * DiscScale;
        }
        return -negamax({position.theirs, position.mine}, depth, true);
    }
    int best = -1000000;
    for (; moves; moves &= moves - 1)
        best = std::max(best, -negamax(play(position, std::countr_zero(moves)), depth - 1, false));
    return best;
}

// The position after `plies` random legal moves from the start.
Position randomPosition(std::uint64_t seed, int plies)
{
    std::mt19937_64 random(seed);
    Position position = startPosition();
    for (int ply = 0; ply < plies; ++ply) {
        std::uint64_t moves = legalMoves(position);
        if (moves == 0) {
            position = {position.theirs, position.mine};
            moves = legalMoves(position);
            if (moves == 0)
                break;
        }
        for (auto skip = random() % static_cast<unsigned>(std::popcount(moves)); skip > 0; --skip)
            moves &= moves - 1;
        position = play(position, std::countr_zero(moves));
    }
    return position;
}

// The signature this search has; see engine/signature.h. A change to the
// search that changes it says so here, with the reason in its commit.
// 15,821,483: the midgame orders its moves from depth 4 on by the evaluation
// after each, from 8 by a search of one move, from 14 of two; the solver,
// from 18 empty squares, solves selectively first and orders its moves by
// midgame searches (the two solves of 19 and 20 empty squares take it there).
constexpr std::uint64_t SearchSignature = 15821483;

} // namespace

class TestSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixedDepthMatchesNegamax_data();
    void fixedDepthMatchesNegamax();
    void signatureIsUnchanged();
    void solvesEndgames_data();
    void solvesEndgames();
    void solvesExactly_data();
    void solvesExactly();
    void passAndGameOver();
    void budgetStopsTheSolver();
    void everyLevelPlaysLegalMoves_data();
    void everyLevelPlaysLegalMoves();
    void levelsAreRepeatable();
    void evaluationIsBounded();
};

void TestSearch::fixedDepthMatchesNegamax_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("plies");
    // From the opening to a few moves before the end, where passes and
    // finished games come within the depth.
    const int plies[] = {2, 7, 12, 17, 22, 27, 32, 37, 42, 46, 50, 53, 55, 57};
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        for (const int n : plies)
            QTest::addRow("seed %llu, %d plies", static_cast<unsigned long long>(seed), n)
                << quint64{seed * 7919 + static_cast<quint64>(n)} << n;
    }
}

void TestSearch::fixedDepthMatchesNegamax()
{
    QFETCH(quint64, seed);
    QFETCH(int, plies);
    const Position position = randomPosition(seed, plies);
    if (legalMoves(position) == 0)
        QSKIP("the game ended within the random moves");
    // One search over all depths, as a game uses it: what the table keeps
    // from one search must not change the next one's scores.
    Search search;
    for (int depth = 1; depth <= 4; ++depth) {
        const int expected = negamax(position, depth, false);
        SearchLimits limits;
        limits.depth = depth;
        const SearchResult result = search.run(position.mine, position.theirs, limits);
        QCOMPARE(result.depth,
                 std::min(depth, 65 - std::popcount(position.mine | position.theirs)));
        QCOMPARE(result.score, expected);
        // The move it names has that score.
        QCOMPARE(-negamax(play(position, result.move), depth - 1, false), expected);
        // And each move's own score at that depth.
        for (const MoveScore &scored : search.scoreMoves(position.mine, position.theirs, depth, 0))
            QCOMPARE(scored.score, -negamax(play(position, scored.move), depth - 1, false));
    }
}

void TestSearch::signatureIsUnchanged()
{
    QCOMPARE(searchSignature(), SearchSignature);
}

void TestSearch::solvesEndgames_data()
{
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<int>("score");
    // Positions of random games, 12 and 13 empty squares, X to move, with
    // their exact final margins.
    QTest::newRow("12 empty, +38") << QByteArrayList{"..OOO.OX", "...OOOOX", "....OOOX", "O.XXOOXX",
                                                     "OOXOOOXX", "OOOXXOXX", ".OXXXXXX", "OOOOOOOO"}
                                   << 38;
    QTest::newRow("13 empty, +16") << QByteArrayList{".O.OOOO.", "..OOOOOO", "..XXXXOO", "OXOOOOOO",
                                                     "XXXXXOX.", ".OOXXXX.", ".OOXXOOX", "..OOOOOO"}
                                   << 16;
    QTest::newRow("13 empty, +32") << QByteArrayList{"X.XXX...", "OOOXX...", "XOXXXX..", "XXOOXXO.",
                                                     "XOXOOXXO", "XXXXXXXX", "XOOOOOO.", ".OOOOOX."}
                                   << 32;
}

void TestSearch::solvesEndgames()
{
    QFETCH(QByteArrayList, rows);
    QFETCH(int, score);
    const Position position = positionFromRows(rows);
    const Game game = gameOf(position);
    QCOMPARE(minimax(game, -64, 64, false), score);

    Search search;
    const SearchResult solved = search.solve(position.mine, position.theirs);
    QVERIFY(solved.exact);
    QCOMPARE(solved.score, score * DiscScale);
    // The move it names reaches that score.
    QVERIFY(legalMoves(position) & (std::uint64_t{1} << solved.move));
    // (A window just round the score suffices for that proof.)
    const Position next = play(position, solved.move);
    QCOMPARE(-minimax(gameOf(next), -score - 1, -score + 1, false), score);

    // The strongest level plays a best move too, within its time.
    const SearchResult timed = search.run(position.mine, position.theirs,
                                          levelSettings(MaxLevel).limits());
    QVERIFY(timed.exact);
    QCOMPARE(timed.score, score * DiscScale);
    QCOMPARE(-minimax(gameOf(play(position, timed.move)), -score - 1, -score + 1, false), score);
}

void TestSearch::solvesExactly_data()
{
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<int>("score");
    // Positions of random games, X to move, with their exact final margins
    // (found by this solver and by the one before it, which agree), among
    // them a side with few discs that takes every disc of the other.
    QTest::newRow("14 empty, +32") << QByteArrayList{"OOO.X...", ".OOOXX..", "OOOXX.OO", "XOOXXOOO",
                                                     ".OOOXXOX", "OOOOOXO.", ".XOO.OXX", "X.OOO.XX"}
                                   << 32;
    QTest::newRow("14 empty, +16") << QByteArrayList{"...OOOOO", ".X..OOXX", ".XXOXXOO", ".XOXOX.O",
                                                     "OOOXOXOO", "OOOOOOOO", ".OOOOOOO", ".XXX..X."}
                                   << 16;
    QTest::newRow("16 empty, +14") << QByteArrayList{"XXXXXXOO", "XXXXXXOO", "XXXXXOXO", "XXXXXXXO",
                                                     "..OOXXXO", "....OXXO", "...OO.OX", "....O.O."}
                                   << 14;
    QTest::newRow("16 empty, -4") << QByteArrayList{".O.OO.X.", ".O..OXO.", "XXXXXOO.", "XXXXOOO.",
                                                    "XXXOXOO.", "X.OOOXOX", ".X.XOOO.", "O.XXXXOX"}
                                  << -4;
    QTest::newRow("18 empty, -38") << QByteArrayList{"....XOX.", "X..XOXX.", "OOOOO.X.", ".OXXXOXX",
                                                     "XXOXXOXO", "OXXOXXO.", "..XXXO..", ".O.XXOOO"}
                                   << -38;
    QTest::newRow("20 empty, +4") << QByteArrayList{"..X.OOOX", "..XOOOXX", "..XOOXXX", "XXXOXO.X",
                                                    ".XOOXXXX", "OXOOOX..", ".X.O.OOO", "...XO..."}
                                  << 4;
    QTest::newRow("16 empty, a wipe-out +64")
        << QByteArrayList{"..O.O.O.", "O.O.O.O.", ".OOOOOOO", "OOOOOOOO",
                          "..OXXOXO", ".OOOOOOO", ".OO.OX.O", "XXXXXXXX"}
        << 64;
}

void TestSearch::solvesExactly()
{
    QFETCH(QByteArrayList, rows);
    QFETCH(int, score);
    const Position position = positionFromRows(rows);
    Search search;
    const SearchResult solved = search.solve(position.mine, position.theirs);
    QVERIFY(solved.exact);
    QCOMPARE(solved.score, score * DiscScale);
    // The move it names reaches that score.
    QVERIFY(legalMoves(position) & (std::uint64_t{1} << solved.move));
    const Position next = play(position, solved.move);
    Search other;
    QCOMPARE(-other.solve(next.mine, next.theirs).score, score * DiscScale);
}

void TestSearch::passAndGameOver()
{
    Search search;
    // No move for the side to move, two for the opponent: nothing to play,
    // and the score is the opponent's turned round.
    const Position blocked = positionFromRows({"......XO", "........", "........", "........",
                                               "........", "........", ".......X", ".......O"});
    const SearchResult pass = search.solve(blocked.mine, blocked.theirs);
    QCOMPARE(pass.move, -1);
    QCOMPARE(pass.score, minimax(gameOf(blocked), -64, 64, false) * DiscScale);
    QCOMPARE(search.run(blocked.mine, blocked.theirs, {}).move, -1);
    Engine engine(MaxLevel);
    QCOMPARE(engine.chooseMove(blocked), std::nullopt);

    // A wiped-out side: the game is over, the empty squares go to the winner.
    const Position over = positionFromRows({"XX", "XX"});
    QCOMPARE(search.solve(over.mine, over.theirs).score, 64 * DiscScale);
}

void TestSearch::budgetStopsTheSolver()
{
    // Position 44 of the public endgame suite (23 empty squares, White to
    // move, -14): solving it takes seconds. With a budget of 50 ms the search
    // must still answer at once with a legal move.
    const Position position = positionFromRows({"..O.X.O.", "..O.XO.O", ".OOXXXOO", "OOOOXXXO",
                                                "OOOOXX..", "XXOOXO..", "..XXXX..", "...XXX.."});
    const Position white{position.theirs, position.mine};
    Search search;
    SearchLimits limits;
    limits.exactFrom = 30;
    limits.budget = std::chrono::milliseconds{50};
    QElapsedTimer timer;
    timer.start();
    const SearchResult result = search.run(white.mine, white.theirs, limits);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(legalMoves(white) & (std::uint64_t{1} << result.move));
    QVERIFY(!result.exact);
}

void TestSearch::everyLevelPlaysLegalMoves_data()
{
    QTest::addColumn<int>("level");
    for (int level = MinLevel; level < MaxLevel; ++level)
        QTest::addRow("level %d", level) << level;
}

void TestSearch::everyLevelPlaysLegalMoves()
{
    QFETCH(int, level);
    // A whole game of the level against itself: every choice legal, a pass
    // only when there is no move.
    Engine engine(level, 7);
    QCOMPARE(engine.level(), level);
    Position position = startPosition();
    int passes = 0;
    while (passes < 2) {
        const auto move = engine.chooseMove(position);
        if (!move) {
            QCOMPARE(legalMoves(position), quint64{0});
            ++passes;
            position = {position.theirs, position.mine};
            continue;
        }
        passes = 0;
        QVERIFY(legalMoves(position) & (std::uint64_t{1} << *move));
        position = play(position, *move);
    }
    QCOMPARE(legalMoves(position) | legalMoves({position.theirs, position.mine}), quint64{0});
}

void TestSearch::levelsAreRepeatable()
{
    QCOMPARE(Engine(0).level(), MinLevel);
    QCOMPARE(Engine(9).level(), MaxLevel);

    // The chance in the lower levels comes from the seed alone.
    const auto gameOfLevel = [](int level, std::uint64_t seed) {
        Engine engine(level, seed);
        Position position = startPosition();
        QList<int> moves;
        for (int i = 0; i < 20; ++i) {
            const auto move = engine.chooseMove(position);
            if (!move)
                break;
            moves.append(*move);
            position = play(position, *move);
        }
        return moves;
    };
    QCOMPARE(gameOfLevel(1, 3), gameOfLevel(1, 3));
    QCOMPARE(gameOfLevel(2, 5), gameOfLevel(2, 5));
    // Level 1 is not one fixed line whatever its seed.
    QSet<QList<int>> lines;
    for (std::uint64_t seed = 1; seed <= 6; ++seed)
        lines.insert(gameOfLevel(1, seed));
    QVERIFY(lines.size() > 1);
}

void TestSearch::evaluationIsBounded()
{
    // An estimate never passes for a proven result.
    std::mt19937_64 random(11);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t a = random();
        const std::uint64_t b = random() & ~a;
        const int score = evaluate(a, b);
        QVERIFY(score > -60 * DiscScale && score < 60 * DiscScale);
    }
}

QTEST_APPLESS_MAIN(TestSearch)
#include "tst_search.moc"
