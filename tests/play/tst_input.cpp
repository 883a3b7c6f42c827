// How the player's input reaches play on a real TForm1: mouse presses on the
// edges of the cells, and whole games played from the keyboard alone between
// two copies over loopback, with what a screen reader hears along the way.

#include "duel.h"
#include "ui/uitest.h"

#include <QAccessible>
#include <QApplication>

using namespace zentavo;
using namespace zentavo::test;

namespace {

QString accessibleName(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QString accessibleDescription(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Description) : QString();
}

// The cell a screen reader is on: the board's focused child.
QString focusedCellName(QObject *board)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(board);
    QAccessibleInterface *cell = iface ? iface->focusChild() : nullptr;
    return cell ? cell->text(QAccessible::Name) : QString();
}

QString cellName(QPoint cell)
{
    return QString(QChar(u'A' + cell.x())) + QString::number(cell.y() + 1);
}

// A key struck on whatever has the focus.
void stroke(Qt::Key k)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, k);
}

// Brings `w` to the front, as the player does who sits at it.
bool activate(TForm1 &w)
{
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// Tabs from wherever the focus is until `target` has it.
void tabTo(QWidget *target)
{
    for (int tabs = 0; QApplication::focusWidget() != target && !QTest::currentTestFailed();
         ++tabs) {
        QVERIFY2(tabs < 20, qPrintable(target->objectName()));
        stroke(Qt::Key_Tab);
    }
}

// Tabs to the board, walks the cursor to `cell` with the arrow keys, checks
// what a screen reader hears there, and plays it with Return.
void playByKeyboard(TForm1 &w, QPoint cell)
{
    tabTo(w.Image2);
    while (w.Image2->cursorCell() != cell) {
        const QPoint at = w.Image2->cursorCell();
        if (at.x() != cell.x())
            stroke(at.x() < cell.x() ? Qt::Key_Right : Qt::Key_Left);
        else
            stroke(at.y() < cell.y() ? Qt::Key_Down : Qt::Key_Up);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(w.Image2->cursorShown());
    QCOMPARE(focusedCellName(w.Image2), cellName(cell) + QStringLiteral(", empty"));
    stroke(Qt::Key_Return);
}

} // namespace

class TestInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pressOnACellsEdge_data();
    void pressOnACellsEdge();
    void wholeGameByKeyboard();
};

void TestInput::pressOnACellsEdge_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QPoint>("cell");

    QTest::newRow("39, 39: the first cell's last pixel") << QPoint(39, 39) << QPoint(0, 0);
    QTest::newRow("40, 39: the next column") << QPoint(40, 39) << QPoint(1, 0);
    QTest::newRow("39, 40: the next row") << QPoint(39, 40) << QPoint(0, 1);
    QTest::newRow("40, 40") << QPoint(40, 40) << QPoint(1, 1);
    QTest::newRow("319, 319: the board's last pixel") << QPoint(319, 319) << QPoint(7, 7);
    QTest::newRow("319, 39") << QPoint(319, 39) << QPoint(7, 0);
    QTest::newRow("319, 40") << QPoint(319, 40) << QPoint(7, 1);
    QTest::newRow("39, 319") << QPoint(39, 319) << QPoint(0, 7);
    QTest::newRow("40, 319") << QPoint(40, 319) << QPoint(1, 7);
}

