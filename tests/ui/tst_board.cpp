// The board picture: what RepaintMap, the two highlights and the result
// banner draw, the drawing state they leave behind, and how a press on the
// picture becomes a pixel and a cell for Image2MouseDown.

#include "ui/boardview.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"
#include "uitest.h"

#include <QtTest/QTest>

#include <algorithm>
#include <climits>
#include <memory>

using namespace zentavo;
using zentavo::test::Black;
using zentavo::test::Lime;
using zentavo::test::pixel;
using zentavo::test::Teal;
using zentavo::test::Yellow;
using zentavo::test::yellowish;

namespace {

// One recorded call. The members stand in the order of Image2MouseDown's parameters, which the
// braced append in PressRecorder relies on.
struct Press {
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    int x;
    int y;
};

// The window as the play handlers see it: it records every press handed on.
class PressRecorder : public MainWindow {
public:
    PressRecorder() : MainWindow(test::NoSplash) {}
    QList<Press> presses;

protected:
    // The override records and does not call the base handler, so a press in these tests shows up
    // in `presses` and has no effect through MainWindow's own handler.
    void Image2MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x,
                         int y) override
    {
        presses.append({button, modifiers, x, y});
    }
};

// A cell of an empty board: black, outlined in teal on its outermost pixels.
QColor emptyCellPixel(int x, int y, QColor outline = Teal)
{
    // The remainder lets the function take whole-board pixels as well as offsets within a cell: x
    // = 79 gives 39 and x = 80 gives 0, both outline, while x = 81 gives 1, which is black unless
    // y lies on an edge. Coordinates must not be negative, because % would then give a negative
    // remainder that matches no edge.
    const int cx = x % 40, cy = y % 40;
    return cx == 0 || cx == 39 || cy == 0 || cy == 39 ? outline : Black;
}

// cellMatches calls its argument with two values. A default argument is not part of a function's
// type, so emptyCellPixel could not be passed directly.
const auto emptyCell = [](int dx, int dy) { return emptyCellPixel(dx, dy); };

// Compares the 40 x 40 pixels of cell (column, row) with `expected`, given
// the pixel's offset within the cell; reports the first difference.
template <typename Expected>
bool cellMatches(const QImage &image, int column, int row, Expected expected, QString *difference)
{
    for (int dy = 0; dy < 40; ++dy) {
        for (int dx = 0; dx < 40; ++dx) {
            const QColor actual = pixel(image, 40 * column + dx, 40 * row + dy);
            const QColor wanted = expected(dx, dy);
            if (actual != wanted) {
                *difference = QStringLiteral("cell (%1, %2) at (%3, %4): %5, expected %6")
                                  .arg(column)
                                  .arg(row)
                                  .arg(dx)
                                  .arg(dy)
                                  .arg(actual.name(), wanted.name());
                // Returning here keeps the message for the topmost, then leftmost, difference.
                // When the cell matches, `difference` is left untouched.
                return false;
            }
        }
    }
    return true;
}

// Cell pixels with a piece on them: the piece where its mask is set, the
// empty cell (in `outline`) around it.
auto pieceCell(const MaskedImage &piece, QColor outline = Teal)
{
    // The piece is captured by reference, so it must outlive the returned lambda; the tests use
    // the lambda within the statement that makes it. The outline is copied.
    return [&piece, outline](int dx, int dy) {
        // Mask index 1 means the piece covers this pixel. Offsets are used directly as image
        // pixels, which fits a piece image of 40 x 40.
        if (piece.mask().pixelIndex(dx, dy) == 1)
            return QColor(piece.colour().pixel(dx, dy));
        return emptyCellPixel(dx, dy, outline);
    };
}

// The leftmost and topmost columns and rows with yellow in them.
QPoint yellowCorner(const QImage &image)
{
    // Starting at INT_MAX lets the first yellow pixel replace both values. If there is none they
    // stay at INT_MAX, far from the positions the banner tests accept. The two minima are
    // independent, so the resulting point need not be yellow itself.
    QPoint corner(INT_MAX, INT_MAX);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (yellowish(image.pixel(x, y))) {
                corner.setX(std::min(corner.x(), x));
                corner.setY(std::min(corner.y(), y));
            }
        }
    }
    return corner;
}

} // namespace

