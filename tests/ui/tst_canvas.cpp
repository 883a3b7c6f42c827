// The canvas: its rectangle, line, masked-image and text operations, and the
// drawing state that lasts from one operation to the next.

#include "ui/canvas.h"
#include "ui/fonts.h"
#include "uitest.h"

#include <QtTest/QTest>

using namespace zentavo;
using zentavo::test::Black;
using zentavo::test::Lime;
using zentavo::test::Navy;
using zentavo::test::pixel;
using zentavo::test::Teal;
using zentavo::test::White;

namespace {

// A 4 x 4 image, red where its mask is set in a checkerboard.
MaskedImage checkerboard()
{
    // The whole image is red, so what shows through is decided by the mask alone; if the mask were
    // ignored, a full red square would appear.
    QImage colour(4, 4, QImage::Format_RGB32);
    colour.fill(QColor(0xFF, 0x00, 0x00));
    // One bit per pixel: setPixel() on this format takes an index into the two-entry colour table,
    // not a colour, so the table is filled first. Index 1 marks a pixel that is drawn.
    QImage mask(4, 4, QImage::Format_MonoLSB);
    mask.setColorCount(2);
    mask.setColor(0, qRgb(0, 0, 0));
    mask.setColor(1, qRgb(255, 255, 255));
    // Odd sums are set: (0, 0) is clear, (1, 0) and (0, 1) are set, which gives 8 of the 16
    // pixels.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            mask.setPixel(x, y, uint((x + y) % 2));
    return {colour, mask};
}

} // namespace

class TestCanvas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsBlank();
    // QtTest calls a slot ending in _data as the table for the slot of the same name, then runs
    // that slot once per row.
    void rectangle_data();
    void rectangle();
    void horizontalLineExcludesItsEnd();
    void drawsThroughTheMask();
    void textOutFillsTheCellsOnlyWithASolidBrush_data();
    void textOutFillsTheCellsOnlyWithASolidBrush();
    void operationsLeaveTheStateAsTheyFoundIt();
    void denseScreenScalesEveryPixel();
};

void TestCanvas::startsBlank()
{
    const Canvas canvas(QSize(30, 20), 1.0);
    QCOMPARE(canvas.image().size(), QSize(30, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            QCOMPARE(pixel(canvas.image(), x, y), White);
}

void TestCanvas::rectangle_data()
{
    // QFETCH in rectangle() finds these columns by name at run time, so names and types must agree
    // in both places.
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("right");  // exclusive
    QTest::addColumn<int>("bottom"); // exclusive
    QTest::addColumn<BrushStyle>("brush");

    QTest::newRow("a board cell, solid") << 40 << 40 << 80 << 80 << BrushStyle::Solid;
    QTest::newRow("clear brush: outline only") << 40 << 40 << 80 << 80 << BrushStyle::Clear;
    QTest::newRow("at the origin") << 0 << 0 << 40 << 40 << BrushStyle::Solid;
    // On the 100 x 100 canvas only the left and top outlines are visible; the other two would lie
    // at 119.
    QTest::newRow("over the far edges") << 80 << 80 << 120 << 120 << BrushStyle::Solid;
    // Here left and right - 1 are both 10, so each pixel is an edge and no room is left for the
    // brush.
    QTest::newRow("one pixel wide: all outline") << 10 << 10 << 11 << 20 << BrushStyle::Solid;
    QTest::newRow("two pixels high: all outline") << 10 << 10 << 30 << 12 << BrushStyle::Solid;
    // With left equal to right no x satisfies both bounds, so the expected picture is entirely
    // white; the inverted row works the same way.
    QTest::newRow("no width: nothing") << 10 << 10 << 10 << 20 << BrushStyle::Solid;
    QTest::newRow("inverted: nothing") << 30 << 30 << 20 << 20 << BrushStyle::Solid;
}

// The outline lies on the rectangle's own outermost pixels: columns left and
// right - 1, rows top and bottom - 1.
void TestCanvas::rectangle()
{
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, right);
    QFETCH(int, bottom);
    QFETCH(BrushStyle, brush);

    Canvas canvas(QSize(100, 100), 1.0);
    canvas.setBrushColor(Black);
    canvas.setBrushStyle(brush);
    canvas.setPenColor(Teal);
    canvas.rectangle(left, top, right, bottom);

    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            // The loops visit canvas pixels only, so a rectangle reaching past the canvas needs no
            // clipping here.
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            // Without the inside term, x == left would mark the full height of the canvas as
            // outline.
            const bool edge = inside
                              && (x == left || x == right - 1 || y == top || y == bottom - 1);
            // The edge is tested first because edge pixels are inside too. White covers both the
            // surroundings and the interior under a clear brush.
            const QColor expected = edge                                   ? Teal
                                    : inside && brush == BrushStyle::Solid ? Black
                                                                           : White;
            const QColor actual = pixel(canvas.image(), x, y);
            if (actual != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(actual.name(), expected.name())));
        }
    }
}

void TestCanvas::horizontalLineExcludesItsEnd()
{
    Canvas canvas(QSize(20, 5), 1.0);
    canvas.setPenColor(Navy);
    // From x = 3 up to but not including 10, on row 2: seven pixels, 3 to 9. The rows above and
    // below are checked to prove the line is one pixel thick.
    canvas.horizontalLine(3, 10, 2);
    for (int x = 0; x < 20; ++x) {
        QCOMPARE(pixel(canvas.image(), x, 2), x >= 3 && x < 10 ? Navy : White);
        QCOMPARE(pixel(canvas.image(), x, 1), White);
        QCOMPARE(pixel(canvas.image(), x, 3), White);
    }
}

