// The main window: its layout, its indicators and their states, the fonts it
// is laid out with, focus, and how its events reach the play handlers.

#include "platform/boxes.h"
#include "ui/boardview.h"
#include "ui/fonts.h"
#include "ui/icon.h"
#include "ui/label.h"
#include "ui/mainwindow.h"
#include "ui/panel.h"
#include "ui/picture.h"
#include "ui/statusbar.h"
#include "uitest.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest/QTest>

#include <memory>
#include <stdexcept>

using namespace zentavo;
using zentavo::test::Aqua;
using zentavo::test::Blue;
using zentavo::test::Gray;
using zentavo::test::Lime;
using zentavo::test::pixel;
using zentavo::test::Red;
using zentavo::test::Yellow;

namespace {

// The window as TForm1 extends it: every handler records its call; Quit
// goes on to the window's own Button3Click, which closes it.
class HandlerRecorder : public MainWindow {
public:
    // Built without the splash, through the options shared by the user-interface tests.
    HandlerRecorder() : MainWindow(test::NoSplash) {}
    // One entry per handler call, in call order. Tests compare the whole list, so a handler that
    // runs twice, or an extra one, fails them just as a missing one does.
    QStringList calls;
    // Read by Form1Close. Set it before the window closes to make that handler fail after it has
    // recorded its call.
    bool throwOnClose = false;

protected:
    // The button and the modifiers are dropped, so a right press and a left press at the same
    // point leave the same record.
    void Image2MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) override
    {
        calls << QStringLiteral("Image2MouseDown %1 %2").arg(x).arg(y);
    }
    void Button1Click() override { calls << QStringLiteral("Button1Click"); }
    void Button2Click() override { calls << QStringLiteral("Button2Click"); }
    void Button3Click() override
    {
        calls << QStringLiteral("Button3Click");
        // The base handler is what closes the window and so brings on Form1Close. Without this
        // call the quit test would see one entry and a window still visible.
        MainWindow::Button3Click();
    }
    void Button4Click() override { calls << QStringLiteral("Button4Click"); }
    void Button5Click() override { calls << QStringLiteral("Button5Click"); }
    // The base version is not called, so whatever the window itself does in Form1Close is left out
    // of these tests.
    void Form1Close() override
    {
        calls << QStringLiteral("Form1Close");
        if (throwOnClose)
            throw std::runtime_error("Socket error 10053");
    }
};

// Finds a component by object name at any depth, so the children of Panel1 can be looked up from
// the window. The class has to match too: a right name on another kind of widget counts as
// missing. qFatal ends the whole test program rather than one row, which is why callers use the
// result without a null check.
template <typename Widget>
Widget *child(QWidget &window, const QString &name)
{
    auto *widget = window.findChild<Widget *>(name);
    if (!widget)
        qFatal("no component %s", qPrintable(name));
    return widget;
}

// The names of a widget's child widgets, in creation and stacking order.
QStringList childOrder(const QWidget *parent)
{
    QStringList names;
    // children() also holds objects that are not widgets, for which the cast gives null, and may
    // hold separate windows owned by the parent. Both are skipped, as neither takes part in the
    // stacking inside the parent.
    for (const QObject *object : parent->children()) {
        const auto *widget = qobject_cast<const QWidget *>(object);
        if (widget && !widget->isWindow())
            names << widget->objectName();
    }
    return names;
}

} // namespace

// Qt Test runs init before and cleanup after each test function, and for a function with a _data
// table once per row. Every row therefore starts with a newly built window and an empty call list,
// and no test may count on what another has left behind.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void windowSettings();
    void geometry_data();
    void geometry();
    void creationAndStackingOrder();
    void fontsResolveToTheirSubstitutes_data();
    void fontsResolveToTheirSubstitutes();

    void firstShow_data();
    void firstShow();
    void firstShowStatusBarAndGameState();
    void sidePanelGradient();
    void labelsShowTheGradientAroundTheirLetters();
    void panelsPaintColourCaptionAndBevel_data();
    void panelsPaintColourCaptionAndBevel();

    void turnIndicator_data();
    void turnIndicator();
    void counters_data();
    void counters();
    void gamePanelAndStatusText();

    void focusRunsFromTheBoardThroughTheButtonsToTheMakerLabel();
    void handCursorOnlyOverTheMakerLabel();
    void buttonsReachTheirHandlers_data();
    void buttonsReachTheirHandlers();
    void boardPressReachesImage2MouseDown();
    void quitRunsForm1CloseThenCloses();
    void anErrorInAHandlerIsShownAndTheWindowGoesOn();
    void maximisedTheBoardStaysAtTheTopLeft();