// Each test drives a real window: it changes the game or calls a drawing method, then reads the
// picture back from Image2 and checks pixels and canvas state. The press tests send mouse events
// instead and read what was recorded. A function ending in _data supplies the rows for the test of
// the same name, which Qt Test runs once per row with init and cleanup around it.
class TestBoard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void startsAsSixtyFourEmptyCells();
    void screenShowsThePictureUnscaled();
    void piecesFollowTheMap();
    void otherCodesArePaintedEmpty();
    void highlight_data();
    void highlight();
    void highlightBeyondTheBoardShowsNothing_data();
    void highlightBeyondTheBoardShowsNothing();
    void banner_data();
    void banner();
    void equalsStartsTenPixelsFurtherRight();
    void repaintWipesBannerAndHighlights();

    void cellAt_data();
    void cellAt();
    void pressIsHandedOn_data();
    void pressIsHandedOn();
    void pressBesideThePictureIsIgnored_data();
    void pressBesideThePictureIsIgnored();

private:
    std::unique_ptr<PressRecorder> m_window;
};

void TestBoard::init()
{
    // A fresh window per row keeps the pen, font, map and recorded presses of one row out of the
    // next; pressIsHandedOn counts on starting with an empty list.
    m_window = std::make_unique<PressRecorder>();
}

void TestBoard::cleanup()
{
    // Destroying the window here means it is gone before the next one is built. Assigning in init
    // alone would construct the new window while the old one still existed.
    m_window.reset();
}

void TestBoard::startsAsSixtyFourEmptyCells()
{
    const QImage image = m_window->Image2->image();
    QCOMPARE(image.size(), QSize(320, 320));
    // Two teal pixels between neighbouring cells, one along the board's edges.
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Comparing by hand lets the failure message name the pixel, which a plain QCOMPARE in
            // the loop would not do.
            if (pixel(image, x, y) != emptyCellPixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3")
                                     .arg(x)
                                     .arg(y)
                                     .arg(pixel(image, x, y).name())));
        }
    }
    // These fixed positions check the cell border without going through emptyCellPixel: 39 ends
    // the first cell, 40 starts the second and 41 is already inside it.
    QCOMPARE(pixel(image, 39, 5), Teal);
    QCOMPARE(pixel(image, 40, 5), Teal);
    QCOMPARE(pixel(image, 41, 5), Black);
}

void TestBoard::screenShowsThePictureUnscaled()
{
    m_window->game.setCell(3, 4, Mine);
    m_window->RepaintMap();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // QImage equality also requires equal formats, so the grabbed image is converted before it is
    // compared.
    const QImage screen = m_window->Image2->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(screen, m_window->Image2->image());
}

void TestBoard::piecesFollowTheMap()
{
    Game &game = m_window->game;
    game.setCell(0, 0, Mine);
    game.setCell(7, 7, Theirs);
    // This cell and the next mirror each other and hold opposite pieces. If column and row were
    // swapped in painting, (5, 2) would show the red disc and the test would fail.
    game.setCell(2, 5, Theirs);
    game.setCell(5, 2, Mine);
    m_window->RepaintMap();

    const QImage image = m_window->Image2->image();
    const ImageList &images = m_window->Image2->images();
    QString difference;
    QVERIFY2(cellMatches(image, 0, 0, pieceCell(images[BlueDisc]), &difference),
             qPrintable(difference));
    QVERIFY2(cellMatches(image, 5, 2, pieceCell(images[BlueDisc]), &difference),
             qPrintable(difference));
    QVERIFY2(cellMatches(image, 7, 7, pieceCell(images[RedDisc]), &difference),
             qPrintable(difference));
    QVERIFY2(cellMatches(image, 2, 5, pieceCell(images[RedDisc]), &difference),
             qPrintable(difference));
    QVERIFY2(cellMatches(image, 3, 3, emptyCell, &difference), qPrintable(difference));

    // Read plainly: the centre shows the piece's colour, the corners the cell.
    QVERIFY(qBlue(image.pixel(220, 100)) > 200 && qRed(image.pixel(220, 100)) == 0);
    // 100 = 2 * 40 + 20 and 220 = 5 * 40 + 20, so this is the middle of cell (2, 5). The two
    // checks below read offsets (1, 1) and (0, 0) of cell (5, 2): background outside the disc,
    // then outline.
    QVERIFY(qRed(image.pixel(100, 220)) > 200 && qBlue(image.pixel(100, 220)) == 0);
    QCOMPARE(pixel(image, 201, 81), Black);
    QCOMPARE(pixel(image, 200, 80), Teal);
}

