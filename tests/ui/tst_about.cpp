// TForm3, the About box and start-up splash: its layout, the shared tick
// counter, the splash closing itself on the 21st tick, the About box staying
// open, and both shown from the main window.

#include "ui/about.h"
#include "ui/boardview.h"
#include "ui/label.h"
#include "ui/mainwindow.h"
#include "ui/picture.h"
#include "uitest.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <memory>

using namespace zentavo;
using zentavo::test::pixel;

namespace {

// Runs `look` on the modal window once it is up, from inside its loop.
void whenModal(std::function<void(QWidget *)> look)
{
    // A zero timer fires on the next pass of an event loop, so this must be called before the
    // blocking call that opens the modal window. `look` receives null if no modal window is up by
    // then.
    QTimer::singleShot(0, qApp,
                       [look = std::move(look)] { look(QApplication::activeModalWidget()); });
}

} // namespace

// Qt Test runs the slots in this order, pairing `geometry` with the rows of `geometry_data`.
// SplashTicks is a global that outlives each case, so the cases rely on a new TForm3 setting it to
// 0.
class TestAbout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geometry_data();
    void geometry();
    void creationAndStackingOrder();
    void backgroundGradient();
    void creationResetsTheSharedCounterAndStartsTheTimer();
    void splashModeHasNoBorderNoButtonAndThePictureSize();
    void splashClosesOnTheTwentyFirstTick();
    void aboutBoxNeverClosesByItself();
    void closeButtonClosesAndStopsTheTimer();
    void splashRunsBeforeTheMainWindowShows();
    void eachClickOnTheMakerLabelOpensANewAboutBox();
};

// The rows follow the creation order of the labels, which is why Label1 comes last. `pixels` is
// the font's pixel size, not the label's height.
void TestAbout::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("pixels");

    QTest::newRow("Label2, title first line")
        << QStringLiteral("Label2") << QPoint(80, -1) << QStringLiteral("Zen")
        << QColor(0x00, 0x00, 0xFF) << 24;
    // A shadow sits one pixel right of and below its text: (48, 59) against (47, 58) for Label5.
    // It is created first, so the text is painted over it.
    QTest::newRow("Label4, maker's shadow")
        << QStringLiteral("Label4") << QPoint(48, 59) << QStringLiteral("Quorvane")
        << QColor(0x00, 0xFF, 0xFF) << 33;
    QTest::newRow("Label5, maker") << QStringLiteral("Label5") << QPoint(47, 58)
                                   << QStringLiteral("Quorvane") << QColor(0x00, 0x80, 0x80) << 33;
    QTest::newRow("Label7, author's shadow")
        << QStringLiteral("Label7") << QPoint(17, 116) << QStringLiteral("Author: Quorvane Team")
        << QColor(0x00, 0xFF, 0xFF) << 19;
    QTest::newRow("Label8, author")
        << QStringLiteral("Label8") << QPoint(16, 115) << QStringLiteral("Author: Quorvane Team")
        << QColor(0x00, 0x00, 0x80) << 19;
    QTest::newRow("Label9, version") << QStringLiteral("Label9") << QPoint(175, 38)
                                     << QStringLiteral("v.1.0") << QColor(0xFF, 0xFF, 0x00) << 11;
    QTest::newRow("Label10, e-mail")
        << QStringLiteral("Label10") << QPoint(23, 138)
        << QStringLiteral("e-mail: team@quorvane.test") << QColor(0x00, 0xFF, 0x00) << 13;
    QTest::newRow("Label11, web") << QStringLiteral("Label11") << QPoint(35, 99)
                                  << QStringLiteral("www.quorvane.test") << QColor(0xFF, 0xFF, 0x00)
                                  << 13;
    QTest::newRow("Label1, title second line")
        << QStringLiteral("Label1") << QPoint(54, 23) << QStringLiteral("tavo")
        << QColor(0xFF, 0x00, 0x00) << 24;
}

void TestAbout::geometry()
{
    QFETCH(QString, name);
    QFETCH(QPoint, position);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QFETCH(int, pixels);

    // Declared before the form so that it is destroyed after it. In the other order the owner
    // would delete a child that lives on the stack.
    QWidget owner;
    const TForm3 about(&owner);
    QCOMPARE(about.size(), QSize(216, 197));
    QCOMPARE(about.Image1->geometry(), QRect(0, 0, 216, 197));
    QCOMPARE(about.Button1->geometry(), QRect(14, 162, 189, 22));
    QCOMPARE(about.Button1->text(), QStringLiteral("CLoSE"));

    // The lookup goes by objectName, so a renamed object gives null here even if the member still
    // exists.
    const auto *label = about.findChild<Label *>(name);
    QVERIFY(label);
    QCOMPARE(label->pos(), position);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->color(), color);
    // QFontInfo tells the size of the font really in use, while QFont::pixelSize() is -1 for a
    // font set in points.
    QCOMPARE(QFontInfo(label->font()).pixelSize(), pixels);
    QCOMPARE(label->size(), label->sizeHint());
    // Every line fits inside the window.
    QVERIFY2(label->geometry().right() < 216,
             qPrintable(QString::number(label->geometry().right())));
}