private:
    // Owned here between init and cleanup. Tests pass m_window.get() where a plain pointer is
    // needed and do not delete it.
    std::unique_ptr<HandlerRecorder> m_window;
};

void TestMainWindow::init()
{
    m_window = std::make_unique<HandlerRecorder>();
}

void TestMainWindow::cleanup()
{
    // The responder goes first. The one set in the error test refers to a local list that no
    // longer exists once that test has returned, so it must not be there to answer a box opened
    // while the window is being destroyed.
    OpenBox::setResponder({});
    m_window.reset();
}

void TestMainWindow::windowSettings()
{
    MainWindow &window = *m_window;
    QCOMPARE(window.objectName(), QStringLiteral("Form1"));
    QVERIFY(window.isWindow());
    // The least and the greatest size are equal, which fixes the window. The numbers are sums of
    // its parts: 320 for the board plus 91 for the side panel gives 411, and 320 plus 19 for the
    // status bar gives 339.
    QCOMPARE(window.size(), QSize(411, 339));
    QCOMPARE(window.minimumSize(), QSize(411, 339));
    QCOMPARE(window.maximumSize(), QSize(411, 339));
    QVERIFY(window.windowTitle().contains(
        QRegularExpression(QStringLiteral("^Zentavo.*v\\.1\\.0.*Quorvane$"))));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    // Both images are brought to one format first, so that the comparison is about the pixels and
    // not about how they are stored.
    QCOMPARE(window.windowIcon().pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32),
             MainIconImage().convertToFormat(QImage::Format_ARGB32));

    // QFontInfo describes the font that was really found, where QFont would repeat what was asked
    // for.
    const QFontInfo font(window.font());
    QCOMPARE(font.pixelSize(), 11);
    QVERIFY(!font.bold());

    // Centred on the screen before its first showing.
    QCOMPARE(window.geometry().center(), window.screen()->availableGeometry().center());
    QVERIFY(!window.isVisible());
}

void TestMainWindow::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect"); // labels: a size of 0 x 0, they size themselves to their text

    const QString form = QStringLiteral("Form1"), side = QStringLiteral("Panel1");
    // The component's name is also the row's tag. newRow copies the tag, so the temporary behind
    // qPrintable may end with the statement.
    auto row = [](const QString &name, const QString &parent, QRect rect) {
        QTest::newRow(qPrintable(name)) << name << parent << rect;
    };
    // Positions are relative to the parent. On the side panel, 91 by 320, Image1 fills rows 1 to
    // 297 and Panel3 rows 298 to 318, which leaves a one-pixel edge free all round for the panel's
    // bevel.
    row(QStringLiteral("Image2"), form, {0, 0, 320, 320});
    row(QStringLiteral("Panel1"), form, {320, 0, 91, 320});
    row(QStringLiteral("StatusBar1"), form, {0, 320, 411, 19});
    row(QStringLiteral("Image1"), side, {1, 1, 89, 297});
    // The labels come in pairs one pixel apart, the shadow to the right of and below its upper
    // label: Label1 at (11, 90) under Label5 at (10, 89), Label2 under Label6, Label3 under
    // Label4. Move both of a pair together.
    row(QStringLiteral("Label1"), side, {11, 90, 0, 0});
    row(QStringLiteral("Label2"), side, {7, 141, 0, 0});
    row(QStringLiteral("Label3"), side, {8, 276, 0, 0});
    row(QStringLiteral("Label4"), side, {7, 275, 0, 0});
    row(QStringLiteral("Label5"), side, {10, 89, 0, 0});
    row(QStringLiteral("Label6"), side, {6, 140, 0, 0});
    row(QStringLiteral("Button1"), side, {8, 8, 75, 21});
    row(QStringLiteral("Button2"), side, {8, 35, 75, 21});
    row(QStringLiteral("YourPanel"), side, {26, 111, 40, 21});
    row(QStringLiteral("Panel3"), side, {1, 298, 89, 21});
    row(QStringLiteral("EnemyPanel"), side, {26, 163, 40, 21});
    row(QStringLiteral("Button3"), side, {8, 63, 76, 21});
    row(QStringLiteral("Panel5"), side, {8, 197, 75, 21});
    row(QStringLiteral("Button4"), side, {8, 224, 75, 21});
    row(QStringLiteral("Button5"), side, {8, 250, 75, 21});
}

