// The window as a screen reader sees it, through Qt's accessibility
// interfaces: the role and name of everything a sighted player reads, and the
// events that tell of each change as it happens.
//
// The events are taken where a platform's bridge takes them: the suite
// builds in an accessibility bridge plugin that records what it is sent.

#include "platform/announcer.h"
#include "ui/about.h"
#include "ui/boardview.h"
#include "ui/label.h"
#include "ui/mainwindow.h"
#include "ui/panel.h"
#include "ui/statusbar.h"
#include "uitest.h"

#include <QAccessible>
#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtPlugin>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <utility>

using namespace zentavo;

using Steps = std::function<void(MainWindow &)>;
Q_DECLARE_METATYPE(Steps)

namespace {

// Records every name, description and focus change it is sent, as "Event
// Object: text", the text read back as the event is sent; an event about a
// child (a cell of the board) is recorded with the child's name. What the
// announcer is shown saying is recorded apart.
class Recorder final : public QAccessibleBridge {
public:
    QStringList events;
    QStringList spoken;

    void setRootObject(QAccessibleInterface *) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent *event) override
    {
        QAccessibleInterface *iface = event->accessibleInterface();
        const QObject *object = event->object();
        if (!iface || !object || object->objectName().isEmpty())
            return;
        if (object->objectName() == QLatin1StringView("Announcer")) {
            if (event->type() == QAccessible::ObjectShow)
                spoken << iface->text(QAccessible::Name);
            return;
        }
        const bool child = event->child() >= 0;
        switch (event->type()) {
        case QAccessible::NameChanged:
            events << QStringLiteral("Name %1: %2")
                          .arg(object->objectName(), iface->text(QAccessible::Name));
            break;
        case QAccessible::DescriptionChanged:
            events << QStringLiteral("Description %1: %2")
                          .arg(object->objectName(), iface->text(QAccessible::Description));
            break;
        case QAccessible::Focus:
            events << (child ? QStringLiteral("Focus %1: %2")
                                   .arg(object->objectName(), iface->text(QAccessible::Name))
                             : QStringLiteral("Focus %1").arg(object->objectName()));
            break;
        default:
            break;
        }
    }
};

// The bridge Qt made, once, at the first event. Qt keeps it to the end and
// never deletes it; held here, it stays reachable.
Recorder *recorder = nullptr;

} // namespace

class RecorderPlugin final : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "accessibility_recorder.json")
public:
    QAccessibleBridge *create(const QString &) override
    {
        recorder = new Recorder;
        return recorder;
    }
};

Q_IMPORT_PLUGIN(RecorderPlugin)

namespace {

QAccessibleInterface *interfaceOf(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        qFatal("no accessible interface for %s", qPrintable(object->objectName()));
    return iface;
}

QString nameOf(QObject *object)
{
    return interfaceOf(object)->text(QAccessible::Name);
}

QString descriptionOf(QObject *object)
{
    return interfaceOf(object)->text(QAccessible::Description);
}

void stroke(Qt::Key k)
{
    QTest::keyClick(QApplication::focusWidget(), k);
}

// The events recorded since the last look.
QStringList take()
{
    QCoreApplication::processEvents();
    if (!recorder)
        qFatal("no accessibility bridge was made");
    return std::exchange(recorder->events, {});
}

// What the announcer has been shown saying since the last look, once the
// flows of play under way have ended.
QStringList spoken()
{
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    // An utterance that came close behind the one before waits its turn.
    const auto busy = [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            for (const Announcer *announcer : top->findChildren<Announcer *>()) {
                if (announcer->busy())
                    return true;
            }
        }
        return false;
    };
    static_cast<void>(QTest::qWaitFor([&] { return !busy(); }, 5000));
    if (!recorder)
        qFatal("no accessibility bridge was made");
    return std::exchange(recorder->spoken, {});
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void rolesAndNamesAtFirstShow_data();
    void rolesAndNamesAtFirstShow();
    void indicatorsTellEachChangeOnce();
    void descriptionsBelongToWhoeverSetsThem();
    void boardIsATableOfNamedCells();
    void focusFollowsTheCursorFromCellToCell();
    void boardDescribesTheMoveAndTheBanner();
    void makerLabelIsALinkToPress();
    void eachFlowOfPlayIsOneUtterance_data();
    void eachFlowOfPlayIsOneUtterance();
    void sTellsWhereTheGameStands();
    void aboutBoxIsHeardAsMeant();

private:
    std::unique_ptr<MainWindow> m_window;
};

