// The window as a screen reader sees it, through Qt's accessibility
// interfaces: the role and name of everything a sighted player reads, and the
// events that tell of each change as it happens.
//
// The events are taken where a platform's bridge takes them: the suite
// builds in an accessibility bridge plugin that records what it is sent.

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

#include <memory>
#include <utility>

using namespace zentavo;

namespace {

// Records every name, description and focus change it is sent, as "Event
// Object: text", the text read back as the event is sent.
class Recorder final : public QAccessibleBridge {
public:
    QStringList events;

    void setRootObject(QAccessibleInterface *) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent *event) override
    {
        QAccessibleInterface *iface = event->accessibleInterface();
        const QObject *object = event->object();
        if (!iface || !object || object->objectName().isEmpty())
            return;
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
            events << QStringLiteral("Focus %1").arg(object->objectName());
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
    void boardIsNamedAfterTheCellUnderTheCursor();
    void boardDescribesTheMoveAndTheBanner();
    void makerLabelIsALinkToPress();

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

    QTest::newRow("the board") << "Image2" << QAccessible::Canvas << "D4, empty" << true;
    QTest::newRow("your counter") << "YourPanel" << QAccessible::StaticText << "Your Blocks: 0"
                                  << false;
    QTest::newRow("enemy counter")
        << "EnemyPanel" << QAccessible::StaticText << "Enemy Blocks: 0" << false;
    QTest::newRow("turn indicator") << "Panel5" << QAccessible::StaticText << "Turn: none" << false;
    QTest::newRow("game panel") << "Panel3" << QAccessible::StaticText << "Game Stoped" << false;
    QTest::newRow("status bar") << "StatusBar1" << QAccessible::StatusBar << "Not Connected"
                                << false;
    QTest::newRow("maker label") << "Label4" << QAccessible::Link << "Quorvane" << true;
    QTest::newRow("its shadow") << "Label3" << QAccessible::StaticText << "Quorvane" << false;
    QTest::newRow("counter label") << "Label5" << QAccessible::StaticText << "Your Blocks" << false;
    QTest::newRow("side panel") << "Panel1" << QAccessible::Pane << "" << false;
    QTest::newRow("a button") << "Button4" << QAccessible::Button << "Skip Turn" << true;
}

void TestAccessibility::rolesAndNamesAtFirstShow()
{
    QFETCH(QString, component);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(bool, focusable);

    auto *widget = m_window->findChild<QWidget *>(component);
    QVERIFY(widget);
    QAccessibleInterface *iface = interfaceOf(widget);
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(bool(iface->state().focusable), focusable);
    QVERIFY(!iface->state().invisible);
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

// The board is named "column row, content" after the cell under the cursor,
// columns A to H from the left, rows 1 to 8 from the top; the name changes as
// the cursor moves or the cell changes, and only then.
void TestAccessibility::boardIsNamedAfterTheCellUnderTheCursor()
{
    MainWindow &w = *m_window;
    w.game.SetupGame(Role::Host);
    w.RepaintMap();
    QCOMPARE(take(), QStringList{"Name Image2: D4, your piece"});

    stroke(Qt::Key_Backtab); // from Button1 to the board
    QCOMPARE(take(), QStringList{"Focus Image2"});
    stroke(Qt::Key_Right);
    stroke(Qt::Key_Up);
    QCOMPARE(take(), (QStringList{"Name Image2: E4, enemy piece", "Name Image2: E3, empty"}));
    for (int i = 0; i < 4; ++i)
        stroke(Qt::Key_Up); // two to the edge, two against it
    QCOMPARE(take(), (QStringList{"Name Image2: E2, empty", "Name Image2: E1, empty"}));
    stroke(Qt::Key_End);
    stroke(Qt::Key_PageDown);
    stroke(Qt::Key_Home);
    QCOMPARE(take(), (QStringList{"Name Image2: H1, empty", "Name Image2: H8, empty",
                                  "Name Image2: A8, empty"}));

    // The cell under the cursor changes.
    w.game.setCell(0, 7, Theirs);
    w.RepaintMap();
    QCOMPARE(take(), QStringList{"Name Image2: A8, enemy piece"});
    w.game.setCell(5, 5, Mine); // elsewhere: nothing to tell
    w.RepaintMap();
    QCOMPARE(take(), QStringList());

    // A mouse press moves the cursor to the cell pressed.
    QTest::mousePress(w.Image2, Qt::LeftButton, {}, QPoint(5 * 40 + 1, 5 * 40 + 1));
    QCOMPARE(take(), QStringList{"Name Image2: F6, your piece"});
    QCOMPARE(nameOf(w.Image2), QStringLiteral("F6, your piece"));
    QCOMPARE(interfaceOf(w.Image2)->state().focused, 1);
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

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
