// Playing from the keyboard: the board's cursor and how it is drawn, Enter
// and Space on the board, Enter on the buttons and the maker label. Every key
// goes to whatever has the focus, as a real key would.
//
// The suite also runs at pixel ratios 1.5 and 2 (see CMakeLists.txt): the
// pixel checks work in device pixels at whatever ratio the screen has.

#include "ui/about.h"
#include "ui/boardview.h"
#include "ui/label.h"
#include "ui/mainwindow.h"
#include "ui/panel.h"
#include "uitest.h"

#include <QApplication>
#include <QPushButton>
#include <QtMath>

#include <QTimer>
#include <QtTest/QTest>
#include <cmath>

#include <functional>
#include <memory>

using namespace zentavo;
using zentavo::test::Lime;
using zentavo::test::White;
using zentavo::test::Yellow;

namespace {

struct Press {
    Qt::MouseButton button;
    QPoint pixel;
};

// The window as TForm1 extends it, recording what reaches the handlers.
class Recorder : public MainWindow {
public:
    Recorder() : MainWindow(test::NoSplash) {}
    QList<Press> presses;
    QStringList clicks;

protected:
    void Image2MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) override
    {
        presses.append({button, {x, y}});
    }
    void Button1Click() override { clicks << QStringLiteral("Button1Click"); }
    void Button2Click() override { clicks << QStringLiteral("Button2Click"); }
    void Button4Click() override { clicks << QStringLiteral("Button4Click"); }
    void Button5Click() override { clicks << QStringLiteral("Button5Click"); }
};

void stroke(Qt::Key k, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, k, modifiers);
}

// What a held key sends after its first press.
void repeatedKey(Qt::Key k)
{
    QKeyEvent repeat(QEvent::KeyPress, k, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
}

QImage rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The board as the screen shows it, and the picture the view holds.
QImage onScreen(BoardView *view)
{
    return rgb(view->grab().toImage());
}

QImage picture(const BoardView *view)
{
    return rgb(view->image());
}

// Whether the device pixel at (px, py) lies on the cursor's frame around
// `cell`: two logical pixels wide, two in from the cell's edge.
bool onFrame(int px, int py, QPoint cell, qreal ratio)
{
    const qreal x = (px + 0.5) / ratio - 40 * cell.x();
    const qreal y = (py + 0.5) / ratio - 40 * cell.y();
    const bool inside = x >= 2 && x < 38 && y >= 2 && y < 38;
    const bool band = x < 4 || x >= 36 || y < 4 || y >= 36;
    return inside && band;
}

// Compares the screen with the picture: equal everywhere except on the frame
// around `cursor`, which is pure white. Reports the first difference.
bool showsCursorAt(const QImage &screen, const QImage &picture, std::optional<QPoint> cursor,
                   qreal ratio, QString *difference)
{
    if (screen.size() != picture.size()) {
        *difference = QStringLiteral("sizes differ");
        return false;
    }
    for (int py = 0; py < screen.height(); ++py) {
        for (int px = 0; px < screen.width(); ++px) {
            const QRgb expected = cursor && onFrame(px, py, *cursor, ratio) ? White.rgb()
                                                                            : picture.pixel(px, py);
            if (screen.pixel(px, py) != expected) {
                *difference = QStringLiteral("device pixel (%1, %2): %3, expected %4")
                                  .arg(px)
                                  .arg(py)
                                  .arg(QColor(screen.pixel(px, py)).name(),
                                       QColor(expected).name());
                return false;
            }
        }
    }
    return true;
}

// Runs `look` on the modal window once it is up, from inside its loop.
void whenModal(std::function<void(QWidget *)> look)
{
    QTimer::singleShot(0, qApp,
                       [look = std::move(look)] { look(QApplication::activeModalWidget()); });
}

} // namespace

#define QVERIFY_CURSOR(cursor)                                                                     \
    do {                                                                                           \
        QString difference;                                                                        \
        QVERIFY2(showsCursorAt(onScreen(m_window->Image2), picture(m_window->Image2), cursor,      \
                               m_window->Image2->devicePixelRatioF(), &difference),                \
                 qPrintable(difference));                                                          \
    } while (false)

class TestKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void noKeyNoCursor();
    void cursorFrameOverEveryKindOfCell_data();
    void cursorFrameOverEveryKindOfCell();
    void keysMoveTheCursorAndItStopsAtTheEdges_data();
    void keysMoveTheCursorAndItStopsAtTheEdges();
    void keysWithControlOrAltLeaveTheCursor();
    void enterOrSpacePressesTheCursorCell_data();
    void enterOrSpacePressesTheCursorCell();
    void aMousePressHidesTheCursorAndMovesIt();
    void cursorShowsOnlyWhileTheBoardHasTheFocus();

    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void buttonsLookLikePlainPushButtons();
    void keyboardFocusIsPlainToSee();
    void makerLabelOpensTheAboutBoxFromTheKeyboard_data();
    void makerLabelOpensTheAboutBoxFromTheKeyboard();
    void makerLabelShowsTheFocusOnlyWhileItHasIt();

private:
    // Tabs from wherever the focus is until `target` has it.
    void tabTo(QWidget *target);

    std::unique_ptr<Recorder> m_window;
};

void TestKeyboard::init()
{
    m_window = std::make_unique<Recorder>();
    // A board with every kind of cell: both pieces, both highlights.
    Game &game = m_window->game;
    game.SetupGame(Role::Host);
    game.setCell(2, 2, Mine);
    game.setCell(5, 5, Theirs);
    m_window->RepaintMap();
    m_window->HighlightOwnMove(2, 2);
    m_window->HighlightEnemyMove(5, 5);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestKeyboard::cleanup()
{
    m_window.reset();
}

void TestKeyboard::tabTo(QWidget *target)
{
    for (int tabs = 0; QApplication::focusWidget() != target && !QTest::currentTestFailed();
         ++tabs) {
        QVERIFY2(tabs < 20, qPrintable(target->objectName()));
        stroke(Qt::Key_Tab);
    }
}

// A mouse player sees the picture alone, focus or not: a board given the
// focus without a key shows no cursor, and the cursor never enters the
// picture.
void TestKeyboard::noKeyNoCursor()
{
    const QImage before = picture(m_window->Image2);
    QVERIFY_CURSOR(std::nullopt);
    m_window->Image2->setFocus();
    QVERIFY(m_window->Image2->hasFocus());
    QVERIFY(!m_window->Image2->cursorShown());
    QVERIFY_CURSOR(std::nullopt);

    stroke(Qt::Key_Right);
    QVERIFY(m_window->Image2->cursorShown());
    QVERIFY_CURSOR(QPoint(4, 3));
    QCOMPARE(picture(m_window->Image2), before);
}

void TestKeyboard::cursorFrameOverEveryKindOfCell_data()
{
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<QColor>("outline"); // what the cell's outermost pixels show

    QTest::newRow("empty, top-left corner") << QPoint(0, 0) << test::Teal;
    QTest::newRow("your piece") << QPoint(3, 3) << test::Teal;
    QTest::newRow("enemy piece") << QPoint(4, 3) << test::Teal;
    QTest::newRow("your move, lime") << QPoint(2, 2) << Lime;
    QTest::newRow("enemy move, yellow") << QPoint(5, 5) << Yellow;
    QTest::newRow("empty, bottom-right corner") << QPoint(7, 7) << test::Teal;
}

// The frame is drawn in whole device pixels, pure white over whatever the
// cell holds, and leaves the cell's outline as it was.
void TestKeyboard::cursorFrameOverEveryKindOfCell()
{
    QFETCH(QPoint, cell);
    QFETCH(QColor, outline);

    tabTo(m_window->Image2);
    for (int i = 0; i < 8; ++i) { // to the top-left corner
        stroke(Qt::Key_Left);
        stroke(Qt::Key_Up);
    }
    for (int i = 0; i < cell.x(); ++i)
        stroke(Qt::Key_Right);
    for (int i = 0; i < cell.y(); ++i)
        stroke(Qt::Key_Down);
    QCOMPARE(m_window->Image2->cursorCell(), cell);
    QVERIFY_CURSOR(cell);

    // Under the frame the picture is never white, so the frame stands out;
    // the outline stays visible around it.
    const QImage screen = onScreen(m_window->Image2);
    const QImage under = picture(m_window->Image2);
    const qreal ratio = m_window->Image2->devicePixelRatioF();
    for (int py = 0; py < under.height(); ++py) {
        for (int px = 0; px < under.width(); ++px) {
            if (onFrame(px, py, cell, ratio))
                QVERIFY(under.pixel(px, py) != White.rgb());
        }
    }
    const QPoint corner = (QPointF(40 * cell.x(), 40 * cell.y()) * ratio).toPoint();
    QCOMPARE(QColor(screen.pixel(corner)), outline);
}

void TestKeyboard::keysMoveTheCursorAndItStopsAtTheEdges_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<QPoint>("cell");

    using K = QList<Qt::Key>;
    QTest::newRow("starts on D4") << K{} << QPoint(3, 3);
    QTest::newRow("left, past the edge") << K(5, Qt::Key_Left) << QPoint(0, 3);
    QTest::newRow("right, past the edge") << K(6, Qt::Key_Right) << QPoint(7, 3);
    QTest::newRow("up, past the edge") << K(4, Qt::Key_Up) << QPoint(3, 0);
    QTest::newRow("down, past the edge") << K(9, Qt::Key_Down) << QPoint(3, 7);
    QTest::newRow("home") << K{Qt::Key_Down, Qt::Key_Home} << QPoint(0, 4);
    QTest::newRow("end") << K{Qt::Key_Up, Qt::Key_End} << QPoint(7, 2);
    QTest::newRow("page up") << K{Qt::Key_Left, Qt::Key_PageUp} << QPoint(2, 0);
    QTest::newRow("page down") << K{Qt::Key_Right, Qt::Key_PageDown} << QPoint(4, 7);
    QTest::newRow("bottom-right corner and back")
        << K{Qt::Key_End, Qt::Key_PageDown, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up}
        << QPoint(6, 6);
    // A letter jumps to its column in the row, a digit to its row in the column.
    QTest::newRow("A: the first column") << K{Qt::Key_A} << QPoint(0, 3);
    QTest::newRow("H: the last column") << K{Qt::Key_H} << QPoint(7, 3);
    QTest::newRow("1: the first row") << K{Qt::Key_1} << QPoint(3, 0);
    QTest::newRow("8: the last row") << K{Qt::Key_8} << QPoint(3, 7);
    QTest::newRow("F then 2: F2") << K{Qt::Key_F, Qt::Key_2} << QPoint(5, 1);
    QTest::newRow("2 then F: F2 as well") << K{Qt::Key_2, Qt::Key_F} << QPoint(5, 1);
    QTest::newRow("I, 9 and 0 lie off the board")
        << K{Qt::Key_I, Qt::Key_9, Qt::Key_0} << QPoint(3, 3);
}