void TestBoard::otherCodesArePaintedEmpty()
{
    m_window->game.setCell(4, 4, 3);
    m_window->game.setCell(1, 6, 255);
    m_window->RepaintMap();
    const QImage image = m_window->Image2->image();
    QString difference;
    QVERIFY2(cellMatches(image, 4, 4, emptyCell, &difference), qPrintable(difference));
    QVERIFY2(cellMatches(image, 1, 6, emptyCell, &difference), qPrintable(difference));
}

void TestBoard::highlight_data()
{
    // The types declared here must be exactly those streamed into the rows and named in QFETCH; Qt
    // Test checks them at run time, not when compiling.
    QTest::addColumn<bool>("own");
    QTest::addColumn<QColor>("outline");
    QTest::addColumn<PieceImageIndex>("piece");

    QTest::newRow("own move: lime, blue disc") << true << Lime << BlueDisc;
    QTest::newRow("opponent's move: yellow, red disc") << false << Yellow << RedDisc;
}

void TestBoard::highlight()
{
    QFETCH(bool, own);
    QFETCH(QColor, outline);
    QFETCH(PieceImageIndex, piece);

    if (own)
        m_window->HighlightOwnMove(4, 2);
    else
        m_window->HighlightEnemyMove(4, 2);

    // No cell was set in the game, so the disc found here was drawn by the highlight call itself.
    const QImage image = m_window->Image2->image();
    QString difference;
    QVERIFY2(
        cellMatches(image, 4, 2,
                    pieceCell(m_window->Image2->images()[static_cast<std::size_t>(piece)], outline),
                    &difference),
        qPrintable(difference));
    // The neighbours keep their teal outlines.
    QCOMPARE(pixel(image, 159, 100), Teal);
    // Cell (4, 2) covers x 160 to 199 and y 80 to 119. The points at 159, 200 and y = 79 therefore
    // lie just outside it, on the left, right and upper neighbours.
    QCOMPARE(pixel(image, 200, 100), Teal);
    QCOMPARE(pixel(image, 180, 79), Teal);
    // The pen keeps the highlight's colour afterwards.
    QCOMPARE(m_window->Image2->canvas().penColor(), outline);
    QCOMPARE(m_window->Image2->canvas().brushColor(), Black);
}

void TestBoard::highlightBeyondTheBoardShowsNothing_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    QTest::newRow("column 8") << 8 << 0;
    QTest::newRow("row 8") << 7 << 8;
    QTest::newRow("column 9, on the border of Map") << 9 << 3;
    QTest::newRow("column -1") << -1 << 3;
    // 40 times either value does not fit in an int, so this row exercises the coordinate
    // arithmetic as well as the picture's edge.
    QTest::newRow("far out") << INT_MAX << INT_MIN;
}

void TestBoard::highlightBeyondTheBoardShowsNothing()
{
    QFETCH(int, x);
    QFETCH(int, y);
    // QImage shares its data until one copy is written to, so later painting on the board leaves
    // this snapshot as it was.
    const QImage before = m_window->Image2->image();
    m_window->HighlightOwnMove(x, y);
    QCOMPARE(m_window->Image2->image(), before);
    m_window->HighlightEnemyMove(x, y);
    QCOMPARE(m_window->Image2->image(), before);
    // Although nothing became visible, the pen has taken the second highlight's colour: a cell off
    // the board still changes the drawing state.
    QCOMPARE(m_window->Image2->canvas().penColor(), Yellow);
}