void TestMainWindow::geometry()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);

    const QWidget *component = child<QWidget>(*m_window, name);
    QCOMPARE(component->parentWidget()->objectName(), parent);
    if (const auto *label = qobject_cast<const Label *>(component)) {
        QCOMPARE(label->pos(), rect.topLeft());
        const QFontMetrics metrics(label->font());
        // A label's size follows from its font and text, so it is checked against the font's
        // metrics, with up to two pixels to spare, instead of against fixed numbers.
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(label->width() >= metrics.horizontalAdvance(label->text()));
        QVERIFY(label->width() <= metrics.horizontalAdvance(label->text()) + 2);
        QVERIFY(label->height() >= metrics.height() && label->height() <= metrics.height() + 2);
        // The row's rectangle has no size for a label, so the exact comparison below would fail.
        return;
    }
    QCOMPARE(component->geometry(), rect);
}

void TestMainWindow::creationAndStackingOrder()
{
    // Over them all, the screen reader's announcer, which shows nothing.
    QCOMPARE(childOrder(m_window.get()),
             QStringList({QStringLiteral("Image2"), QStringLiteral("Panel1"),
                          QStringLiteral("StatusBar1"), QStringLiteral("Announcer")}));
    // The order matters for what is seen: Image1 comes first and lies under everything else, and
    // each shadow label comes before its upper label, as Label1 before Label5. Created the other
    // way round, the shadow would cover the letters.
    QCOMPARE(childOrder(m_window->Panel1),
             QStringLiteral("Image1 Label1 Label2 Label3 Label4 Label5 Label6 Button1 Button2 "
                            "YourPanel Panel3 EnemyPanel Button3 Panel5 Button4 Button5")
                 .split(u' '));
}

void TestMainWindow::fontsResolveToTheirSubstitutes_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("weight");

    QTest::newRow("MS Sans Serif 11")
        << fonts::msSansSerif(11) << QStringLiteral("Liberation Sans") << 11 << int(QFont::Normal);
    QTest::newRow("MS Sans Serif 11 bold")
        << fonts::msSansSerif(11, true) << QStringLiteral("Liberation Sans") << 11
        << int(QFont::Bold);
    QTest::newRow("MS Sans Serif 13 bold")
        << fonts::msSansSerif(13, true) << QStringLiteral("Liberation Sans") << 13
        << int(QFont::Bold);
    QTest::newRow("MS Sans Serif 16 bold")
        << fonts::msSansSerif(16, true) << QStringLiteral("Liberation Sans") << 16
        << int(QFont::Bold);
    QTest::newRow("Arial 53") << fonts::arial(53) << QStringLiteral("Liberation Sans") << 53
                              << int(QFont::Normal);
    QTest::newRow("Arial Black 24")
        << fonts::arialBlack(24) << QStringLiteral("Liberation Sans") << 24 << int(QFont::Black);
    QTest::newRow("Times New Roman 33")
        << fonts::timesNewRoman(33) << QStringLiteral("Liberation Serif") << 33
        << int(QFont::Normal);
    QTest::newRow("Times New Roman 19")
        << fonts::timesNewRoman(19) << QStringLiteral("Liberation Serif") << 19
        << int(QFont::Normal);
}

// The substitutes are installed (fonts-liberation) and resolve at the
// character heights asked for.
void TestMainWindow::fontsResolveToTheirSubstitutes()
{
    QFETCH(QFont, font);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(int, weight);

    const QFontInfo info(font);
    QCOMPARE(info.family(), family);
    QCOMPARE(info.pixelSize(), pixels);
    // The weight is taken from the font asked for, not from the one found, so a family without so
    // heavy a face still passes, as may happen for the row that asks for QFont::Black.
    QCOMPARE(font.weight(), weight);
    // Ascent plus descent exceeds the character height by the internal leading.
    const QFontMetrics metrics(font);
    QVERIFY(metrics.ascent() + metrics.descent() > pixels);
    QVERIFY(metrics.ascent() < pixels);
}

