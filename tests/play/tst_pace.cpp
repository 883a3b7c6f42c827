// What tells a player from a flood: the peer's pace. The rule on its own,
// with a table of sequences a person plays beside hostile ones; then two real
// copies, the host playing by the rules as fast as a person can while the
// guest's notice stays open: the guest is never cut off, shows every notice,
// and each held-back notice comes as soon as the one before is answered.

#include "duel.h"

#include "play/peerpace.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <deque>
#include <functional>

using namespace zentavo;
using namespace zentavo::test;

namespace {

using namespace std::chrono_literals;

QByteArray aBoard()
{
    Game guest;
    guest.SetupGame(Role::Guest);
    guest.TryMove(2, 3);
    return QByteArray::fromStdString(MoveMessage(guest, 2, 3));
}

// One arrival: after `after` from the one before, these bytes; `answer`: this
// side had sent something the peer answers with them.
struct Arrival {
    std::chrono::milliseconds after;
    QByteArray bytes;
    bool answer = false;
};
using Arrivals = QList<Arrival>;

// `count` times `bytes`, `every` apart.
Arrivals repeated(int count, const QByteArray &bytes, std::chrono::milliseconds every,
                  bool answer = false)
{
    Arrivals all;
    for (int i = 0; i < count; ++i)
        all.append({i == 0 ? 0ms : every, bytes, answer});
    return all;
}

} // namespace

Q_DECLARE_METATYPE(Arrivals)

class TestPace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rule_data();
    void rule();

    void legitimatePlay_data();
    void legitimatePlay();
    void heldNoticeComesAtOnce();
};

void TestPace::rule_data()
{
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<bool>("flood");
    QTest::addColumn<bool>("hurried");

    const QByteArray board = aBoard();
    const QByteArray newGame("New");

    // A person: each message is a click, most a box answered as well.
    QTest::newRow("18 New Games, each confirmed") << repeated(18, newGame, 600ms) << false << false;
    QTest::newRow("60 New Games in a row, each confirmed")
        << repeated(60, newGame, 400ms) << false << false;
    Arrivals newAndMove;
    for (int i = 0; i < 9; ++i)
        newAndMove << Arrival{300ms, newGame} << Arrival{300ms, board};
    QTest::newRow("New Game and a move, nine times") << newAndMove << false << false;
    QTest::newRow("New Game, then Skip Turn")
        << Arrivals{{0ms, newGame}, {350ms, board}} << false << false;
    // A computer player answers each message at once, a whole game long.
    QTest::newRow("a game of answers at machine speed")
        << repeated(60, board, 1ms, true) << false << true;
    QTest::newRow("twelve boards in one piece")
        << Arrivals{{0ms, board.repeated(12)}} << false << true;

    // Not a person.
    QRandomGenerator rng(20261215);
    QByteArray noise(1 << 20, Qt::Uninitialized);
    for (char &c : noise)
        c = static_cast<char>(rng.bounded(256));
    QTest::newRow("3,000 boards in a burst")
        << Arrivals{{0ms, board.repeated(3000)}} << true << true;
    QTest::newRow("1,000 New in a burst")
        << Arrivals{{0ms, newGame.repeated(1000)}} << true << true;
    QTest::newRow("16 New in a burst") << Arrivals{{0ms, newGame.repeated(16)}} << true << true;
    QTest::newRow("a megabyte of noise, in pieces") << [&] {
        Arrivals pieces;
        for (qsizetype at = 0; at < noise.size(); at += 4096)
            pieces.append({1ms, noise.mid(at, 4096)});
        return pieces;
    }() << true << true;
    QTest::newRow("New five times a second, a minute long (just under)")
        << repeated(300, newGame, 200ms) << false << true;
    QTest::newRow("New seven times a second") << repeated(100, newGame, 143ms) << true << true;
    QTest::newRow("boards in a stream, 24 a second")
        << repeated(20, board.repeated(12), 500ms) << true << true;
}

void TestPace::rule()
{
    QFETCH(Arrivals, arrivals);
    QFETCH(bool, flood);
    QFETCH(bool, hurried);

    PeerPace pace;
    auto now = PeerPace::Clock::now();
    bool wasHurried = false;
    for (const Arrival &arrival : std::as_const(arrivals)) {
        now += arrival.after;
        if (arrival.answer)
            pace.answerDue();
        pace.arrived(arrival.bytes, now);
        wasHurried = wasHurried || pace.hurried(now);
    }
    QCOMPARE(pace.flooded(now), flood);
    QCOMPARE(wasHurried, hurried);
    // A storm is forgotten a while after it.
    QVERIFY(!pace.hurried(now + PeerPace::StormMemory));

    pace.reset();
    QVERIFY(!pace.flooded());
}