void TestAccessibility::init()
{
    m_window = std::make_unique<MainWindow>(test::NoSplash);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    take();
}

void TestAccessibility::cleanup()
{
    m_window.reset();
    take();
}

void TestAccessibility::rolesAndNamesAtFirstShow_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("focusable");
    QTest::addColumn<bool>("shown"); // not left out as invisible

    QTest::newRow("the window") << "Form1" << QAccessible::Window << "Zentavo v.1.0 - Quorvane"
                                << false << true;
    QTest::newRow("the board") << "Image2" << QAccessible::Table << "Board" << true << true;
    QTest::newRow("the announcer")
        << "Announcer" << QAccessible::Notification << "" << false << false;
    QTest::newRow("your counter") << "YourPanel" << QAccessible::StaticText << "Your Blocks: 0"
                                  << false << true;
    QTest::newRow("enemy counter")
        << "EnemyPanel" << QAccessible::StaticText << "Enemy Blocks: 0" << false << true;
    QTest::newRow("turn indicator")
        << "Panel5" << QAccessible::StaticText << "Turn: none" << false << true;
    QTest::newRow("game panel") << "Panel3" << QAccessible::StaticText << "Game Stoped" << false
                                << true;
    QTest::newRow("status bar") << "StatusBar1" << QAccessible::StatusBar << "Not Connected"
                                << false << true;
    QTest::newRow("maker label") << "Label4" << QAccessible::Link << "Quorvane" << true << true;
    QTest::newRow("its shadow") << "Label3" << QAccessible::StaticText << "Quorvane" << false
                                << false;
    QTest::newRow("counter label")
        << "Label5" << QAccessible::StaticText << "Your Blocks" << false << true;
    QTest::newRow("its shadow, read once")
        << "Label1" << QAccessible::StaticText << "Your Blocks" << false << false;
    QTest::newRow("the other shadow")
        << "Label2" << QAccessible::StaticText << "Enemy Blocks" << false << false;
    QTest::newRow("side panel") << "Panel1" << QAccessible::Pane << "" << false << true;
    QTest::newRow("a button") << "Button4" << QAccessible::Button << "Skip Turn" << true << true;
}

void TestAccessibility::rolesAndNamesAtFirstShow()
{
    QFETCH(QString, component);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(bool, focusable);
    QFETCH(bool, shown);

    QWidget *widget = component == QLatin1StringView("Form1")
                          ? m_window.get()
                          : m_window->findChild<QWidget *>(component);
    QVERIFY(widget);
    QAccessibleInterface *iface = interfaceOf(widget);
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(bool(iface->state().focusable), focusable);
    QCOMPARE(!iface->state().invisible, shown);
    // Each lies in the window's tree, where a screen reader finds it.
    QAccessibleInterface *up = iface;
    while (up && up->object() != m_window.get())
        up = up->parent();
    QVERIFY(up);
}

// What the play handlers set is heard at once, once per change, and with the
// new text already in place; setting what is shown again says nothing.
void TestAccessibility::indicatorsTellEachChangeOnce()
{
    MainWindow &w = *m_window;
    w.ShowCounts(2, 2);
    QCOMPARE(take(),
             (QStringList{"Name YourPanel: Your Blocks: 2", "Name EnemyPanel: Enemy Blocks: 2"}));
    w.ShowCounts(4, 1);
    QCOMPARE(take(),
             (QStringList{"Name YourPanel: Your Blocks: 4", "Name EnemyPanel: Enemy Blocks: 1"}));
    w.ShowCounts(4, 3);
    QCOMPARE(take(), QStringList{"Name EnemyPanel: Enemy Blocks: 3"});
    w.ShowCounts(4, 3);
    QCOMPARE(take(), QStringList());

    w.SetTurnIndicator(TurnState::Yours);
    QCOMPARE(take(), QStringList{"Name Panel5: Turn: yours"});
    w.SetTurnIndicator(TurnState::Enemy);
    QCOMPARE(take(), QStringList{"Name Panel5: Turn: enemy"});
    w.SetTurnIndicator(TurnState::Idle);
    QCOMPARE(take(), QStringList{"Name Panel5: Turn: none"});
    w.SetTurnIndicator(TurnState::Idle);
    QCOMPARE(take(), QStringList());

    w.SetGamePanel(QStringLiteral("Waiting Player"));
    QCOMPARE(take(), QStringList{"Name Panel3: Waiting Player"});
    w.SetGamePanel(QStringLiteral("Game Started"));
    QCOMPARE(take(), QStringList{"Name Panel3: Game Started"});
    w.SetGamePanel(QStringLiteral("Game Started"));
    QCOMPARE(take(), QStringList());

    w.SetStatusText(QStringLiteral("Connected to "));
    QCOMPARE(take(), QStringList{"Name StatusBar1: Connected to "});
    w.SetStatusText(QStringLiteral("No Connection"));
    QCOMPARE(take(), QStringList{"Name StatusBar1: No Connection"});

    // The texts on the screen are those of the window, untouched.
    QCOMPARE(w.YourPanel->caption(), QStringLiteral("4"));
    QCOMPARE(w.Panel5->caption(), QStringLiteral("Turn"));
    QCOMPARE(w.Panel3->caption(), QStringLiteral("Game Started"));
    QCOMPARE(w.StatusBar1->simpleText(), QStringLiteral("No Connection"));
}