void TestMainWindow::firstShow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // An invalid QColor marks a value that does not apply. Labels have no background of their own
    // to compare, and for the buttons neither colour is looked at.
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("fontColor");
    QTest::addColumn<int>("pixels");

    QTest::newRow("Panel1, the side panel") << QStringLiteral("Panel1") << QString()
                                            << QColor(0xAD, 0xD8, 0xA9) << QColor(Qt::black) << 11;
    QTest::newRow("YourPanel, the local counter")
        << QStringLiteral("YourPanel") << QStringLiteral("0") << Blue << Aqua << 11;
    QTest::newRow("EnemyPanel, the opponent's counter")
        << QStringLiteral("EnemyPanel") << QStringLiteral("0") << Red << Yellow << 11;
    QTest::newRow("Panel3, the game panel")
        << QStringLiteral("Panel3") << QStringLiteral("Game Stoped") << QColor(0x58, 0xA7, 0x78)
        << Lime << 11;
    QTest::newRow("Panel5, the turn indicator")
        << QStringLiteral("Panel5") << QStringLiteral("Turn") << Gray << Yellow << 11;
    QTest::newRow("Label1, shadow")
        << QStringLiteral("Label1") << QStringLiteral("Your Blocks") << QColor() << Aqua << 11;
    QTest::newRow("Label2, shadow")
        << QStringLiteral("Label2") << QStringLiteral("Enemy Blocks") << QColor() << Yellow << 11;
    QTest::newRow("Label3, shadow")
        << QStringLiteral("Label3") << QStringLiteral("Quorvane") << QColor() << Yellow << 16;
    QTest::newRow("Label4, the maker label")
        << QStringLiteral("Label4") << QStringLiteral("Quorvane") << QColor() << Red << 16;
    QTest::newRow("Label5") << QStringLiteral("Label5") << QStringLiteral("Your Blocks") << QColor()
                            << Blue << 11;
    QTest::newRow("Label6") << QStringLiteral("Label6") << QStringLiteral("Enemy Blocks")
                            << QColor() << Red << 11;
    QTest::newRow("Button1") << QStringLiteral("Button1") << QStringLiteral("Create Server")
                             << QColor() << QColor() << 11;
    QTest::newRow("Button2") << QStringLiteral("Button2") << QStringLiteral("Join Server")
                             << QColor() << QColor() << 11;
    QTest::newRow("Button3") << QStringLiteral("Button3") << QStringLiteral("Quit") << QColor()
                             << QColor() << 11;
    QTest::newRow("Button4") << QStringLiteral("Button4") << QStringLiteral("Skip Turn") << QColor()
                             << QColor() << 11;
    QTest::newRow("Button5") << QStringLiteral("Button5") << QStringLiteral("New Game") << QColor()
                             << QColor() << 11;
}

void TestMainWindow::firstShow()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QColor, color);
    QFETCH(QColor, fontColor);
    QFETCH(int, pixels);

    QWidget *component = child<QWidget>(*m_window, name);
    QCOMPARE(QFontInfo(component->font()).pixelSize(), pixels);
    // The component's class chooses the checks. Whatever is neither a Panel nor a Label must be a
    // push button, or the QVERIFY in the last branch fails.
    if (const auto *panel = qobject_cast<Panel *>(component)) {
        QCOMPARE(panel->caption(), caption);
        QCOMPARE(panel->color(), color);
        // Panel1 has no caption, so the text colour and the bold face are not compared for it.
        if (!caption.isEmpty()) {
            QCOMPARE(panel->fontColor(), fontColor);
            QVERIFY(QFontInfo(panel->font()).bold());
        }
    } else if (const auto *label = qobject_cast<Label *>(component)) {
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->color(), fontColor);
        QVERIFY(QFontInfo(label->font()).bold());
        QVERIFY(!label->autoFillBackground());
    } else {
        const auto *button = qobject_cast<QPushButton *>(component);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        QVERIFY(!QFontInfo(button->font()).bold()); // the window's font
    }
}

void TestMainWindow::firstShowStatusBarAndGameState()
{
    QCOMPARE(m_window->StatusBar1->simpleText(), QStringLiteral("Not Connected"));
    const QFontInfo font(m_window->StatusBar1->font());
    QCOMPARE(font.pixelSize(), 11);
    QVERIFY(font.bold());

    // Form1Create: Map cleared, border included, both flags false.
    const Game &game = m_window->game;
    // The first cell that is not zero ends the test, since QCOMPARE returns from the function on
    // failure.
    for (const auto &column : game.Map)
        for (const std::uint8_t cell : column)
            QCOMPARE(cell, std::uint8_t{0});
    QVERIFY(!game.GameStarted);
    QVERIFY(!game.YourTurn);
}

