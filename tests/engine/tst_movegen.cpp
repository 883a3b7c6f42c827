// The engine's move generation: the published perft counts from the start
// position, and the game's own move rule (core/game.h) on positions from
// random games and on random boards, which reach shapes no game does.

#include "enginetest.h"

#include "engine/perft.h"

#include <QtTest>

#include <random>

using namespace zentavo;
using namespace zentavo::engine;
using namespace zentavo::test;

class TestMoveGen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void perftFromStart_data();
    void perftFromStart();
    void passesInPerft();
    void agreesWithCore_data();
    void agreesWithCore();
    void hostsStartPosition();
};

void TestMoveGen::perftFromStart_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<quint64>("leaves");
    const quint64 published[] = {4, 12, 56, 244, 1396, 8200, 55092, 390216, 3005288};
    for (int depth = 1; depth <= 9; ++depth)
        QTest::addRow("depth %d", depth) << depth << published[depth - 1];
}

void TestMoveGen::perftFromStart()
{
    QFETCH(int, depth);
    QFETCH(quint64, leaves);
    QCOMPARE(perft(startPosition(), depth), leaves);
}

void TestMoveGen::passesInPerft()
{
    // Depth 9 is the first where games end (a side wiped out after nine
    // moves) and passes come in: the two conventions part there.
    QCOMPARE(perft(startPosition(), 9, PassRule::PassIsMove), quint64{3005288});
    QCOMPARE(perft(startPosition(), 9, PassRule::PassIsFree), quint64{3005320});

    // The side to move has no move (the opponent holds only corners, which
    // nothing turns); the opponent has two.
    const Position blocked = positionFromRows({"......XO", "........", "........", "........",
                                               "........", "........", ".......X", ".......O"});
    QCOMPARE(legalMoves(blocked), quint64{0});
    QCOMPARE(std::popcount(legalMoves({blocked.theirs, blocked.mine})), 2);
    QCOMPARE(perft(blocked, 1, PassRule::PassIsMove), quint64{1});
    QCOMPARE(perft(blocked, 2, PassRule::PassIsMove), quint64{2});
    QCOMPARE(perft(blocked, 1, PassRule::PassIsFree), quint64{2});
}

void TestMoveGen::agreesWithCore_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("seed");
    // Positions of random games, from the opening to the end.
    for (quint64 seed = 1; seed <= 4; ++seed)
        QTest::addRow("random games, seed %llu", seed) << 0 << seed;
    // Random boards of every density: runs against every edge and corner.
    for (quint64 seed = 1; seed <= 4; ++seed)
        QTest::addRow("random boards, seed %llu", seed) << 1 << seed;
}

void TestMoveGen::agreesWithCore()
{
    QFETCH(int, kind);
    QFETCH(quint64, seed);
    std::mt19937_64 random(seed);

    std::vector<Position> positions;
    if (kind == 0) {
        for (int game = 0; game < 40; ++game) {
            Position position = startPosition();
            for (int passes = 0; passes < 2;) {
                positions.push_back(position);
                std::uint64_t moves = legalMoves(position);
                if (moves == 0) {
                    ++passes;
                    position = {position.theirs, position.mine};
                    continue;
                }
                passes = 0;
                std::uniform_int_distribution<int> pick(0, std::popcount(moves) - 1);
                for (int skip = pick(random); skip > 0; --skip)
                    moves &= moves - 1;
                position = play(position, std::countr_zero(moves));
            }
        }
    } else {
        std::uniform_int_distribution<int> cell(0, 99);
        for (int board = 0; board < 2000; ++board) {
            const int filled = board % 100;
            Position position;
            for (int square = 0; square < 64; ++square) {
                const int roll = cell(random);
                if (roll < filled)
                    (roll % 2 ? position.mine : position.theirs) |= std::uint64_t{1} << square;
            }
            positions.push_back(position);
        }
    }

    for (const Position &position : positions) {
        const Game before = gameOf(position);
        const std::uint64_t moves = legalMoves(position);
        for (int square = 0; square < 64; ++square) {
            Game after = before;
            const bool legal = after.TryMove(square % 8, square / 8);
            const bool engineLegal = moves & (std::uint64_t{1} << square);
            if (legal != engineLegal) {
                QFAIL(qPrintable(QStringLiteral("square %1 of %2: core %3, engine %4")
                                     .arg(square)
                                     .arg(QString::fromLatin1(picture(position)))
                                     .arg(legal)
                                     .arg(engineLegal)));
            }
            if (!legal)
                continue;
            // play() answers from the opponent's side.
            const Position next = play(position, square);
            const Position expected = positionOf(after);
            QCOMPARE(picture({next.theirs, next.mine}), picture(expected));
        }
    }
}

void TestMoveGen::hostsStartPosition()
{
    // The host moves first from SetupGame's board, the mirror image of the
    // usual start: the same tree.
    Game game;
    game.SetupGame(Role::Host);
    const Position host = positionOf(game);
    for (int depth = 1; depth <= 6; ++depth)
        QCOMPARE(perft(host, depth), perft(startPosition(), depth));
}

QTEST_APPLESS_MAIN(TestMoveGen)
#include "tst_movegen.moc"