void TestKeyboard::keysMoveTheCursorAndItStopsAtTheEdges()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(QPoint, cell);

    tabTo(m_window->Image2);
    for (const Qt::Key k : keys)
        stroke(k);
    QCOMPARE(m_window->Image2->cursorCell(), cell);
    QVERIFY_CURSOR(cell);
    QVERIFY(m_window->presses.isEmpty());
}

// Keys held with Control or Alt belong to the desktop, not to the board.
void TestKeyboard::keysWithControlOrAltLeaveTheCursor()
{
    tabTo(m_window->Image2);
    stroke(Qt::Key_Left, Qt::ControlModifier);
    stroke(Qt::Key_Down, Qt::AltModifier);
    stroke(Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(m_window->Image2->cursorCell(), QPoint(3, 3));
    QVERIFY(m_window->presses.isEmpty());
    stroke(Qt::Key_Left, Qt::KeypadModifier); // the keypad's arrows are arrows
    QCOMPARE(m_window->Image2->cursorCell(), QPoint(2, 3));
    stroke(Qt::Key_A, Qt::ControlModifier); // nor do letters or digits jump with them
    stroke(Qt::Key_1, Qt::AltModifier);
    QCOMPARE(m_window->Image2->cursorCell(), QPoint(2, 3));
    stroke(Qt::Key_7, Qt::KeypadModifier); // the keypad's digits are digits
    QCOMPARE(m_window->Image2->cursorCell(), QPoint(2, 6));
}

// The keys that press what has the focus: a table of key and modifiers.
static void addPressingKeys()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers();
    QTest::newRow("Enter on the keypad")
        << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers();
}

