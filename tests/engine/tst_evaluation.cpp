// The evaluation: its patterns read alike from every side of the board, its
// built-in weights know who is winning, and the weights' file is read back as
// written and refused whole when damaged.

#include "enginetest.h"

#include "engine/evaluation.h"
#include "engine/patterns.h"
#include "engine/perft.h"
#include "engine/search.h"
#include "engine/weights.h"

#include <QtTest>

#include <random>

using namespace zentavo;
using namespace zentavo::engine;
using namespace zentavo::test;

namespace {

// Positions from games of random moves, every few moves of each game.
std::vector<Position> randomPositions(int games, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<Position> positions;
    for (int g = 0; g < games; ++g) {
        Position position = startPosition();
        for (int ply = 0; ply < 60; ++ply) {
            std::uint64_t moves = legalMoves(position);
            if (moves == 0) {
                position = {position.theirs, position.mine};
                if (legalMoves(position) == 0)
                    break;
                continue;
            }
            for (auto skip = random() % static_cast<unsigned>(std::popcount(moves)); skip; --skip)
                moves &= moves - 1;
            position = play(position, std::countr_zero(moves));
            if (ply % 3 == 0)
                positions.push_back(position);
        }
    }
    return positions;
}

std::vector<std::uint8_t> fileOf(std::initializer_list<int> bytes)
{
    std::vector<std::uint8_t> file;
    for (const int b : bytes)
        file.push_back(static_cast<std::uint8_t>(b));
    return file;
}

} // namespace

class TestEvaluation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void patternsCoverTheirPlaces();
    void symmetricBoardsScoreAlike();
    void knowsWhoIsWinning();
    void weightsFileRoundTrip();
    void damagedWeightsFileRefused_data();
    void damagedWeightsFileRefused();
};

void TestEvaluation::patternsCoverTheirPlaces()
{
    // Every place reads a number of its own kind, and all squares of the
    // board lie in some pattern.
    for (const Position &p : randomPositions(20, 3)) {
        const auto indices = patterns::indices(p.mine, p.theirs);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const auto kind = static_cast<std::size_t>(patterns::PlaceKinds[i]);
            QVERIFY(indices[i] >= static_cast<std::uint32_t>(patterns::Offsets[kind]));
            QVERIFY(indices[i] < static_cast<std::uint32_t>(patterns::Offsets[kind + 1]));
        }
    }
    // A full board of the mover's reads the top number of every place.
    const auto full = patterns::indices(~std::uint64_t{0}, 0);
    for (std::size_t i = 0; i < full.size(); ++i) {
        const auto kind = static_cast<std::size_t>(patterns::PlaceKinds[i]);
        const int ones = (patterns::power3(patterns::Squares[kind]) - 1) / 2;
        QCOMPARE(static_cast<int>(full[i]), patterns::Offsets[kind] + ones);
    }
}

void TestEvaluation::symmetricBoardsScoreAlike()
{
    // Turning or mirroring the board changes nothing of what it is worth: a
    // pattern read at the wrong place, or a weight the file lost for one
    // reading of a pattern, shows here.
    using namespace patterns;
    int nonZero = 0;
    for (const Position &p : randomPositions(60, 7)) {
        const int score = evaluate(p.mine, p.theirs);
        nonZero += score != 0;
        const auto image = [&](auto f) { return evaluate(f(p.mine), f(p.theirs)); };
        QCOMPARE(image([](Bits b) { return mirrored(b); }), score);
        QCOMPARE(image([](Bits b) { return flipped(b); }), score);
        QCOMPARE(image([](Bits b) { return transposed(b); }), score);
        QCOMPARE(image([](Bits b) { return flipped(mirrored(b)); }), score);
        QCOMPARE(image([](Bits b) { return transposed(flipped(b)); }), score);
        QCOMPARE(image([](Bits b) { return transposed(mirrored(b)); }), score);
        QCOMPARE(image([](Bits b) { return transposed(flipped(mirrored(b))); }), score);
    }
    QVERIFY(nonZero > 0);
}

