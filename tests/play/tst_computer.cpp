// A game against the computer from the window, through the real path: the
// Join box offers the computer, the window's own socket components take one
// end of a loopback connection and the computer in this process the other,
// and every rule of play is the window's.

#include "duel.h"

#include "computer/computerguest.h"
#include "computer/computerhost.h"
#include "computer/offers.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTcpSocket>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zentavo;
using namespace zentavo::test;

namespace {

// The computer pauses 0.8 s before each answer; a loaded machine adds to it.
constexpr int AnswerLimitMs = 10'000;

const QStringList AllOffers = {
    QStringLiteral("Computer, level 1: you move first"),
    QStringLiteral("Computer, level 1: you move second"),
    QStringLiteral("Computer, level 2: you move first"),
    QStringLiteral("Computer, level 2: you move second"),
    QStringLiteral("Computer, level 3: you move first"),
    QStringLiteral("Computer, level 3: you move second"),
    QStringLiteral("Computer, level 4: you move first"),
    QStringLiteral("Computer, level 4: you move second"),
    QStringLiteral("Computer, level 5: you move first"),
    QStringLiteral("Computer, level 5: you move second"),
};

WindowOptions options()
{
    WindowOptions o;
    o.port = 0; // a game hosted here for someone else would never use 8888
    o.showSplash = false;
    return o;
}

bool noOneElseLetIn(const TForm1 &window)
{
    // Listening on loopback alone, and neither announced nor advertised.
    return window.ServerSocket1->ListeningAddress().isLoopback()
           && window.Panel3->toolTip().isEmpty();
}

// Waits for the player's turn, or for the game's end.
bool waitForTurnOrEnd(TForm1 &window)
{
    return QTest::qWaitFor([&] { return !window.game.GameStarted || window.game.YourTurn; },
                           AnswerLimitMs);
}

bool hasMove(const Game &game)
{
    return legalMove(game).has_value();
}

// The board as the computer holds it.
Game otherSide(Game game)
{
    Game other;
    DecodeBoard(other, MoveMessage(game, 0, 0));
    return other;
}

// A port on loopback where a join is never answered: its listening socket's
// queue is full, so the system drops further attempts unanswered, and the
// attempt waits as it would for a host behind a firewall that drops it.
class Unanswered {
public:
    Unanswered()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto *raw = reinterpret_cast<sockaddr *>(&address);
        if (m_fd < 0 || ::bind(m_fd, raw, length) != 0 || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, raw, &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler.connectToHost(QHostAddress::LocalHost, m_port); // fills the queue
        m_filler.waitForConnected(5000);
    }
    ~Unanswered() { ::close(m_fd); }
    Unanswered(const Unanswered &) = delete;
    Unanswered &operator=(const Unanswered &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }

private:
    int m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    quint16 m_port = 0;
    QTcpSocket m_filler;
};

} // namespace

class TestComputer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void joinBoxOffersTheComputer();
    void computerAfterAJoinUnderWay();
    void wholeGameMovingFirst();
    void movingSecond();
};

void TestComputer::joinBoxOffersTheComputer()
{
    RecordingSound sound;
    BoxScript boxes;
    TForm1 window(options());
    window.show();
    QStringList offered;
    QStringList shown;
    QString current;
    bool wholeWidth = false;
    boxes.hook = [&](OpenBox &box) {
        offered = box.offers();
        // The first Down opens the list on its first entry; nothing is cut.
        QTest::keyClick(box.dialog()->findChild<QLineEdit *>(), Qt::Key_Down);
        for (auto *list : box.dialog()->findChildren<QAbstractItemView *>()) {
            if (!list->isVisible())
                continue;
            for (int row = 0; row < list->model()->rowCount(); ++row)
                shown << list->model()->index(row, 0).data().toString();
            current = list->currentIndex().data().toString();
            wholeWidth = list->sizeHintForColumn(0) <= list->viewport()->width();
        }
        box.reject();
        return true;
    };
    window.Button2->click();
    for (const QString &entry : AllOffers)
        QVERIFY2(offered.contains(entry), qPrintable(entry));
    // Under a heading of their own, which is no entry to pick.
    QVERIFY(!offered.contains(ComputerHeading));
    QVERIFY(shown.contains(ComputerHeading));
    QCOMPARE(shown.value(shown.indexOf(ComputerHeading) + 1), AllOffers.first());
    QCOMPARE(current, shown.value(0) == ComputerHeading ? AllOffers.first() : shown.value(0));
    QVERIFY(wholeWidth);
    // Cancelled: nothing started.
    QVERIFY(!window.ServerSocket1->Active());
    QVERIFY(!window.ClientSocket1->Active());
    QVERIFY(window.findChildren<ComputerHost *>().isEmpty());
    QVERIFY(window.findChildren<ComputerGuest *>().isEmpty());
    QCOMPARE(window.Button2->text(), QStringLiteral("Join Server"));
}