void TestMainWindow::sidePanelGradient()
{
    const QImage image = m_window->Image1->image();
    QCOMPARE(image.size(), QSize(89, 297));
    // The green part grows by one every second row, from 0x50, which is 80. Rows 0 and 1 both give
    // 80, row 2 gives 81 or 0x51, and the last row, 296, gives 80 + 148 = 228 or 0xE4. Red and
    // blue stay at 80 and 144.
    QCOMPARE(pixel(image, 0, 0), QColor(0x50, 0x50, 0x90));
    QCOMPARE(pixel(image, 0, 1), QColor(0x50, 0x50, 0x90));
    QCOMPARE(pixel(image, 0, 2), QColor(0x50, 0x51, 0x90));
    QCOMPARE(pixel(image, 88, 296), QColor(0x50, 0xE4, 0x90));
    for (int y = 0; y < 297; ++y) {
        const QColor row(80, 80 + y / 2, 144);
        for (int x = 0; x < 89; ++x) {
            // Compared by hand so that the message can name the pixel; QCOMPARE would show two
            // colours but not where they differ.
            if (pixel(image, x, y) != row)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
}

void TestMainWindow::labelsShowTheGradientAroundTheirLetters()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Grabbing the panel draws its children as well, so the image holds the labels on top of the
    // gradient.
    const QImage side = m_window->Panel1->grab().toImage();
    // The top-left pixel of "Your Blocks" lies above its capitals: the
    // gradient's row 88 (Image1 starts one pixel down) shows through.
    QCOMPARE(pixel(side, 10, 89), QColor(80, 80 + 88 / 2, 144));
    // Somewhere on it, the blue upper label is drawn over its aqua shadow.
    const QRect label = m_window->Label5->geometry();
    // One pixel of pure blue is enough. Smoothed letter edges are blends and match neither colour
    // exactly, so no fixed pixel could be relied on.
    bool blue = false;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            blue = blue || pixel(side, x, y) == Blue;
    QVERIFY(blue);
}

void TestMainWindow::panelsPaintColourCaptionAndBevel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("raised");

    QTest::newRow("Panel1, raised") << QStringLiteral("Panel1") << true;
    QTest::newRow("YourPanel, raised") << QStringLiteral("YourPanel") << true;
    QTest::newRow("Panel3, lowered") << QStringLiteral("Panel3") << false;
    QTest::newRow("Panel5, raised") << QStringLiteral("Panel5") << true;
}

void TestMainWindow::panelsPaintColourCaptionAndBevel()
{
    QFETCH(QString, name);
    QFETCH(bool, raised);

    auto *panel = child<Panel>(*m_window, name);
    QCOMPARE(panel->focusPolicy(), Qt::NoFocus);
    QImage image(panel->size(), QImage::Format_RGB32);
    panel->render(&image, {}, {}, QWidget::DrawWindowBackground); // the panel alone, no children
    // Light falls from the top left: a raised panel has its light edge at the left and top and its
    // dark edge at the right and bottom, a lowered one the reverse.
    const QColor light(0xFF, 0xFF, 0xFF), dark(0x80, 0x80, 0x80);
    const int right = image.width() - 1, bottom = image.height() - 1;
    QCOMPARE(pixel(image, 0, 0), raised ? light : dark);
    QCOMPARE(pixel(image, 0, bottom / 2), raised ? light : dark);
    QCOMPARE(pixel(image, right, bottom / 2), raised ? dark : light);
    QCOMPARE(pixel(image, right / 2, bottom), raised ? dark : light);
    // One pixel in from the corner is the first one past the bevel. On Panel1 the same pixel
    // belongs to Image1, which is why the panel is rendered without its children.
    QCOMPARE(pixel(image, 1, 1), panel->color());

    if (panel->caption().isEmpty())
        return;
    // The caption is drawn in its colour, about the middle of the panel.
    QRect ink;
    // Gathers the smallest rectangle around all pixels in the exact caption colour. Uniting with
    // the empty starting rectangle gives the first pixel found. For Panel5, 75 wide and 21 high,
    // the middle of that rectangle must fall within 35 to 39 across and 8 to 12 down.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pixel(image, x, y) == panel->fontColor())
                ink |= QRect(x, y, 1, 1);
    // Checked before the centre is used, because an empty rectangle has no meaningful one.
    QVERIFY(!ink.isNull());
    QVERIFY2(qAbs(ink.center().x() - image.width() / 2) <= 2,
             qPrintable(QString::number(ink.center().x())));
    QVERIFY2(qAbs(ink.center().y() - image.height() / 2) <= 2,
             qPrintable(QString::number(ink.center().y())));
}