void TestKeyboard::enterOrSpacePressesTheCursorCell_data()
{
    addPressingKeys();
}

// The press reaches Image2MouseDown as a mouse press would, at the centre of
// the cell; a held key presses once.
void TestKeyboard::enterOrSpacePressesTheCursorCell()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    tabTo(m_window->Image2);
    stroke(Qt::Key_Right);
    stroke(Qt::Key_Right);
    stroke(Qt::Key_Up);
    stroke(key, modifiers);
    repeatedKey(key);
    QCOMPARE(m_window->presses.size(), 1);
    QCOMPARE(m_window->presses.first().pixel, QPoint(5 * 40 + 20, 2 * 40 + 20));
    QCOMPARE(m_window->presses.first().button, Qt::NoButton);
    QCOMPARE(cellAt(m_window->presses.first().pixel), QPoint(5, 2));

    stroke(Qt::Key_End);
    stroke(Qt::Key_PageDown);
    stroke(key, modifiers);
    QCOMPARE(m_window->presses.size(), 2);
    QCOMPARE(m_window->presses.last().pixel, QPoint(300, 300));
}

// A mouse press hides the cursor at once and moves it to the cell pressed;
// the next key shows it from there.
void TestKeyboard::aMousePressHidesTheCursorAndMovesIt()
{
    tabTo(m_window->Image2);
    stroke(Qt::Key_Left);
    QVERIFY_CURSOR(QPoint(2, 3));

    QTest::mousePress(m_window->Image2, Qt::LeftButton, {}, QPoint(6 * 40 + 5, 1 * 40 + 39));
    QVERIFY(!m_window->Image2->cursorShown());
    QVERIFY_CURSOR(std::nullopt);
    QCOMPARE(m_window->Image2->cursorCell(), QPoint(6, 1));
    QCOMPARE(m_window->presses.size(), 1);
    QCOMPARE(m_window->presses.first().button, Qt::LeftButton);
    QVERIFY(m_window->Image2->hasFocus()); // the press did not move the focus

    stroke(Qt::Key_Down);
    QVERIFY_CURSOR(QPoint(6, 2));

    // Enter after a press plays the cell pressed, and shows the cursor there.
    QTest::mousePress(m_window->Image2, Qt::RightButton, {}, QPoint(10, 300));
    QVERIFY_CURSOR(std::nullopt);
    stroke(Qt::Key_Space);
    QVERIFY_CURSOR(QPoint(0, 7));
    QCOMPARE(m_window->presses.last().pixel, QPoint(20, 300));
}

// The cursor is the board's focus mark: drawn while the board has the focus
// and not while a button has it; Tab onto the board counts as a key.
void TestKeyboard::cursorShowsOnlyWhileTheBoardHasTheFocus()
{
    QCOMPARE(QApplication::focusWidget(), m_window->Button1);
    stroke(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), m_window->Image2);
    QVERIFY_CURSOR(QPoint(3, 3));

    stroke(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_window->Button1);
    QVERIFY(!m_window->Image2->cursorShown());
    QVERIFY_CURSOR(std::nullopt);

    // The mouse takes the focus to a button; Tab brings it back.
    QTest::mouseClick(m_window->Button2, Qt::LeftButton);
    QVERIFY_CURSOR(std::nullopt);
    tabTo(m_window->Image2);
    QVERIFY_CURSOR(QPoint(3, 3));
}

void TestKeyboard::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("handler");

    struct Named {
        const char *button;
        const char *handler;
    };
    const Named buttons[] = {{"Button1", "Button1Click"},
                             {"Button2", "Button2Click"},
                             {"Button4", "Button4Click"},
                             {"Button5", "Button5Click"}};
    for (const Named &b : buttons) {
        QTest::addRow("%s, Return", b.button)
            << b.button << Qt::Key_Return << Qt::KeyboardModifiers() << b.handler;
        QTest::addRow("%s, keypad Enter", b.button)
            << b.button << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier) << b.handler;
        QTest::addRow("%s, Space", b.button)
            << b.button << Qt::Key_Space << Qt::KeyboardModifiers() << b.handler;
    }
}