// The game panel and the status bar are named by what they show; a
// description (or tooltip) set on them stays as it was set.
void TestAccessibility::descriptionsBelongToWhoeverSetsThem()
{
    MainWindow &w = *m_window;
    w.Panel3->setAccessibleDescription(QStringLiteral("about the game"));
    w.StatusBar1->setToolTip(QStringLiteral("about the connection"));
    take();

    w.SetGamePanel(QStringLiteral("Waiting Player"));
    w.SetStatusText(QStringLiteral("No Connection"));
    QCOMPARE(take(),
             (QStringList{"Name Panel3: Waiting Player", "Name StatusBar1: No Connection"}));
    QCOMPARE(descriptionOf(w.Panel3), QStringLiteral("about the game"));
    QCOMPARE(descriptionOf(w.StatusBar1), QStringLiteral("about the connection"));
}

// The board is a table of 64 cells, row by row from the top-left one, each
// named "column row, content": columns A to H from the left, rows 1 to 8
// from the top. The cursor's cell is the selected one, and the focused one
// while the board has the focus.
void TestAccessibility::boardIsATableOfNamedCells()
{
    MainWindow &w = *m_window;
    w.game.SetupGame(Role::Host);
    w.RepaintMap();
    QAccessibleInterface *board = interfaceOf(w.Image2);
    QCOMPARE(board->childCount(), 64);

    struct Expected {
        int index;
        QString name;
    };
    for (const Expected &cell :
         {Expected{0, "A1, empty"}, Expected{3 * 8 + 3, "D4, your piece"},
          Expected{3 * 8 + 4, "E4, enemy piece"}, Expected{4 * 8 + 4, "E5, your piece"},
          Expected{63, "H8, empty"}}) {
        QAccessibleInterface *child = board->child(cell.index);
        QVERIFY(child);
        QCOMPARE(child->role(), QAccessible::Cell);
        QCOMPARE(child->text(QAccessible::Name), cell.name);
        QCOMPARE(child->parent(), board);
        QCOMPARE(board->indexOfChild(child), cell.index);
        QCOMPARE(board->child(cell.index), child); // the same cell every time
        QVERIFY(child->state().focusable);
        QVERIFY(!child->state().invisible);
        // The cell lies where it is drawn, and is found there.
        const QPoint topLeft = w.Image2->mapToGlobal(QPoint(cell.index % 8, cell.index / 8) * 40);
        QCOMPARE(child->rect(), QRect(topLeft, QSize(40, 40)));
        QCOMPARE(board->childAt(topLeft.x() + 39, topLeft.y() + 39), child);
    }
    QCOMPARE(board->child(-1), nullptr);
    QCOMPARE(board->child(64), nullptr);
    QCOMPARE(board->childAt(w.Image2->mapToGlobal(QPoint(320, 10)).x(),
                            w.Image2->mapToGlobal(QPoint(320, 10)).y()),
             nullptr);

    // The cursor's cell, D4, is selected; it is focused only with the board.
    QAccessibleInterface *cursor = board->child(3 * 8 + 3);
    QVERIFY(cursor->state().selected);
    QVERIFY(!cursor->state().focused);
    QCOMPARE(board->focusChild(), nullptr);
    w.Image2->setFocus(Qt::TabFocusReason);
    QVERIFY(cursor->state().focused);
    QCOMPARE(board->focusChild(), cursor);
    QVERIFY(!board->child(0)->state().selected);
    QVERIFY(!board->child(0)->state().focused);
}