void TestMainWindow::turnIndicator_data()
{
    // Each row starts from a different state than the one it tests. A new window already shows a
    // gray "Turn", so without this step the first row would pass even if setting the state did
    // nothing.
    QTest::addColumn<TurnState>("from");
    QTest::addColumn<TurnState>("state");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("color");

    QTest::newRow("Turn, gray") << TurnState::Yours << TurnState::Idle << QStringLiteral("Turn")
                                << Gray;
    QTest::newRow("YourTurn, blue")
        << TurnState::Enemy << TurnState::Yours << QStringLiteral("YourTurn") << Blue;
    QTest::newRow("EnemyTurn, red")
        << TurnState::Yours << TurnState::Enemy << QStringLiteral("EnemyTurn") << Red;
}

void TestMainWindow::turnIndicator()
{
    QFETCH(TurnState, from);
    QFETCH(TurnState, state);
    QFETCH(QString, caption);
    QFETCH(QColor, color);

    m_window->SetTurnIndicator(from);
    m_window->SetTurnIndicator(state);
    QCOMPARE(m_window->Panel5->caption(), caption);
    QCOMPARE(m_window->Panel5->color(), color);
    QCOMPARE(m_window->Panel5->fontColor(), Yellow);
    QVERIFY(QFontInfo(m_window->Panel5->font()).bold());
    // The stored colour was compared above; this looks at what is painted, at a point in the
    // corner just inside the bevel.
    QCOMPARE(pixel(m_window->Panel5->grab().toImage(), 2, 2), color);
}

void TestMainWindow::counters_data()
{
    QTest::addColumn<int>("yours");
    QTest::addColumn<int>("enemy");
    QTest::addColumn<QString>("yourCaption");
    QTest::addColumn<QString>("enemyCaption");

    QTest::newRow("a game starts") << 2 << 2 << QStringLiteral("2") << QStringLiteral("2");
    QTest::newRow("after the host's first move")
        << 4 << 1 << QStringLiteral("4") << QStringLiteral("1");
    QTest::newRow("a whole board") << 64 << 0 << QStringLiteral("64") << QStringLiteral("0");
    // Shows that the numbers are written without a thousands separator, as 12345 and not 12,345,
    // that a minus sign is kept, and that values beyond the 64 cells of a board are not cut down.
    QTest::newRow("plain decimal, no grouping")
        << 12345 << -7 << QStringLiteral("12345") << QStringLiteral("-7");
}

void TestMainWindow::counters()
{
    QFETCH(int, yours);
    QFETCH(int, enemy);
    QFETCH(QString, yourCaption);
    QFETCH(QString, enemyCaption);

    m_window->ShowCounts(yours, enemy);
    QCOMPARE(m_window->YourPanel->caption(), yourCaption);
    QCOMPARE(m_window->EnemyPanel->caption(), enemyCaption);
}

// The status bar writes its text in the system's text colour, not the aqua
// of its font.
void TestMainWindow::gamePanelAndStatusText()
{
    m_window->SetGamePanel(QStringLiteral("Waiting Player"));
    QCOMPARE(m_window->Panel3->caption(), QStringLiteral("Waiting Player"));
    QCOMPARE(m_window->Panel3->color(), QColor(0x58, 0xA7, 0x78));

    m_window->SetStatusText(QStringLiteral("Connected to "));
    // The space at the end is part of the comparison, so the status bar must keep the text
    // untrimmed.
    QCOMPARE(m_window->StatusBar1->simpleText(), QStringLiteral("Connected to "));
    const QColor text = m_window->StatusBar1->palette().color(QPalette::WindowText);
    const QImage bar = m_window->StatusBar1->grab().toImage();
    // Both counts are needed: the first proves that text was drawn at all, and the second that
    // none of it is in the font's colour. With the second alone, an empty bar would pass.
    int inked = 0, aqua = 0;
    for (int y = 0; y < bar.height(); ++y) {
        for (int x = 0; x < bar.width(); ++x) {
            inked += pixel(bar, x, y) == text;
            aqua += pixel(bar, x, y) == Aqua;
        }
    }
    QVERIFY(inked > 10);
    QCOMPARE(aqua, 0);
}

