// What a blind player hears without a key, on both copies of a real game
// over loopback: the connection, each move on either side, a skip, a new
// game, the result and the end of the connection, one utterance per event.
// And where the keyboard focus goes as a game starts and goes on.

#include "duel.h"
#include "platform/announcer.h"

using namespace zentavo;
using namespace zentavo::test;

namespace {

// Everything one copy's announcer says, in order.
class Heard {
public:
    explicit Heard(TForm1 &w)
    {
        QObject::connect(w.announcer(), &Announcer::spoken, [this](const QString &utterance) {
            m_said << utterance;
            ++m_count;
        });
    }

    // How many utterances have come since this copy was made.
    [[nodiscard]] int count() const { return m_count; }

    // Waits until at least `count` utterances have come (and a moment for
    // any more that should not come), then hands over all there are.
    QStringList take(qsizetype count)
    {
        static_cast<void>(QTest::qWaitFor([&] { return m_said.size() >= count; }));
        QTest::qWait(50);
        return std::exchange(m_said, {});
    }

private:
    QStringList m_said;
    int m_count = 0;
};

bool activate(TForm1 &w)
{
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

} // namespace

class TestSpoken : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void aGameHeardOnBothSides();
    void skipAndNewGame();
    void theEndOfTheConnection();
    void focusGoesBackToTheBoard();

private:
    std::unique_ptr<Duel> d;
    std::unique_ptr<Heard> host;
    std::unique_ptr<Heard> guest;
};

void TestSpoken::init()
{
    d = std::make_unique<Duel>();
    host = std::make_unique<Heard>(d->host);
    guest = std::make_unique<Heard>(d->guest);
    QVERIFY(d->connect());
}

void TestSpoken::cleanup()
{
    host.reset();
    guest.reset();
    d.reset();
}

// The connection made, each move on the side that made it and on the other,
// and the result on both.
void TestSpoken::aGameHeardOnBothSides()
{
    // "Waiting for a player", perhaps with this machine's addresses, and the game.
    const QStringList hosting = host->take(2);
    QCOMPARE(hosting.size(), 2);
    QVERIFY2(hosting[0].startsWith(QStringLiteral("Waiting for a player.")),
             qPrintable(hosting[0]));
    QCOMPARE(hosting[1], QStringLiteral("Connected to 127.0.0.1. Game started. Your turn."));
    QCOMPARE(guest->take(1), QStringList{"Connected to 127.0.0.1. Game started. Enemy's turn."});

    // The shortest whole game: the host takes every piece in nine moves.
    const QList<QPoint> moves{{3, 5}, {2, 3}, {3, 2}, {2, 5}, {1, 4},
                              {4, 5}, {3, 6}, {2, 4}, {5, 4}};
    // Each move is heard on both sides before the next one, as players who
    // listen play.
    for (qsizetype i = 0; i < moves.size(); ++i) {
        const int hostBefore = host->count();
        const int guestBefore = guest->count();
        pressCell(i % 2 == 0 ? d->host : d->guest, moves[i]);
        QVERIFY(QTest::qWaitFor(
            [&] { return host->count() > hostBefore && guest->count() > guestBefore; }));
    }
    QVERIFY(QTest::qWaitFor([&] { return !d->guest.game.GameStarted; }));
    const QStringList hostHeard = host->take(9);
    const QStringList guestHeard = guest->take(9);
    QCOMPARE(hostHeard.size(), 9);
    QCOMPARE(guestHeard.size(), 9);
    // The first move on both sides, the counts each from its own side.
    QCOMPARE(hostHeard[0], QStringLiteral("You played D6. You 4, enemy 1."));
    QCOMPARE(guestHeard[0], QStringLiteral("Enemy played D6. You 1, enemy 4. Your turn."));
    QCOMPARE(guestHeard[1], QStringLiteral("You played C4. You 3, enemy 3."));
    QCOMPARE(hostHeard[1], QStringLiteral("Enemy played C4. You 3, enemy 3. Your turn."));
    // The last move with the result, in place of the counts and the turn.
    QCOMPARE(hostHeard.last(), QStringLiteral("You played F5. You win, 13 to 0."));
    QCOMPARE(guestHeard.last(), QStringLiteral("Enemy played F5. You lost, 0 to 13."));
}

// A skip is heard in its box (in words spelt right) and then as the turn; a
// new game on both sides once its box is answered.
void TestSpoken::skipAndNewGame()
{
    host->take(2);
    guest->take(1);
    d->boxes.take();

    QString spokenInBox;
    d->boxes.hook = [&spokenInBox](OpenBox &box) {
        spokenInBox = box.dialog()->accessibleDescription();
        return false;
    };
    d->host.Button4->click();
    QCOMPARE(host->take(1), QStringList{"You passed. Enemy's turn."});
    QCOMPARE(guest->take(1), QStringList{"Your turn."});
    QCOMPARE(d->boxes.take(), QStringList{"Enemy Skiped This Turn!"});
    QCOMPARE(spokenInBox, QStringLiteral("Enemy skipped this turn!"));

    d->guest.Button5->click(); // "Are You Sure?", answered OK
    QCOMPARE(guest->take(1), QStringList{"Game started. Enemy's turn."});
    QCOMPARE(host->take(1), QStringList{"Game started. Your turn."});
}

// The guest leaving is heard on both sides; a host that waits again says so.
void TestSpoken::theEndOfTheConnection()
{
    host->take(2);
    guest->take(1);
    d->guest.Button2->click(); // Disconnect
    QCOMPARE(guest->take(1), QStringList{"Disconnected."});
    const QStringList heard = host->take(1);
    QCOMPARE(heard.size(), 1);
    QVERIFY2(heard[0].startsWith(QStringLiteral("Disconnected. Waiting for a player.")),
             qPrintable(heard[0]));

    // And made again.
    d->guest.Button2->click();
    QVERIFY(QTest::qWaitFor([&] { return d->guest.game.GameStarted; }));
    QCOMPARE(guest->take(1), QStringList{"Connected to 127.0.0.1. Game started. Enemy's turn."});
}

// The game goes on from the board: when it starts, and after the player's
// own Skip Turn or New Game, whether pressed by key or by mouse; the cursor
// shows for the keyboard player only.
void TestSpoken::focusGoesBackToTheBoard()
{
    TForm1 &w = d->host;
    QVERIFY(activate(w));
    QCOMPARE(w.focusWidget(), w.Image2); // since the game started

    w.Button4->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.Button4, Qt::Key_Space); // Skip Turn
    QCOMPARE(w.focusWidget(), w.Image2);
    QVERIFY(w.Image2->cursorShown());

    QTest::mouseClick(w.Button5, Qt::LeftButton); // New Game, by mouse
    QTRY_COMPARE(w.focusWidget(), w.Image2);
    QVERIFY(!w.Image2->cursorShown());

    // Out of a game the buttons keep the focus.
    w.Button1->click(); // Close Server
    w.Button4->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.Button4, Qt::Key_Space);
    QCOMPARE(w.focusWidget(), w.Button4);
}

QTEST_MAIN(TestSpoken)
#include "tst_spoken.moc"
