// A game against the computer from the window, through the real path: the
// Join box offers the computer, the window's own socket components take one
// end of a loopback connection and the computer in this process the other,
// and every rule of play is the window's.

#include "duel.h"

#include "computer/computerguest.h"
#include "computer/computerhost.h"

#include <QtTest>

using namespace zentavo;
using namespace zentavo::test;

namespace {

// The computer pauses 400 ms before each answer; a loaded machine adds to it.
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

} // namespace

class TestComputer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void joinBoxOffersTheComputer();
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
    boxes.hook = [&](OpenBox &box) {
        offered = box.offers();
        box.reject();
        return true;
    };
    window.Button2->click();
    for (const QString &entry : AllOffers)
        QVERIFY2(offered.contains(entry), qPrintable(entry));
    // Cancelled: nothing started.
    QVERIFY(!window.ServerSocket1->Active());
    QVERIFY(!window.ClientSocket1->Active());
    QVERIFY(window.findChildren<ComputerHost *>().isEmpty());
    QVERIFY(window.findChildren<ComputerGuest *>().isEmpty());
    QCOMPARE(window.Button2->text(), QStringLiteral("Join Server"));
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

    int skipsInARow = 0;
    for (int turn = 0; turn < 100 && window.game.GameStarted; ++turn) {
        QVERIFY(waitForTurnOrEnd(window));
        if (!window.game.GameStarted)
            break;
        if (const auto cell = legalMove(window.game)) {
            skipsInARow = 0;
            pressCell(window, *cell);
            QVERIFY(!window.game.YourTurn);
        } else {
            // Neither side can move: the rules never end such a game.
            if (!hasMove(otherSide(window.game)) && ++skipsInARow > 1)
                break;
            window.Button4->click();
        }
    }
    if (window.game.GameStarted) {
        QVERIFY(!hasMove(window.game) && !hasMove(otherSide(window.game)));
    } else {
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