void TestKeyboard::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, handler);

    tabTo(m_window->findChild<QPushButton *>(button));
    stroke(key, modifiers);
    if (key != Qt::Key_Space)
        repeatedKey(key); // a held key clicks once
    QCOMPARE(m_window->clicks, QStringList{handler});
    QVERIFY(m_window->presses.isEmpty());
}

// Enter works without making the buttons default buttons, which some styles
// draw differently: each looks exactly like a plain push button, with the
// focus and without it.
void TestKeyboard::buttonsLookLikePlainPushButtons()
{
    for (QPushButton *button : {m_window->Button1, m_window->Button2, m_window->Button3,
                                m_window->Button4, m_window->Button5}) {
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
        QPushButton plain(button->text(), button->parentWidget());
        plain.setGeometry(button->geometry());
        plain.show();
        QCOMPARE(rgb(button->grab().toImage()), rgb(plain.grab().toImage()));

        // Focused by the mouse, it is drawn as the style draws it.
        button->setFocus(Qt::MouseFocusReason);
        const QImage byMouse = rgb(button->grab().toImage());
        plain.setFocus(Qt::MouseFocusReason);
        QCOMPARE(byMouse, rgb(plain.grab().toImage()));
    }
}

// A button focused by the keyboard is plain to see: a black frame inside it,
// at least 3:1 against the button's face and against the buttons beside it.
void TestKeyboard::keyboardFocusIsPlainToSee()
{
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    QPushButton *button = m_window->Button2;
    const QImage unfocused = rgb(m_window->Button1->grab().toImage());
    tabTo(button);
    const QImage focused = rgb(button->grab().toImage());
    const QColor face = test::pixel(unfocused, unfocused.width() / 2, unfocused.height() / 5);
    // Logical points in the middle of the frame's sides, taken to device pixels.
    const qreal ratio = button->devicePixelRatioF();
    const int width = button->width();
    const int height = button->height();
    const auto at = [ratio](const QImage &image, QPointF logical) {
        return test::pixel(image, qFloor(logical.x() * ratio), qFloor(logical.y() * ratio));
    };
    // The frame's four sides against the face; its top and bottom against
    // the same place on an unfocused button, where no caption lies.
    for (const QPointF p :
         {QPointF(3, 10), QPointF(width - 3, 10), QPointF(30, 3), QPointF(30, height - 3)}) {
        const QColor mark = at(focused, p);
        QVERIFY2(contrast(mark, face) >= 3.0, qPrintable(mark.name()));
        if (p.x() == 30) {
            QVERIFY2(contrast(mark, at(unfocused, p)) >= 3.0, qPrintable(mark.name()));
        }
    }
    // It goes with the focus.
    stroke(Qt::Key_Tab);
    QVERIFY(rgb(button->grab().toImage()) != focused);
}

void TestKeyboard::makerLabelOpensTheAboutBoxFromTheKeyboard_data()
{
    addPressingKeys();
}

void TestKeyboard::makerLabelOpensTheAboutBoxFromTheKeyboard()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    tabTo(m_window->Label4);
    QList<TForm3 *> shown;
    whenModal([&shown](QWidget *modal) {
        if (auto *about = qobject_cast<TForm3 *>(modal)) {
            shown << about;
            QTest::mouseClick(about->Button1, Qt::LeftButton);
        } else if (modal) {
            modal->close();
        }
    });
    stroke(key, modifiers);
    QCOMPARE(shown.size(), 1);
    QVERIFY(!shown.first()->isVisible());
    QVERIFY(m_window->clicks.isEmpty());
    QCOMPARE(m_window->focusWidget(), m_window->Label4); // where the window's focus returns
}

// The maker label looks as it always has, except while it has the focus,
// which the style's focus frame marks.
void TestKeyboard::makerLabelShowsTheFocusOnlyWhileItHasIt()
{
    Label *label = m_window->Label4;
    auto area = [this, label] { return rgb(m_window->Panel1->grab(label->geometry()).toImage()); };
    const QImage unfocused = area();

    tabTo(label);
    QVERIFY(area() != unfocused);
    stroke(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_window->Image2);
    QCOMPARE(area(), unfocused); // not a pixel moved
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