// Each move of the cursor is told as the focus going to the cell, with the
// cell's name; a change under the cursor as a new name of the cell.
void TestAccessibility::focusFollowsTheCursorFromCellToCell()
{
    MainWindow &w = *m_window;
    w.game.SetupGame(Role::Host);
    w.RepaintMap();
    QCOMPARE(take(), QStringList{"Name Image2: D4, your piece"});

    stroke(Qt::Key_Backtab); // from Button1 to the board
    QCOMPARE(take(), (QStringList{"Focus Image2", "Focus Image2: D4, your piece"}));
    stroke(Qt::Key_Right);
    stroke(Qt::Key_Up);
    QCOMPARE(take(), (QStringList{"Focus Image2: E4, enemy piece", "Focus Image2: E3, empty"}));
    for (int i = 0; i < 4; ++i)
        stroke(Qt::Key_Up); // two to the edge, two against it
    QCOMPARE(take(), (QStringList{"Focus Image2: E2, empty", "Focus Image2: E1, empty"}));
    stroke(Qt::Key_End);
    stroke(Qt::Key_PageDown);
    stroke(Qt::Key_Home);
    QCOMPARE(take(), (QStringList{"Focus Image2: H1, empty", "Focus Image2: H8, empty",
                                  "Focus Image2: A8, empty"}));
    // A letter jumps to a column, a digit to a row.
    stroke(Qt::Key_C);
    stroke(Qt::Key_5);
    stroke(Qt::Key_5); // already there
    QCOMPARE(take(), (QStringList{"Focus Image2: C8, empty", "Focus Image2: C5, empty"}));
    stroke(Qt::Key_A);
    stroke(Qt::Key_8);
    take();

    // The cell under the cursor changes.
    w.game.setCell(0, 7, Theirs);
    w.RepaintMap();
    QCOMPARE(take(), QStringList{"Name Image2: A8, enemy piece"});
    w.game.setCell(5, 5, Mine); // elsewhere: nothing to tell
    w.RepaintMap();
    QCOMPARE(take(), QStringList());

    // A mouse press moves the cursor to the cell pressed.
    QTest::mousePress(w.Image2, Qt::LeftButton, {}, QPoint(5 * 40 + 1, 5 * 40 + 1));
    QCOMPARE(take(), QStringList{"Focus Image2: F6, your piece"});
    QCOMPARE(interfaceOf(w.Image2)->focusChild()->text(QAccessible::Name),
             QStringLiteral("F6, your piece"));

    // Away from the board, the cursor moves in silence.
    stroke(Qt::Key_Tab);
    take();
    QTest::mousePress(w.Image2, Qt::LeftButton, {}, QPoint(1, 1));
    QVERIFY(!take().contains(QStringLiteral("Focus Image2: A1, empty")));
}

// What lies over the pieces is in the board's description: the move just
// made, in its outline's colour's owner, and the result banner.
void TestAccessibility::boardDescribesTheMoveAndTheBanner()
{
    MainWindow &w = *m_window;
    w.game.SetupGame(Role::Guest);
    w.game.setCell(4, 2, Theirs);
    w.RepaintMap();
    take();
    QCOMPARE(descriptionOf(w.Image2), QString());

    w.HighlightEnemyMove(4, 2);
    QCOMPARE(take(), QStringList{"Description Image2: Enemy move: E3"});
    w.ShowResultBanner(Outcome::Loss);
    QCOMPARE(take(), QStringList{"Description Image2: Enemy move: E3. You Lost!"});
    w.RepaintMap();
    QCOMPARE(take(), QStringList{"Description Image2: "});

    // The own move: the cursor's cell gets the piece the highlight draws.
    w.HighlightOwnMove(3, 3);
    QCOMPARE(take(),
             (QStringList{"Name Image2: D4, your piece", "Description Image2: Your move: D4"}));
    w.ShowResultBanner(Outcome::Draw);
    QCOMPARE(descriptionOf(w.Image2), QStringLiteral("Your move: D4. Equals!"));
    w.RepaintMap();
    w.ShowResultBanner(Outcome::Win);
    QCOMPARE(descriptionOf(w.Image2), QStringLiteral("You Win!"));
    // A highlight off the board shows nothing and tells nothing.
    take();
    w.HighlightOwnMove(8, 2);
    QCOMPARE(take(), QStringList());
}