void TestMainWindow::focusRunsFromTheBoardThroughTheButtonsToTheMakerLabel()
{
    m_window->show();
    m_window->activateWindow();
    // Without an active window the application has no focus widget, and the key clicks below would
    // have no target.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QCOMPARE(QApplication::focusWidget(), m_window->Button1); // where it starts

    // The widgets in the order Tab reaches them from Button1. The last entry is Button1 again, so
    // seven presses close the ring.
    const QList<QWidget *> order = {m_window->Button2, m_window->Button3, m_window->Button4,
                                    m_window->Button5, m_window->Label4,  m_window->Image2,
                                    m_window->Button1};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Starts at the last but one, Image2, because the focus is already on Button1, and runs back
    // to Button2. One more Backtab after the loop completes the ring in this direction too.
    for (auto previous = order.crbegin() + 1; previous != order.crend(); ++previous) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), *previous);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), m_window->Button1);

    // The board and the maker label take the focus by Tab alone, so a mouse
    // player's focus stays where it was; nothing else takes it at all. (A
    // click on the maker label would open the About box.)
    QCOMPARE(m_window->Image2->focusPolicy(), Qt::TabFocus);
    QCOMPARE(m_window->Label4->focusPolicy(), Qt::TabFocus);
    const QList<QWidget *> others = {m_window->Panel1,     m_window->StatusBar1, m_window->Image1,
                                     m_window->Label5,     m_window->YourPanel,  m_window->Panel3,
                                     m_window->EnemyPanel, m_window->Panel5};
    for (QWidget *other : others)
        QCOMPARE(other->focusPolicy(), Qt::NoFocus);
    // The board is added because it takes focus by Tab yet must not take it from a click. Clicking
    // it here plays nothing, as the recorder's handler only notes the call.
    for (QWidget *clicked : others + QList<QWidget *>{m_window->Image2}) {
        QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(QApplication::focusWidget(), m_window->Button1);
    }
}

void TestMainWindow::handCursorOnlyOverTheMakerLabel()
{
    QCOMPARE(m_window->Label4->cursor().shape(), Qt::PointingHandCursor);
    // A widget without a cursor of its own reports its parent's, so the shape alone does not tell
    // where it was set. The attribute does, and shows that the neighbours have none.
    QVERIFY(m_window->Label4->testAttribute(Qt::WA_SetCursor));
    QVERIFY(!m_window->Label3->testAttribute(Qt::WA_SetCursor));
    QVERIFY(!m_window->Panel1->testAttribute(Qt::WA_SetCursor));
}

void TestMainWindow::buttonsReachTheirHandlers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("handler");

    // Button3 is left out because its handler closes the window, while the test ends by checking
    // that the window is still visible. It has its own test.
    QTest::newRow("Create Server") << QStringLiteral("Button1") << QStringLiteral("Button1Click");
    QTest::newRow("Join Server") << QStringLiteral("Button2") << QStringLiteral("Button2Click");
    QTest::newRow("Skip Turn") << QStringLiteral("Button4") << QStringLiteral("Button4Click");
    QTest::newRow("New Game") << QStringLiteral("Button5") << QStringLiteral("Button5Click");
}

void TestMainWindow::buttonsReachTheirHandlers()
{
    QFETCH(QString, button);
    QFETCH(QString, handler);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::mouseClick(child<QPushButton>(*m_window, button), Qt::LeftButton);
    QCOMPARE(m_window->calls, QStringList{handler});
    QVERIFY(m_window->isVisible());
}

void TestMainWindow::boardPressReachesImage2MouseDown()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // A press is enough, with no release, and the right button counts as well. The position is
    // relative to Image2.
    QTest::mousePress(m_window->Image2, Qt::RightButton, {}, QPoint(170, 90));
    QCOMPARE(m_window->calls, QStringList{QStringLiteral("Image2MouseDown 170 90")});
}

