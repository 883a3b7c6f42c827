/*
 * Checks that MessageFramer cuts a byte stream back into whole messages, wherever the deliveries
 * happen to break it. Table rows go through frame(), which alternates Feed() and Take() until a
 * delivery is used up, and results are compared as joined() text. Bytes of an unfinished message
 * stay in the framer between deliveries, so steps that share one framer depend on what the earlier
 * step left in it. Two tests drive the framer directly, to watch what it holds and what Count()
 * reports.
 */
#include "core/framer.h"
#include "core/wire.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace zentavo;

namespace {

// 64 board digits, column by column, then the column and row of the move: 24 + 8 + 8 + 24 + 2 = 66
// bytes. The length has to stay exact, since a board message has no terminator and is ended by its
// length.
const std::string Move = std::string(24, '0') + "00021000" + "00222000" + std::string(24, '0')
                         + "42";
const std::string Skip = std::string(64, '0') + "SS";
const std::string New = "New";

// Offers each delivery in turn, as a socket's read events would, and
// collects every message the framer hands on.
std::vector<std::string> frame(const std::vector<std::string> &deliveries,
                               MessageFramer *framer = nullptr)
{
    MessageFramer local;
    MessageFramer &f = framer ? *framer : local;
    std::vector<std::string> messages;
    for (const std::string &delivery : deliveries) {
        std::string_view rest = delivery;
        // The body runs before the test, so an empty delivery still reaches Feed() once.
        do {
            // Feed() returns how many bytes it took and stops once a message is complete. The
            // inner loop has to empty the framer before the next call: with a message waiting
            // Feed() takes nothing, and this loop would not end.
            rest.remove_prefix(f.Feed(rest));
            while (auto message = f.Take())
                messages.push_back(*message);
        } while (!rest.empty());
    }
    return messages;
}

using Messages = std::vector<std::string>;

// Messages joined by '|', so that a failed comparison prints both sides.
QByteArray joined(const Messages &messages)
{
    QByteArray all;
    // The mark also follows the last message, so an empty list and a list holding one empty
    // message print differently.
    for (const std::string &m : messages)
        all += QByteArray::fromStdString(m) + '|';
    return all;
}

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, after the alias it
// names.
Q_DECLARE_METATYPE(Messages)

class TestFramer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everySplitPoint_data();
    void everySplitPoint();
    void deliveries_data();
    void deliveries();
    void oneByteAtATime();
    void floodStaysBounded();
    void counts_data();
    void counts();
};

void TestFramer::everySplitPoint_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("move") << QByteArray::fromStdString(Move);
    QTest::newRow("skip") << QByteArray::fromStdString(Skip);
    QTest::newRow("new") << QByteArray::fromStdString(New);
}

void TestFramer::everySplitPoint()
{
    QFETCH(QByteArray, message);
    const std::string whole = message.toStdString();
    // Both ends are included: the first and the last cut make one of the two deliveries empty. A
    // 66-byte message gives 67 cuts, each tried on a new framer.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        const auto got = frame({whole.substr(0, cut), whole.substr(cut)});
        QCOMPARE(joined(got), joined(Messages{whole}));
        // The same with a second message coalesced onto the tail.
        const auto two = frame({whole.substr(0, cut), whole.substr(cut) + Move});
        QCOMPARE(joined(two), joined(Messages{whole, Move}));
    }
}