// A press on the real board view goes through Image2MouseDown to the move
// rule: the move is made on the cell under the pixel, the only cell where it
// is legal, so a press taken for a neighbouring cell would be refused.
void TestInput::pressOnACellsEdge()
{
    QFETCH(QPoint, pixel);
    QFETCH(QPoint, cell);

    RecordingSound sound;
    TForm1 w(Duel::options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // An enemy piece beside the cell towards the middle of the board, ours
    // beyond it; a second enemy piece far off, with one of ours it can take
    // beside it, keeps the game going.
    const QPoint inward(cell.x() < 4 ? 1 : -1, cell.y() < 4 ? 1 : -1);
    const QPoint captured = cell + inward;
    const QPoint ours = cell + 2 * inward;
    w.game.ClearMap();
    w.game.setCell(captured.x(), captured.y(), Theirs);
    w.game.setCell(ours.x(), ours.y(), Mine);
    const QPoint farOff(cell.x() < 4 ? 7 : 0, cell.y() < 4 ? 4 : 3);
    w.game.setCell(farOff.x(), farOff.y(), Theirs);
    w.game.setCell(farOff.x() == 7 ? 6 : 1, farOff.y(), Mine);
    w.game.CountBlocks();
    w.game.GameStarted = true;
    w.game.YourTurn = true;
    w.RepaintMap();

    QTest::mousePress(w.Image2, Qt::LeftButton, {}, pixel);
    QCOMPARE(sound.take(), QStringList{"Click.wav async"});
    QCOMPARE(w.game.cell(cell.x(), cell.y()), Mine);
    QCOMPARE(w.game.cell(captured.x(), captured.y()), Mine);
    QCOMPARE(w.game.YourBlocks, 4);
    QCOMPARE(w.game.EnemyBlocks, 1);
    QVERIFY(!w.game.YourTurn);
    QVERIFY(w.game.GameStarted);
}

// Two players at two copies, each with a keyboard and no mouse: Enter on
// Create Server, Tab and Space on Join Server, a refused press out of turn, a
// skip by Tab and Space, every move by Tab, the arrows and Return, to the end
// of the game and its banner; then New Game by Tab and Return.
void TestInput::wholeGameByKeyboard()
{
    Duel d;
    TForm1 &host = d.host;
    TForm1 &guest = d.guest;

    QVERIFY(activate(host));
    QCOMPARE(QApplication::focusWidget(), host.Button1);
    stroke(Qt::Key_Return);
    QVERIFY(host.ServerSocket1->Active());
    guest.ClientSocket1->Port = host.ServerSocket1->ListeningPort();

    QVERIFY(activate(guest));
    tabTo(guest.Button2);
    stroke(Qt::Key_Space);
    QCOMPARE(d.boxes.take(), QStringList{"Enter Host"});
    QVERIFY(QTest::qWaitFor([&] { return host.game.GameStarted && guest.game.GameStarted; }));
    QCOMPARE(accessibleName(host.Panel5), QStringLiteral("Turn: yours"));
    QCOMPARE(accessibleName(guest.Panel5), QStringLiteral("Turn: enemy"));
    QCOMPARE(accessibleName(guest.Panel3), QStringLiteral("Game Started"));

    // A key press on the board meets the gates a mouse press meets: out of
    // turn it is refused with the same sound, and changes nothing.
    d.sound.take();
    const Game before = guest.game;
    QVERIFY(activate(guest));
    tabTo(guest.Image2);
    stroke(Qt::Key_Return);
    QCOMPARE(d.sound.take(), QStringList{"Error.wav async"});
    QCOMPARE(guest.game.Map, before.Map);

    // The host passes its first turn.
    QVERIFY(activate(host));
    tabTo(host.Button4);
    stroke(Qt::Key_Space);
    QVERIFY(Duel::waitForTurn(guest));
    QCOMPARE(d.boxes.take(), QStringList{"Enemy Skiped This Turn!"});

    int moves = 0;
    for (int turn = 0; turn < 200 && host.game.GameStarted; ++turn) {
        TForm1 &mover = host.game.YourTurn ? host : guest;
        TForm1 &other = host.game.YourTurn ? guest : host;
        QVERIFY(activate(mover));
        if (const auto cell = legalMove(mover.game)) {
            playByKeyboard(mover, *cell);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(mover.game.cell(cell->x(), cell->y()), Mine);
            ++moves;
        } else {
            tabTo(mover.Button4);
            stroke(Qt::Key_Return);
        }
        QVERIFY(Duel::waitForTurn(other));
        QVERIFY(mirrored(host.game, guest.game));
        // What a screen reader hears on each side.
        for (TForm1 *w : {&host, &guest}) {
            QCOMPARE(accessibleName(w->YourPanel),
                     QStringLiteral("Your Blocks: %1").arg(w->game.YourBlocks));
            QCOMPARE(accessibleName(w->EnemyPanel),
                     QStringLiteral("Enemy Blocks: %1").arg(w->game.EnemyBlocks));
        }
        if (host.game.GameStarted) {
            QCOMPARE(accessibleName(mover.Panel5), QStringLiteral("Turn: enemy"));
            QCOMPARE(accessibleName(other.Panel5), QStringLiteral("Turn: yours"));
        }
        d.boxes.take();
    }
    QVERIFY(!host.game.GameStarted && !guest.game.GameStarted);
    QVERIFY(moves > 50);

    // The end: the banner on both boards, and in both boards' descriptions.
    const auto bannerOf = [](const Game &game) {
        switch (game.GameResult()) {
        case Outcome::Win:
            return QStringLiteral("You Win!");
        case Outcome::Loss:
            return QStringLiteral("You Lost!");
        case Outcome::Draw:
            break;
        }
        return QStringLiteral("Equals!");
    };
    for (TForm1 *w : {&host, &guest}) {
        const QImage board = w->Image2->image();
        int yellow = 0;
        for (int y = 140; y < 200; ++y)
            for (int x = 50; x < 270; ++x)
                yellow += yellowish(
                    board.pixel(QPointF(QPointF(x, y) * board.devicePixelRatio()).toPoint()));
        QVERIFY(yellow > 100);
        QVERIFY2(accessibleDescription(w->Image2).endsWith(bannerOf(w->game)),
                 qPrintable(accessibleDescription(w->Image2)));
        QCOMPARE(accessibleName(w->Panel5), QStringLiteral("Turn: none"));
        QCOMPARE(accessibleName(w->Panel3), QStringLiteral("Game Stoped"));
    }

    // New Game, asked for from the keyboard, starts on both sides.
    TForm1 &asker = host.game.YourTurn ? host : guest;
    QVERIFY(activate(asker));
    tabTo(asker.Button5);
    stroke(Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return host.game.GameStarted && guest.game.GameStarted; }));
    QCOMPARE(d.boxes.take(), (QStringList{"Are You Sure?", "Enemy start new game!"}));
    for (TForm1 *w : {&host, &guest}) {
        QCOMPARE(accessibleDescription(w->Image2), QString());
        QCOMPARE(accessibleName(w->YourPanel), QStringLiteral("Your Blocks: 2"));
    }
}

QTEST_MAIN(TestInput)
#include "tst_input.moc"