void TestBoard::banner_data()
{
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("left"); // the text's top-left corner
    QTest::addColumn<QChar>("initial");

    QTest::newRow("win") << Outcome::Win << 50 << QChar(u'Y');
    QTest::newRow("loss") << Outcome::Loss << 50 << QChar(u'Y');
    QTest::newRow("draw") << Outcome::Draw << 60 << QChar(u'E');
}

// Yellow 53-pixel letters over the middle of the board; the first letter's
// ink starts its left bearing to the right of the text's corner.
void TestBoard::banner()
{
    QFETCH(Outcome, outcome);
    QFETCH(int, left);
    QFETCH(QChar, initial);

    m_window->ShowResultBanner(outcome);
    const QFont font = fonts::arial(53);
    const QFontMetricsF metrics(font);
    const QPoint ink = yellowCorner(m_window->Image2->image());
    // The bearing is fractional while the ink is found at a whole pixel, hence the tolerance of
    // one pixel.
    QVERIFY2(qAbs(ink.x() - (left + metrics.leftBearing(initial))) <= 1.0,
             qPrintable(QString::number(ink.x())));
    // Capitals start below the top of the character cells, at 140.
    QVERIFY(ink.y() > 140 && ink.y() < 140 + metrics.ascent());

    // The font stays set, the brush is solid again.
    const Canvas &canvas = m_window->Image2->canvas();
    QCOMPARE(canvas.font().pixelSize(), 53);
    QCOMPARE(canvas.fontColor(), Yellow);
    QCOMPARE(canvas.brushStyle(), BrushStyle::Solid);
}

void TestBoard::equalsStartsTenPixelsFurtherRight()
{
    m_window->ShowResultBanner(Outcome::Win);
    const int win = yellowCorner(m_window->Image2->image()).x();
    // Without this repaint the first banner's Y, further left, would still be the leftmost yellow
    // and both measurements would be equal.
    m_window->RepaintMap();
    m_window->ShowResultBanner(Outcome::Draw);
    const int draw = yellowCorner(m_window->Image2->image()).x();

    const QFontMetricsF metrics(fonts::arial(53));
    // The ink starts at 60 plus the bearing of E and at 50 plus the bearing of Y, so the distance
    // is 10 plus the difference of the bearings. With bearings of 4 and 1, for example, it would
    // be 13.
    const qreal bearings = metrics.leftBearing(u'E') - metrics.leftBearing(u'Y');
    QVERIFY2(qAbs(draw - win - (10 + bearings)) <= 1.0,
             qPrintable(QStringLiteral("%1 then %2").arg(win).arg(draw)));
}

void TestBoard::repaintWipesBannerAndHighlights()
{
    m_window->game.setCell(3, 3, Mine);
    m_window->game.setCell(4, 4, Theirs);
    m_window->RepaintMap();
    const QImage clean = m_window->Image2->image();

    // Both highlighted cells are empty in the map, so the repaint has to remove the discs as well
    // as the coloured outlines.
    m_window->HighlightOwnMove(2, 2);
    m_window->HighlightEnemyMove(6, 1);
    m_window->ShowResultBanner(Outcome::Loss);
    // This shows that the drawing changed something; otherwise the final comparison would pass
    // even if RepaintMap did nothing.
    QVERIFY(m_window->Image2->image() != clean);

    m_window->RepaintMap();
    QCOMPARE(m_window->Image2->image(), clean);
}

void TestBoard::cellAt_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QPoint>("cell");

    QTest::newRow("origin") << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("39, 39: still the first cell") << QPoint(39, 39) << QPoint(0, 0);
    QTest::newRow("40, 39: the next column") << QPoint(40, 39) << QPoint(1, 0);
    QTest::newRow("39, 40: the next row") << QPoint(39, 40) << QPoint(0, 1);
    QTest::newRow("40, 40") << QPoint(40, 40) << QPoint(1, 1);
    QTest::newRow("319, 319: the last cell") << QPoint(319, 319) << QPoint(7, 7);
    QTest::newRow("0, 319") << QPoint(0, 319) << QPoint(0, 7);
    QTest::newRow("319, 0") << QPoint(319, 0) << QPoint(7, 0);
    // 170 / 40 is 4 and 90 / 40 is 2, remainders dropped. The unequal results also reveal a swap
    // of column and row.
    QTest::newRow("170, 90") << QPoint(170, 90) << QPoint(4, 2);
}