void TestFramer::deliveries_data()
{
    QTest::addColumn<Messages>("in");
    QTest::addColumn<Messages>("out");

    QTest::newRow("move then New in one read") << Messages{Move + New} << Messages{Move, New};
    QTest::newRow("New then a board in one read") << Messages{New + Skip} << Messages{New, Skip};
    QTest::newRow("three kinds coalesced")
        << Messages{Skip + New + Move + New} << Messages{Skip, New, Move, New};
    // 65 of the 66 bytes.
    QTest::newRow("incomplete board waits") << Messages{Move.substr(0, 65)} << Messages{};
    QTest::newRow("incomplete New waits") << Messages{"Ne"} << Messages{};
    // Text that can be neither message is handed on at once, with the rest of
    // that delivery dropped; the stream goes on after it.
    QTest::newRow("garbage drops its delivery")
        << Messages{"xyz" + Move, Skip} << Messages{"x", Skip};
    // 'n' can start neither kind, so that byte alone is handed on and "ew" is dropped.
    QTest::newRow("wrong case New") << Messages{"new"} << Messages{"n"};
    // "Ne" could still become New, so the mismatch shows at the third byte and the three go out
    // together. The move is a delivery of its own and survives.
    QTest::newRow("New with a wrong third letter")
        << Messages{"Nex", Move} << Messages{"Nex", Move};
    // 10 + 1 + 55 = 66. Once a digit has opened a board, its length alone ends it, so New is still
    // found behind the bad byte; decoding is what rejects the '?'.
    QTest::newRow("board with a bad byte is still 66 bytes")
        << Messages{std::string(10, '0') + "?" + std::string(55, '0') + New}
        << Messages{std::string(10, '0') + "?" + std::string(55, '0'), New};
    QTest::newRow("empty delivery") << Messages{""} << Messages{};
}

void TestFramer::deliveries()
{
    QFETCH(Messages, in);
    QFETCH(Messages, out);
    QCOMPARE(joined(frame(in)), joined(out));
}

void TestFramer::oneByteAtATime()
{
    const std::string stream = Move + New + Skip;
    Messages bytes;
    for (char c : stream)
        bytes.emplace_back(1, c);
    QCOMPARE(joined(frame(bytes)), joined((Messages{Move, New, Skip})));
}

void TestFramer::floodStaysBounded()
{
    // A megabyte of digits is a stream of malformed-or-not boards, never a
    // growing buffer; the framer takes nothing more while a message waits.
    MessageFramer framer;
    const std::string flood(1 << 20, '7');
    QCOMPARE(framer.Feed(flood), BoardMessageLength);
    QVERIFY(framer.HasMessage());
    QCOMPARE(framer.Feed(flood), std::size_t{0});
    QCOMPARE(framer.Take()->size(), BoardMessageLength);

    // The Take() above left the framer empty, so the sum starts from zero: 1048576 = 15887 * 66 +
    // 34, which makes 15887 messages with 34 bytes held back.
    const auto messages = frame({flood}, &framer);
    QCOMPARE(messages.size(), flood.size() / BoardMessageLength);
    QCOMPARE(framer.pending(), flood.size() % BoardMessageLength);

    framer.Reset();
    QCOMPARE(framer.pending(), std::size_t{0});
    QVERIFY(!framer.HasMessage());
}

void TestFramer::counts_data()
{
    QTest::addColumn<QByteArray>("held"); // offered before, held by the framer
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("count");

    const QByteArray move = QByteArray::fromStdString(Move);
    QTest::newRow("nothing") << QByteArray() << QByteArray() << 9 << 0;
    QTest::newRow("three kinds") << QByteArray() << move + "New" + move << 9 << 3;
    QTest::newRow("an unfinished one does not count") << QByteArray() << move + "Ne" << 9 << 1;
    QTest::newRow("up to the limit") << QByteArray() << QByteArray("New").repeated(40) << 17 << 17;
    QTest::newRow("garbage is one, with the rest of its bytes")
        << QByteArray() << "xyz" + move << 9 << 1;
    // 30 bytes are held and the first 36 offered complete the move; New is the second message.
    QTest::newRow("finishing what is held") << move.left(30) << move.mid(30) + "New" << 9 << 2;
}

void TestFramer::counts()
{
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    QFETCH(int, count);

    MessageFramer framer;
    // What is held must be empty or an unfinished message, so that Feed() takes it whole and
    // nothing waits; otherwise the closing checks could not tell what Count() did.
    QCOMPARE(framer.Feed(held.toStdString()), std::size_t(held.size()));
    QCOMPARE(framer.Count(bytes.toStdString(), std::size_t(limit)), std::size_t(count));
    // Counting changed nothing.
    QCOMPARE(framer.pending(), std::size_t(held.size()));
    QVERIFY(!framer.HasMessage());
}

QTEST_APPLESS_MAIN(TestFramer)
#include "tst_framer.moc"