void TestMainWindow::quitRunsForm1CloseThenCloses()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::mouseClick(m_window->Button3, Qt::LeftButton);
    // The click runs Button3Click, whose base version closes the window, and the closing runs
    // Form1Close. The order of the entries proves that chain.
    QCOMPARE(m_window->calls,
             QStringList({QStringLiteral("Button3Click"), QStringLiteral("Form1Close")}));
    QVERIFY(!m_window->isVisible());
}

// Handlers run inside RunHandler: an error ends the handler, shows the
// default error box, and the program goes on.
void TestMainWindow::anErrorInAHandlerIsShownAndTheWindowGoesOn()
{
    QStringList shown;
    // Answers each box in the user's place: it keeps the text and accepts the box at once, so the
    // test does not wait for someone to press a button.
    OpenBox::setResponder([&shown](OpenBox &box) {
        shown << box.text();
        box.accept();
    });
    m_window->throwOnClose = true;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // close() returns true only if the closing was accepted, so the error raised in Form1Close
    // must not hold the window open.
    QVERIFY(m_window->close());
    // The box shows the exception's text with a full stop added, so "Socket error 10053" becomes
    // "Socket error 10053."
    QCOMPARE(shown, QStringList{QStringLiteral("Socket error 10053.")});
    QVERIFY(!m_window->isVisible());
}

void TestMainWindow::maximisedTheBoardStaysAtTheTopLeft()
{
    m_window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The resize may arrive some time after the window is first exposed, so the condition is
    // retried. It also shows that the fixed maximum of 411 by 339 gives way while the window is
    // maximised.
    QTRY_VERIFY(m_window->width() > 411 && m_window->height() > 339);

    const QSize size = m_window->size();
    // The board's widget takes all the space gained, while the side panel keeps its width of 91
    // and the status bar its height of 19, each at its own edge.
    QCOMPARE(m_window->Image2->geometry(), QRect(0, 0, size.width() - 91, size.height() - 19));
    QCOMPARE(m_window->Panel1->geometry(), QRect(size.width() - 91, 0, 91, size.height() - 19));
    QCOMPARE(m_window->StatusBar1->geometry(), QRect(0, size.height() - 19, size.width(), 19));
    // Panel3 stays at the foot of the side panel: 19 for the status bar, then 21 for its own
    // height and 1 for the bevel. At the normal height this gives 339 - 19 - 22 = 298, the
    // position checked again at the end.
    QCOMPARE(m_window->Panel3->geometry(), QRect(1, size.height() - 19 - 22, 89, 21));
    // The widgets grow but their pictures do not, so the 320 by 320 board is neither stretched nor
    // redrawn larger.
    QCOMPARE(m_window->Image2->image().size(), QSize(320, 320));
    QCOMPARE(m_window->Image1->image().size(), QSize(89, 297));
    // The buttons stay where they were on the side panel.
    QCOMPARE(m_window->Button1->geometry(), QRect(8, 8, 75, 21));

    // Two presses land on the widget but beside the picture, one past its right edge and one below
    // it, and must not reach the handler. The third, at (300, 300), lies inside and is the one
    // entry expected, with its coordinates unchanged.
    QTest::mousePress(m_window->Image2, Qt::LeftButton, {}, QPoint(330, 10));
    QTest::mousePress(m_window->Image2, Qt::LeftButton, {}, QPoint(10, 330));
    QTest::mousePress(m_window->Image2, Qt::LeftButton, {}, QPoint(300, 300));
    QCOMPARE(m_window->calls, QStringList{QStringLiteral("Image2MouseDown 300 300")});

    m_window->showNormal();
    // Retried like the maximising, as the window may shrink a little later. Then the size limit
    // must be back in force and the parts in their first places.
    QTRY_COMPARE(m_window->size(), QSize(411, 339));
    QCOMPARE(m_window->maximumSize(), QSize(411, 339));
    QCOMPARE(m_window->Image2->geometry(), QRect(0, 0, 320, 320));
    QCOMPARE(m_window->Panel3->geometry(), QRect(1, 298, 89, 21));
    QCOMPARE(m_window->Image1->geometry(), QRect(1, 1, 89, 297));
}

// Supplies main() with a QApplication and runs the tests. The moc output is included after it
// because the class is defined in this source file and not in a header; without it the Q_OBJECT
// class would not link.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