void TestBoard::cellAt()
{
    QFETCH(QPoint, pixel);
    QFETCH(QPoint, cell);
    // The qualification is needed because inside this class the plain name finds the test method,
    // not the function under test.
    QCOMPARE(zentavo::cellAt(pixel), cell);
}

void TestBoard::pressIsHandedOn_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    // (A press at QPoint(0, 0) would land in the view's middle: QTest reads
    // a null point as "the centre", so the origin is a cellAt row.)
    QTest::newRow("1, 1, left") << QPoint(1, 1) << Qt::LeftButton << Qt::KeyboardModifiers();
    QTest::newRow("39, 39, left") << QPoint(39, 39) << Qt::LeftButton << Qt::KeyboardModifiers();
    QTest::newRow("40, 39, right") << QPoint(40, 39) << Qt::RightButton << Qt::KeyboardModifiers();
    QTest::newRow("319, 319, middle")
        << QPoint(319, 319) << Qt::MiddleButton << Qt::KeyboardModifiers();
    QTest::newRow("319, 0, left with shift")
        << QPoint(319, 0) << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
    // A QPoint is null only when both coordinates are 0, so this point and (319, 0) are delivered
    // where they say.
    QTest::newRow("0, 319, right with control and alt")
        << QPoint(0, 319) << Qt::RightButton
        << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
}

void TestBoard::pressIsHandedOn()
{
    QFETCH(QPoint, pixel);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::mousePress(m_window->Image2, button, modifiers, pixel);
    // The release follows so that the count below also shows that letting go of the button is not
    // handed on as a second press.
    QTest::mouseRelease(m_window->Image2, button, modifiers, pixel);

    // A failed QCOMPARE returns from the test, so first() below is not reached with an empty list.
    QCOMPARE(m_window->presses.size(), 1);
    const Press press = m_window->presses.first();
    QCOMPARE(press.button, button);
    QCOMPARE(press.modifiers, modifiers);
    QCOMPARE(QPoint(press.x, press.y), pixel);
}

void TestBoard::pressBesideThePictureIsIgnored_data()
{
    QTest::addColumn<QPoint>("pixel");

    // The picture's pixels run from 0 to 319, so 320 is the first column outside it.
    QTest::newRow("right of the picture") << QPoint(320, 10);
    QTest::newRow("below the picture") << QPoint(10, 320);
    QTest::newRow("beyond both") << QPoint(399, 399);
}

// Only a maximised window makes the view larger than its picture; the view
// is enlarged directly here.
void TestBoard::pressBesideThePictureIsIgnored()
{
    QFETCH(QPoint, pixel);
    BoardView view;
    view.resize(320, 320);
    view.paintBoard(Game{});
    // Enlarging the view after painting leaves the picture at 320 x 320, as the next check
    // confirms, and opens a 80-pixel margin on the right and below.
    view.resize(400, 400);
    QCOMPARE(view.image().size(), QSize(320, 320));

    QList<QPoint> pressed;
    connect(&view, &BoardView::pressed, &view,
            [&pressed](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
                pressed.append({x, y});
            });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(&view, Qt::LeftButton, {}, pixel);
    QTest::mouseClick(&view, Qt::RightButton, {}, pixel);
    QVERIFY(pressed.isEmpty());
    // A click on the picture's last pixel must arrive. It proves that the connection works, so the
    // empty list above was not merely a signal that never fires.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(319, 319));
    QCOMPARE(pressed, QList<QPoint>{QPoint(319, 319)});
}

// The macro supplies main() and runs the private slots. The moc output is included after it
// because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TestBoard)
#include "tst_board.moc"