void TestCanvas::drawsThroughTheMask()
{
    Canvas canvas(QSize(10, 10), 1.0);
    canvas.draw(3, 5, checkerboard());
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Subtracting the draw position gives the image's own coordinates: canvas (3, 5) is
            // its clear (0, 0), canvas (4, 5) its set (1, 0).
            const bool covered = x >= 3 && x < 7 && y >= 5 && y < 9 && (x - 3 + y - 5) % 2 == 1;
            QCOMPARE(pixel(canvas.image(), x, y), covered ? QColor(0xFF, 0x00, 0x00) : White);
        }
    }
}

void TestCanvas::textOutFillsTheCellsOnlyWithASolidBrush_data()
{
    QTest::addColumn<BrushStyle>("brush");
    QTest::newRow("solid") << BrushStyle::Solid;
    QTest::newRow("clear") << BrushStyle::Clear;
}

void TestCanvas::textOutFillsTheCellsOnlyWithASolidBrush()
{
    QFETCH(BrushStyle, brush);
    Canvas canvas(QSize(200, 80), 1.0);
    canvas.setBrushColor(Black);
    canvas.setBrushStyle(brush);
    const QFont font = fonts::arial(20);
    canvas.setFont(font, Lime);
    canvas.textOut(30, 20, QStringLiteral("Equals!"));

    const QFontMetrics metrics(font);
    // The point given to textOut is the top-left corner of the cells, not the baseline; they span
    // the text's advance by the font's full height.
    const QRect cells(30, 20, metrics.horizontalAdvance(QStringLiteral("Equals!")),
                      metrics.height());
    // The top-left corner of the cells lies above the capitals: brush or nothing.
    QCOMPARE(pixel(canvas.image(), cells.left(), cells.top()),
             brush == BrushStyle::Solid ? Black : White);
    QCOMPARE(pixel(canvas.image(), cells.left() - 1, cells.top()), White);
    QCOMPARE(pixel(canvas.image(), cells.left(), cells.top() - 1), White);
    // QRect::right() is left + width - 1, so one more is the first column outside the cells.
    QCOMPARE(pixel(canvas.image(), cells.right() + 1, cells.bottom()), White);

    int inked = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Only exact Lime counts as ink; edge pixels blended by smoothing are passed over.
            if (pixel(canvas.image(), x, y) == Lime) {
                QVERIFY2(cells.contains(x, y), "text drawn outside its character cells");
                ++inked;
            }
        }
    }
    // Guards against an empty pass: with no text drawn, the containment check above would never
    // run.
    QVERIFY(inked > 20);
}

void TestCanvas::operationsLeaveTheStateAsTheyFoundIt()
{
    // All five settings are made before any operation and read back only after all four have run,
    // so a change left behind by one of them shows at the end.
    Canvas canvas(QSize(50, 50), 1.0);
    const QFont font = fonts::arial(13);
    canvas.setBrushColor(Navy);
    canvas.setBrushStyle(BrushStyle::Clear);
    canvas.setPenColor(Lime);
    canvas.setFont(font, Teal);

    canvas.rectangle(1, 1, 20, 20);
    canvas.horizontalLine(0, 50, 30);
    canvas.draw(5, 5, checkerboard());
    canvas.textOut(2, 2, QStringLiteral("x"));

    QCOMPARE(canvas.brushColor(), Navy);
    QCOMPARE(canvas.brushStyle(), BrushStyle::Clear);
    QCOMPARE(canvas.penColor(), Lime);
    QCOMPARE(canvas.font(), font);
    QCOMPARE(canvas.fontColor(), Teal);
}

// At a pixel ratio of 2 a logical pixel is a 2 x 2 block: the outline stays
// one logical pixel wide.
void TestCanvas::denseScreenScalesEveryPixel()
{
    Canvas canvas(QSize(50, 50), 2.0);
    QCOMPARE(canvas.image().size(), QSize(100, 100));
    QCOMPARE(canvas.image().devicePixelRatio(), 2.0);

    canvas.setBrushColor(Black);
    canvas.setPenColor(Teal);
    canvas.rectangle(10, 10, 20, 20);
    const QImage &image = canvas.image();
    // Device row 30 is logical row 15, halfway down, so it crosses only the left and right
    // outlines. Logical columns 10 to 19 become device columns 20 to 39: outline at 20-21 and
    // 38-39, brush from 22 to 37.
    QCOMPARE(pixel(image, 19, 30), White);
    QCOMPARE(pixel(image, 20, 30), Teal);
    QCOMPARE(pixel(image, 21, 30), Teal);
    QCOMPARE(pixel(image, 22, 30), Black);
    QCOMPARE(pixel(image, 37, 30), Black);
    QCOMPARE(pixel(image, 38, 30), Teal);
    QCOMPARE(pixel(image, 39, 30), Teal);
    QCOMPARE(pixel(image, 40, 30), White);
}

// The generated main() creates the application object before the tests run, which the font work in
// the text tests depends on.
QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