void TestEvaluation::knowsWhoIsWinning()
{
    // Near the end, the estimate's sign agrees with the exact result in most
    // positions of random games (the fitted weights: 85 %): weights that were
    // lost (40 %), or read for the wrong side, fall far short of that.
    Search search;
    int decided = 0;
    int agree = 0;
    for (const Position &p : randomPositions(150, 11)) {
        const int empties = 64 - std::popcount(p.mine | p.theirs);
        if (empties < 8 || empties > 12 || legalMoves(p) == 0)
            continue;
        const int exact = search.solve(p.mine, p.theirs).score;
        if (std::abs(exact) < 4 * DiscScale)
            continue;
        ++decided;
        agree += (evaluate(p.mine, p.theirs) > 0) == (exact > 0);
    }
    QVERIFY2(decided >= 100, qPrintable(QString::number(decided)));
    QVERIFY2(agree * 100 >= decided * 75,
             qPrintable(QStringLiteral("%1 of %2").arg(agree).arg(decided)));
}

void TestEvaluation::weightsFileRoundTrip()
{
    std::mt19937_64 random(5);
    std::vector<std::int16_t> weights(3 * 1000);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Runs of zeros, with values of every size between them.
        if (random() % 3 != 0)
            weights[i] = static_cast<std::int16_t>(static_cast<int>(random() % 64001) - 32000);
    }
    std::fill(weights.begin() + 100, weights.begin() + 700, 0);
    weights.back() = 0;
    const auto file = encodeWeights(weights, 3, 1000);
    QVERIFY(file.size() < weights.size() * 3);
    QCOMPARE(decodeWeights(file, 3, 1000), weights);
}

void TestEvaluation::damagedWeightsFileRefused_data()
{
    QTest::addColumn<std::vector<std::uint8_t>>("file");
    // Two sets of two weights: 5, -1, and the second the same as the first.
    const auto good = fileOf({'Z', 'T', 'W', '1', 2, 0, 0, 0, 2, 0, 0, 0, 10, 1, 0, 2});
    QCOMPARE(decodeWeights(good, 2, 2), (std::vector<std::int16_t>{5, -1, 5, -1}));
    QTest::newRow("empty") << std::vector<std::uint8_t>{};
    QTest::newRow("another kind of file")
        << fileOf({'Z', 'T', 'W', '2', 2, 0, 0, 0, 2, 0, 0, 0, 10, 1, 0, 2});
    QTest::newRow("other sizes") << fileOf(
        {'Z', 'T', 'W', '1', 1, 0, 0, 0, 4, 0, 0, 0, 10, 1, 0, 2});
    QTest::newRow("too few weights")
        << fileOf({'Z', 'T', 'W', '1', 2, 0, 0, 0, 2, 0, 0, 0, 10, 1, 0, 1});
    QTest::newRow("too many weights")
        << fileOf({'Z', 'T', 'W', '1', 2, 0, 0, 0, 2, 0, 0, 0, 10, 1, 0, 2, 4});
    QTest::newRow("a run of zeros past the end") << fileOf(
        {'Z', 'T', 'W', '1', 2, 0, 0, 0, 2, 0, 0, 0, 10, 1, 0, 0x80, 0x80, 0x80, 0x80, 0x08});
    QTest::newRow("cut inside a number")
        << fileOf({'Z', 'T', 'W', '1', 2, 0, 0, 0, 2, 0, 0, 0, 10, 1, 0, 0x82});
    QTest::newRow("a weight out of range")
        << fileOf({'Z', 'T', 'W', '1', 2, 0, 0, 0, 2, 0, 0, 0, 0x80, 0x80, 0x04, 1, 0, 2});
    // 32000, then 1000 more in the second set.
    QTest::newRow("a later set out of range") << fileOf(
        {'Z', 'T', 'W', '1', 2, 0, 0, 0, 2, 0, 0, 0, 0x80, 0xf4, 0x03, 0, 1, 0xd0, 0x0f, 0, 1});
}

void TestEvaluation::damagedWeightsFileRefused()
{
    QFETCH(std::vector<std::uint8_t>, file);
    QVERIFY(decodeWeights(file, 2, 2).empty());
}

QTEST_APPLESS_MAIN(TestEvaluation)
#include "tst_evaluation.moc"