// A join that has not been answered gives way to the computer picked in the
// box opened again: the window hosts it as after Create Server, with the
// buttons of a host, and the abandoned attempt is never heard of again.
void TestComputer::computerAfterAJoinUnderWay()
{
    const Unanswered nowhere;
    QVERIFY(nowhere.port() != 0);
    RecordingSound sound;
    BoxScript boxes;
    int inputs = 0;
    boxes.hook = [&](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Input)
            return false;
        if (inputs++ == 0)
            box.setInput(QStringLiteral("127.0.0.1:%1").arg(nowhere.port()));
        else
            box.pick(QStringLiteral("Computer, level 3: you move first"));
        box.accept();
        return true;
    };
    TForm1 window(options());
    window.show();
    window.Button2->click();
    QCOMPARE(window.Button2->text(), QStringLiteral("Disconnect"));
    QVERIFY(!window.ClientSocket1->Active());

    window.Button2->click(); // the box again, while the attempt waits
    QVERIFY(QTest::qWaitFor([&] { return window.game.GameStarted; }, AnswerLimitMs));
    QVERIFY(window.ServerSocket1->Active());
    QVERIFY(noOneElseLetIn(window));
    QCOMPARE(window.Button1->text(), QStringLiteral("Close Server"));
    QCOMPARE(window.Button2->text(), QStringLiteral("Join Server"));
    QCOMPARE(window.ClientSocket1->Socket(), nullptr);
    QVERIFY(window.game.YourTurn);
    // Nothing came of the abandoned attempt: no box but the two Join boxes.
    QTest::qWait(500);
    QCOMPARE(boxes.texts(),
             QStringList({QStringLiteral("Enter Host"), QStringLiteral("Enter Host")}));
}

// The player hosts on loopback and moves first; a whole game to its end, a
// new one, and Close Server, which sends the computer away.
void TestComputer::wholeGameMovingFirst()
{
    RecordingSound sound;
    BoxScript boxes;
    boxes.hook = [](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Input)
            return false;
        box.pick(QStringLiteral("Computer, level 1: you move first"));
        box.accept();
        return true;
    };
    TForm1 window(options());
    window.show();
    window.Button2->click();

    QVERIFY(QTest::qWaitFor([&] { return window.game.GameStarted; }, AnswerLimitMs));
    QVERIFY(window.ServerSocket1->Active());
    QVERIFY(noOneElseLetIn(window));
    QCOMPARE(window.Button1->text(), QStringLiteral("Close Server"));
    QCOMPARE(caption(window.Panel5), QStringLiteral("YourTurn"));

    // The game ends, however it goes: a full board, a side wiped out, or
    // neither side with a move left.
    for (int turn = 0; turn < 100 && window.game.GameStarted; ++turn) {
        QVERIFY(waitForTurnOrEnd(window));
        if (!window.game.GameStarted)
            break;
        if (const auto cell = legalMove(window.game)) {
            pressCell(window, *cell);
            QVERIFY(!window.game.YourTurn);
        } else {
            QVERIFY(hasMove(otherSide(window.game))); // else it would be over
            window.Button4->click();
        }
    }
    QVERIFY(!window.game.GameStarted);
    QVERIFY(window.game.GameOver());
    QCOMPARE(caption(window.Panel3), QStringLiteral("Game Stoped"));
    QCOMPARE(caption(window.Panel5), QStringLiteral("Turn"));
    const QStringList cues = sound.take();
    switch (window.game.GameResult()) {
    case Outcome::Win:
        QVERIFY(cues.contains(QStringLiteral("IFeelGood.wav async")));
        break;
    case Outcome::Loss:
        QVERIFY(cues.contains(QStringLiteral("holyshit.wav async")));
        break;
    case Outcome::Draw:
        break;
    }
    // Every box the computer opened was a skip notice; no error ever.
    for (const ShownBox &box : std::as_const(boxes.shown)) {
        if (box.kind != OpenBox::Kind::Input)
            QCOMPARE(box.text, QStringLiteral("Enemy Skiped This Turn!"));
    }

    // New Game: the computer plays again, answering the player's first move.
    window.Button5->click();
    QVERIFY(window.game.GameStarted);
    QCOMPARE(window.game.YourBlocks + window.game.EnemyBlocks, 4);
    pressCell(window, *legalMove(window.game));
    QVERIFY(QTest::qWaitFor([&] { return window.game.YourTurn; }, AnswerLimitMs));
    QCOMPARE(window.game.YourBlocks + window.game.EnemyBlocks, 6);

    window.Button1->click(); // Close Server
    QVERIFY(!window.ServerSocket1->Active());
    QVERIFY(QTest::qWaitFor([&] { return window.findChildren<ComputerGuest *>().isEmpty(); },
                            AnswerLimitMs));
}

// The computer hosts on loopback and moves first; Disconnect sends it away.
void TestComputer::movingSecond()
{
    RecordingSound sound;
    BoxScript boxes;
    boxes.hook = [](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Input)
            return false;
        box.pick(QStringLiteral("Computer, level 2: you move second"));
        box.accept();
        return true;
    };
    TForm1 window(options());
    window.show();
    window.Button2->click();
    QCOMPARE(window.Button2->text(), QStringLiteral("Disconnect"));
    QVERIFY(QTest::qWaitFor([&] { return window.ClientSocket1->Active(); }, AnswerLimitMs));
    QVERIFY(!window.ServerSocket1->Active());
    QCOMPARE(caption(window.Panel5), QStringLiteral("EnemyTurn"));

    // The computer's opening, then its answer to the player's move.
    QVERIFY(QTest::qWaitFor([&] { return window.game.YourTurn; }, AnswerLimitMs));
    QCOMPARE(window.game.YourBlocks, 1);
    QCOMPARE(window.game.EnemyBlocks, 4);
    QCOMPARE(caption(window.Panel5), QStringLiteral("YourTurn"));
    pressCell(window, *legalMove(window.game));
    QVERIFY(QTest::qWaitFor([&] { return window.game.YourTurn; }, AnswerLimitMs));
    QCOMPARE(window.game.YourBlocks + window.game.EnemyBlocks, 7);

    window.Button2->click(); // Disconnect
    QVERIFY(!window.ClientSocket1->Active());
    QVERIFY(QTest::qWaitFor([&] { return window.findChildren<ComputerHost *>().isEmpty(); },
                            AnswerLimitMs));
    QCOMPARE(boxes.shown.size(), 1); // the Join box alone
}

QTEST_MAIN(TestComputer)
#include "tst_computer.moc"