// The maker label is a link: a screen reader can press it, and it opens the
// About box as a click does.
void TestAccessibility::makerLabelIsALinkToPress()
{
    QAccessibleActionInterface *actions = interfaceOf(m_window->Label4)->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QVERIFY(interfaceOf(m_window->Label3)->actionInterface()->actionNames().isEmpty());

    int shown = 0;
    QTimer::singleShot(0, qApp, [&shown] {
        if (auto *about = qobject_cast<TForm3 *>(QApplication::activeModalWidget())) {
            ++shown;
            about->Button1->click();
        }
    });
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(shown, 1);
}

namespace {

// The display operations of a game running, seen from the guest's side.
void guestInGame(MainWindow &w)
{
    w.game.SetupGame(Role::Guest);
    w.SetGamePanel(QStringLiteral("Game Started"));
    w.ShowCounts(2, 2);
    w.SetTurnIndicator(TurnState::Enemy);
    w.RepaintMap();
    w.SetStatusText(QStringLiteral("Connected to 10.0.0.2"));
}

} // namespace

void TestAccessibility::eachFlowOfPlayIsOneUtterance_data()
{
    QTest::addColumn<Steps>("before");
    QTest::addColumn<Steps>("flow");
    QTest::addColumn<QStringList>("heard");

    const Steps nothing = [](MainWindow &) {};
    QTest::newRow("a connection") << nothing << Steps(guestInGame)
                                  << QStringList{
                                         "Connected to 10.0.0.2. Game started. Enemy's turn."};
    QTest::newRow("the peer's name after its address")
        << Steps(guestInGame)
        << Steps([](MainWindow &w) { w.SetStatusText(QStringLiteral("Connected to alice")); })
        << QStringList();
    QTest::newRow("a repaint") << Steps(guestInGame) << Steps([](MainWindow &w) { w.RepaintMap(); })
                               << QStringList();
    QTest::newRow("the opponent's move") << Steps(guestInGame) << Steps([](MainWindow &w) {
        w.RepaintMap();
        w.HighlightEnemyMove(3, 2);
        w.ShowCounts(1, 4);
        w.SetTurnIndicator(TurnState::Yours);
    }) << QStringList{"Enemy played D3. You 1, enemy 4. Your turn."};
    QTest::newRow("the player's own move, the turn plainly passed") << Steps([](MainWindow &w) {
        guestInGame(w);
        w.SetTurnIndicator(TurnState::Yours);
    }) << Steps([](MainWindow &w) {
        w.RepaintMap();
        w.HighlightOwnMove(2, 3);
        w.ShowCounts(4, 1);
        w.SetTurnIndicator(TurnState::Enemy);
    }) << QStringList{"You played C4. You 4, enemy 1."};
    QTest::newRow("a skip: the turn alone") << Steps(guestInGame) << Steps([](MainWindow &w) {
        w.RepaintMap();
        w.ShowCounts(2, 2);
        w.SetTurnIndicator(TurnState::Yours);
    }) << QStringList{"Your turn."};
    QTest::newRow("the end, with the move that ended it")
        << Steps(guestInGame) << Steps([](MainWindow &w) {
               w.RepaintMap();
               w.HighlightEnemyMove(7, 7);
               w.ShowCounts(24, 40);
               w.SetTurnIndicator(TurnState::Idle);
               w.SetGamePanel(QStringLiteral("Game Stoped"));
               w.ShowResultBanner(Outcome::Loss);
           })
        << QStringList{"Enemy played H8. You lost, 24 to 40."};
    QTest::newRow("a draw") << Steps(guestInGame) << Steps([](MainWindow &w) {
        w.ShowCounts(32, 32);
        w.ShowResultBanner(Outcome::Draw);
    }) << QStringList{"A draw, 32 to 32."};
    QTest::newRow("a new game") << Steps(guestInGame) << Steps([](MainWindow &w) {
        w.SetGamePanel(QStringLiteral("Game Started"));
        w.ShowCounts(2, 2);
        w.SetTurnIndicator(TurnState::Enemy);
        w.RepaintMap();
    }) << QStringList{"Game started. Enemy's turn."};
    QTest::newRow("the connection lost") << Steps(guestInGame) << Steps([](MainWindow &w) {
        w.SetStatusText(QStringLiteral("No Connection"));
        w.SetGamePanel(QStringLiteral("Game Stopped"));
        w.RepaintMap();
    }) << QStringList{"Disconnected."};
    QTest::newRow("the host's guest gone") << Steps([](MainWindow &w) {
        guestInGame(w);
        w.StatusBar1->setAccessibleDescription(QStringLiteral("Host addresses: 10.0.0.1"));
    }) << Steps([](MainWindow &w) {
        w.SetStatusText(QStringLiteral("No Connection"));
        w.SetGamePanel(QStringLiteral("Waiting Player"));
    }) << QStringList{"Disconnected. Waiting for a player. Host addresses: 10.0.0.1."};
    QTest::newRow("hosting, before any address is known")
        << nothing << Steps([](MainWindow &w) { w.SetGamePanel(QStringLiteral("Waiting Player")); })
        << QStringList{"Waiting for a player."};
    QTest::newRow("a server closed") << Steps([](MainWindow &w) {
        w.SetGamePanel(QStringLiteral("Waiting Player"));
    }) << Steps([](MainWindow &w) {
        w.SetStatusText(QStringLiteral("No Connection"));
        w.SetGamePanel(QStringLiteral("Game Stoped"));
    }) << QStringList{"Game stopped."};
    QTest::newRow("two flows, two utterances")
        << Steps(guestInGame) << Steps([](MainWindow &w) {
               w.HighlightEnemyMove(3, 2);
               w.ShowCounts(1, 4);
               w.SetTurnIndicator(TurnState::Yours);
               QCoreApplication::processEvents();
               w.HighlightOwnMove(2, 2);
               w.ShowCounts(3, 3);
               w.SetTurnIndicator(TurnState::Enemy);
           })
        << QStringList{"Enemy played D3. You 1, enemy 4. Your turn.",
                       "You played C3. You 3, enemy 3."};
}