void TestAbout::creationAndStackingOrder()
{
    QWidget owner;
    const TForm3 about(&owner);
    QStringList order;
    // children() lists siblings from the bottom of the stack to the top, so one list checks both
    // orders. Objects that are neither widgets nor timers are left out.
    for (const QObject *child : about.children()) {
        if (child->isWidgetType() || qobject_cast<const QTimer *>(child))
            order << child->objectName();
    }
    QCOMPARE(order,
             QStringLiteral("Image1 Label2 Label4 Label5 Label7 Label8 Label9 Label10 Label11 "
                            "Label1 Button1 Timer1")
                 .split(u' '));
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    // In milliseconds: a splash that closes on tick 21 stays up for about 2.1 seconds.
    QCOMPARE(about.Timer1->interval(), 100);
    // A dialog border with a title and no buttons in it.
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(flags.testFlag(Qt::Dialog));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));
    QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));
}

void TestAbout::backgroundGradient()
{
    QWidget owner;
    const TForm3 about(&owner);
    const QImage image = about.Image1->image();
    QCOMPARE(image.size(), QSize(216, 197));
    QCOMPARE(pixel(image, 0, 0), QColor(0x20, 0x20, 0x20));
    QCOMPARE(pixel(image, 215, 196), QColor(0x20, 0x20, 0xE4));
    for (int y = 0; y < 197; ++y) {
        // Blue rises by one per row and x plays no part: row 0 gives 32 (0x20), row 196 gives 228
        // (0xE4).
        const QColor row(32, 32, 32 + y);
        for (int x = 0; x < 216; ++x) {
            if (pixel(image, x, y) != row)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
}

void TestAbout::creationResetsTheSharedCounterAndStartsTheTimer()
{
    QWidget owner;
    // Any value but 0 would do; it makes the reset visible.
    SplashTicks = 17;
    const TForm3 first(&owner);
    QCOMPARE(SplashTicks, 0);
    QVERIFY(first.Timer1->isActive());

    TForm3 splash(&owner);
    // Ticks are counted only in splash mode; without this call the counter would stay at 0.
    splash.MakeSplash();
    for (int tick = 0; tick < 5; ++tick)
        splash.Timer1Timer();
    QCOMPARE(SplashTicks, 5);
    // Creating a form while a splash is counting sends that splash back to 0, so it would need 21
    // more ticks to close.
    const TForm3 another(&owner); // one counter for all of them
    QCOMPARE(SplashTicks, 0);
}

void TestAbout::splashModeHasNoBorderNoButtonAndThePictureSize()
{
    QWidget owner;
    TForm3 splash(&owner);
    // Called before show(), because Qt hides a visible widget when its window flags change.
    splash.MakeSplash();
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(splash.size(), QSize(216, 197));
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QCOMPARE(splash.frameGeometry().size(), QSize(216, 197));
    // Checked after show(): a child of a hidden window is never visible, so an earlier check would
    // prove nothing.
    QVERIFY(!splash.Button1->isVisible());
}

// The ticks are handed to the window directly; no event is processed in
// between, so the running timer adds none of its own.
void TestAbout::splashClosesOnTheTwentyFirstTick()
{
    QWidget owner;
    TForm3 splash(&owner);
    splash.MakeSplash();
    splash.show();
    // Escape is sent after the visibility check of tick 10, so it is the check of tick 11 that
    // would catch a splash closed by it.
    for (int tick = 1; tick <= 20; ++tick) {
        splash.Timer1Timer();
        QCOMPARE(SplashTicks, tick);
        QVERIFY2(splash.isVisible(), qPrintable(QStringLiteral("closed on tick %1").arg(tick)));
        // Escape leaves the splash, which has no button, to its timer.
        if (tick == 10)
            QTest::keyClick(&splash, Qt::Key_Escape);
    }
    splash.Timer1Timer();
    // Closing leaves the counter at 21; only the next form created resets it.
    QCOMPARE(SplashTicks, 21);
    QVERIFY(!splash.isVisible());
    QVERIFY(!splash.Timer1->isActive());
}

void TestAbout::aboutBoxNeverClosesByItself()
{
    QWidget owner;
    TForm3 about(&owner);
    about.show();
    // Far more than the 21 ticks that close a splash. The counter stays at 0 because these ticks
    // are not counted at all.
    for (int tick = 0; tick < 100; ++tick)
        about.Timer1Timer();
    QVERIFY(about.isVisible());
    QCOMPARE(SplashTicks, 0);
    QVERIFY(about.Timer1->isActive());

    // Escape closes it, as its button does: the timer stops with it.
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(!about.isVisible());
    QVERIFY(!about.Timer1->isActive());
}

void TestAbout::closeButtonClosesAndStopsTheTimer()
{
    QWidget owner;
    TForm3 about(&owner);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QTest::mouseClick(about.Button1, Qt::LeftButton);
    QVERIFY(!about.isVisible());
    QVERIFY(!about.Timer1->isActive());
}

// The real thing: the splash is modal while the window is being made, with
// the window not shown yet, and closes itself after 21 ticks of its timer.
void TestAbout::splashRunsBeforeTheMainWindowShows()
{
    // A failed QVERIFY inside the lambda leaves only the lambda, and a lambda that never ran would
    // fail nothing. This flag proves that it ran.
    bool looked = false;
    whenModal([&looked](QWidget *modal) {
        looked = true;
        auto *splash = qobject_cast<TForm3 *>(modal);
        QVERIFY(splash);
        QVERIFY(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!splash->Button1->isVisible());
        // The cast works although the window's constructor is still running, since its base
        // classes are complete by then.
        auto *owner = qobject_cast<MainWindow *>(splash->parentWidget());
        QVERIFY(owner);
        QVERIFY(!owner->isVisible());
        QCOMPARE(splash->geometry().center(), splash->screen()->availableGeometry().center());
    });

    // The constructor does not return until the splash has closed, so the lambda has to be queued
    // above.
    const MainWindow window; // default options: with the splash
    QVERIFY(looked);
    QCOMPARE(SplashTicks, 21);
    const QList<TForm3 *> instances = window.findChildren<TForm3 *>();
    // The closed splash is hidden, not deleted, and stays a child of the window.
    QCOMPARE(instances.size(), 1);
    QVERIFY(!instances.first()->isVisible());
    QVERIFY(!instances.first()->Timer1->isActive());
    // Form1Create went on after it.
    QCOMPARE(window.Image2->image().size(), QSize(320, 320));
    QCOMPARE(window.Image1->image().size(), QSize(89, 297));
}

void TestAbout::eachClickOnTheMakerLabelOpensANewAboutBox()
{
    // A splash would also be a TForm3 child of the window and would make four in the final count
    // instead of three.
    MainWindow window(test::NoSplash);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // What each showing looked like while it was up; the box is then closed
    // with its button, whatever it showed.
    struct Showing {
        // Still valid after the box closes, as the main window keeps it. The checks below depend
        // on that.
        TForm3 *about;
        int ticks;
        bool modal;
        bool framed;
        bool buttonVisible;
    };
    QList<Showing> seen;
    for (int showing = 1; showing <= 3; ++showing) {
        // Set afresh for each showing, so that the 0 read later proves that this click created a
        // form.
        SplashTicks = 99;
        whenModal([&seen](QWidget *modal) {
            auto *about = qobject_cast<TForm3 *>(modal);
            if (!about) {
                // The click below returns only when the modal loop ends, so an unexpected window
                // must be closed too or the test would hang. Nothing is added to `seen`, and the
                // size check then fails.
                if (modal)
                    modal->close();
                return;
            }
            // Values are only recorded here and checked after the box has closed. A QVERIFY
            // failing at this point would return before the button is clicked and leave the box
            // open.
            seen.append({about, SplashTicks, about->isModal(),
                         !about->windowFlags().testFlag(Qt::FramelessWindowHint),
                         about->Button1->isVisible()});
            QTest::mouseClick(about->Button1, Qt::LeftButton);
        });
        QTest::mouseClick(window.Label4, Qt::LeftButton);
        QCOMPARE(seen.size(), showing);
        const Showing &shown = seen.last();
        QCOMPARE(shown.ticks, 0);
        QVERIFY(shown.modal);
        QVERIFY(shown.framed);
        QVERIFY(shown.buttonVisible);
        QCOMPARE(shown.about->parentWidget(), &window);
        QCOMPARE(shown.about->windowTitle(), QStringLiteral("About"));
        QVERIFY(!shown.about->isVisible());
    }

    // Three different windows, all hidden, all still owned by the main window.
    QSet<TForm3 *> distinct;
    for (const Showing &shown : seen)
        distinct.insert(shown.about);
    // Comparing addresses is enough because no box is deleted between showings, so no address can
    // be reused.
    QCOMPARE(distinct.size(), 3);
    const QList<TForm3 *> owned = window.findChildren<TForm3 *>();
    // Compared as sets, since order does not matter. Equality means that no box was lost and that
    // the window owns no other TForm3.
    QCOMPARE(QSet<TForm3 *>(owned.begin(), owned.end()), distinct);
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