void TestPace::legitimatePlay_data()
{
    QTest::addColumn<QStringList>("actions"); // "New", "Move", "Skip"
    QTest::addColumn<int>("notices");

    QTest::newRow("18 New Games") << QStringList(18, QStringLiteral("New")) << 18;
    QStringList newAndMove;
    for (int i = 0; i < 9; ++i)
        newAndMove << QStringLiteral("New") << QStringLiteral("Move");
    QTest::newRow("New Game and a move, nine times") << newAndMove << 9;
    QTest::newRow("New Game, then Skip Turn") << QStringList{"New", "Skip"} << 2;
}

// The host plays by the rules at a quick person's pace (an action every
// 300 ms), all of it while the guest's first notice stays open. Once the
// guest answers, every notice comes, one after the other, and the two copies
// end in the same game, still connected.
void TestPace::legitimatePlay()
{
    QFETCH(QStringList, actions);
    QFETCH(int, notices);
    Duel d;
    QVERIFY(d.connect());
    d.boxes.take();

    std::deque<QString> toDo(actions.begin(), actions.end());
    QTimer host;
    connect(&host, &QTimer::timeout, this, [&] {
        if (toDo.empty())
            return;
        const QString action = toDo.front();
        toDo.pop_front();
        if (action == QStringLiteral("New"))
            d.host.Button5->click();
        else if (action == QStringLiteral("Skip"))
            d.host.Button4->click();
        else
            pressCell(d.host, *legalMove(d.host.game));
    });
    bool held = false;
    d.boxes.hook = [&](OpenBox &box) {
        if (box.dialog()->parentWidget() != &d.guest || held)
            return false;
        held = true;
        // Answered once the host has done everything.
        auto *answer = new QTimer(&d.guest);
        connect(answer, &QTimer::timeout, &d.guest, [answer, &toDo] {
            if (!toDo.empty())
                return;
            answer->deleteLater();
            QTimer::singleShot(300, [] { OpenBox::current()->accept(); });
        });
        answer->start(50);
        return true;
    };
    d.host.Button5->click(); // wait: the first action opens the guest's notice
    toDo.pop_front();
    host.start(300);

    const auto guestNotices = [&] {
        int count = 0;
        for (const ShownBox &box : std::as_const(d.boxes.shown))
            count += box.owner == &d.guest && box.kind == OpenBox::Kind::Notice;
        return count;
    };
    QVERIFY(QTest::qWaitFor([&] { return toDo.empty() && guestNotices() == notices; }, 20'000));
    QVERIFY(QTest::qWaitFor([&] { return mirrored(d.host.game, d.guest.game); }));
    QTest::qWait(200);
    QCOMPARE(guestNotices(), notices);
    QCOMPARE(d.host.ServerSocket1->ActiveConnections(), 1);
    QVERIFY(d.guest.ClientSocket1->Active());
    QVERIFY(mirrored(d.host.game, d.guest.game));
    QVERIFY(d.host.game.YourTurn != d.guest.game.YourTurn);
    for (const ShownBox &box : std::as_const(d.boxes.shown))
        QVERIFY2(box.kind != OpenBox::Kind::Error, qPrintable(box.text));
}

// The host starts a new game and then skips while the guest's notice is
// open. When the guest answers the notice (in the real nested loop of its
// modal box), the skip notice comes within 100 ms.
void TestPace::heldNoticeComesAtOnce()
{
    Duel d;
    QVERIFY(d.connect());
    d.boxes.take();

    QElapsedTimer answered;
    qint64 skipAfterMs = -1;
    d.boxes.hook = [&](OpenBox &box) {
        if (box.dialog()->parentWidget() != &d.guest)
            return false;
        if (box.text() == QStringLiteral("Enemy Skiped This Turn!")) {
            skipAfterMs = answered.elapsed();
            return false;
        }
        // The host skips while this notice is open; the guest reads on a while.
        QTimer::singleShot(400, &d.host, [&] { d.host.Button4->click(); });
        QTimer::singleShot(900, &d.guest, [&] {
            answered.start();
            OpenBox::current()->accept();
        });
        return true;
    };
    d.host.Button5->click();
    QVERIFY(QTest::qWaitFor([&] { return skipAfterMs >= 0; }, 5000));
    QVERIFY2(skipAfterMs < 100, qPrintable(QString::number(skipAfterMs)));
    QVERIFY(QTest::qWaitFor([&] { return d.guest.game.YourTurn; }));
}

QTEST_MAIN(TestPace)
#include "tst_pace.moc"