// What the play handlers show is heard without a key: one short utterance
// for each flow of play, nothing for what changes nothing a listener needs.
void TestAccessibility::eachFlowOfPlayIsOneUtterance()
{
    QFETCH(Steps, before);
    QFETCH(Steps, flow);
    QFETCH(QStringList, heard);

    before(*m_window);
    spoken();
    flow(*m_window);
    QCOMPARE(spoken(), heard);
    // The focus stays where it was: nothing moves to the announcer.
    QVERIFY(!m_window->announcer()->hasFocus());
}

// S on the board says where the game stands, again and again.
void TestAccessibility::sTellsWhereTheGameStands()
{
    MainWindow &w = *m_window;
    stroke(Qt::Key_Backtab);
    stroke(Qt::Key_S);
    QCOMPARE(spoken(), QStringList{"No game. Not connected."});

    guestInGame(w);
    w.HighlightEnemyMove(3, 2);
    w.ShowCounts(1, 4);
    w.SetTurnIndicator(TurnState::Yours);
    spoken();
    for (int again = 0; again < 2; ++again) {
        stroke(Qt::Key_S);
        QCOMPARE(spoken(), QStringList{"You 1, enemy 4. Your turn. Connected to 10.0.0.2."});
    }

    w.ShowCounts(40, 24);
    w.SetTurnIndicator(TurnState::Idle);
    w.SetGamePanel(QStringLiteral("Game Stoped"));
    w.ShowResultBanner(Outcome::Win);
    spoken();
    stroke(Qt::Key_S);
    QCOMPARE(spoken(), QStringList{"Game over. You win, 40 to 24. Connected to 10.0.0.2."});

    w.SetStatusText(QStringLiteral("No Connection"));
    w.SetGamePanel(QStringLiteral("Waiting Player"));
    w.StatusBar1->setAccessibleDescription(QStringLiteral("Host addresses: 192.168.1.5, fe80::1"));
    spoken();
    stroke(Qt::Key_S);
    QCOMPARE(spoken(), QStringList{"Waiting for a player. Host addresses: 192.168.1.5, fe80::1."});
}

// The About box is heard as it is meant: the product's name whole, each
// shadowed line once, the button in plain words; what is seen is unchanged.
void TestAccessibility::aboutBoxIsHeardAsMeant()
{
    TForm3 about(m_window.get());
    QCOMPARE(nameOf(&about), QStringLiteral("About Zentavo"));
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(nameOf(about.Label2), QStringLiteral("Zentavo"));
    QCOMPARE(about.Label2->text(), QStringLiteral("Zen"));
    QCOMPARE(nameOf(about.Button1), QStringLiteral("Close"));
    QCOMPARE(about.Button1->text(), QStringLiteral("CLoSE"));
    about.show();
    for (QWidget *shadow : {about.Label1, about.Label5, about.Label8})
        QVERIFY(interfaceOf(shadow)->state().invisible);
    for (QWidget *line :
         {about.Label2, about.Label4, about.Label7, about.Label9, about.Label10, about.Label11})
        QVERIFY(!interfaceOf(line)->state().invisible);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
