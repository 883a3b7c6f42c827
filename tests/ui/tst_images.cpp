// The images made in code: the two piece images and the application icon.

#include "ui/icon.h"
#include "ui/pieces.h"

#include <QtTest/QTest>

#include <cmath>

using namespace zentavo;

namespace {

bool opaque(const MaskedImage &image, int x, int y)
{
    return image.mask().pixelIndex(x, y) == 1;
}

// The piece's own channel at (x, y), after checking that the other two are 0.
int channel(const MaskedImage &image, PieceImageIndex index, int x, int y)
{
    const QRgb rgb = image.colour().pixel(x, y);
    if (index == BlueDisc) {
        if (qRed(rgb) != 0 || qGreen(rgb) != 0)
            return -1;
        return qBlue(rgb);
    }
    if (qGreen(rgb) != 0 || qBlue(rgb) != 0)
        return -1;
    return qRed(rgb);
}

// Rows for the tests that hold for both piece images.
void pieceRows()
{
    QTest::addColumn<PieceImageIndex>("index");
    QTest::newRow("0: blue, the local player's") << BlueDisc;
    QTest::newRow("1: red, the opponent's") << RedDisc;
}

} // namespace

class TestImages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pieceMaskIsACentredDisc_data() { pieceRows(); }
    void pieceMaskIsACentredDisc();
    void pieceIsShadedInOneChannel_data() { pieceRows(); }
    void pieceIsShadedInOneChannel();
    void pieceIsDrawnFinerOnDenseScreens_data() { pieceRows(); }
    void pieceIsDrawnFinerOnDenseScreens();
    void imageListHoldsBlueThenRed();
    void iconIsABoardInSixteenColours();
};

void TestImages::pieceMaskIsACentredDisc()
{
    QFETCH(PieceImageIndex, index);
    const MaskedImage image = PieceImage(index);
    QCOMPARE(image.colour().size(), QSize(40, 40));
    QCOMPARE(image.mask().size(), QSize(40, 40));
    QCOMPARE(image.mask().depth(), 1);

    // The outermost rows and columns are transparent ...
    for (int i = 0; i < 40; ++i) {
        QVERIFY(!opaque(image, i, 0));
        QVERIFY(!opaque(image, i, 39));
        QVERIFY(!opaque(image, 0, i));
        QVERIFY(!opaque(image, 39, i));
    }
    // ... the next ones are the disc's widest extent ...
    QVERIFY(opaque(image, 19, 1) && opaque(image, 20, 38));
    QVERIFY(opaque(image, 1, 19) && opaque(image, 38, 20));
    // ... and the corners stay transparent.
    QVERIFY(!opaque(image, 1, 1) && !opaque(image, 38, 1));
    QVERIFY(!opaque(image, 1, 38) && !opaque(image, 38, 38));
    QVERIFY(!opaque(image, 6, 6));

    // Symmetric about the centre, and as large as a disc 38 across.
    int area = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            QCOMPARE(opaque(image, x, y), opaque(image, 39 - x, y));
            QCOMPARE(opaque(image, x, y), opaque(image, y, x));
            area += opaque(image, x, y);
        }
    }
    const double disc = M_PI * 19 * 19;
    QVERIFY2(std::abs(area - disc) < 40, qPrintable(QString::number(area)));
}

void TestImages::pieceIsShadedInOneChannel()
{
    QFETCH(PieceImageIndex, index);
    const MaskedImage image = PieceImage(index);

    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (!opaque(image, x, y))
                QCOMPARE(QColor(image.colour().pixel(x, y)), QColor(0, 0, 0));
            else
                QVERIFY2(channel(image, index, x, y) >= 0, "a second channel is lit");
        }
    }

    // Along a radius: full at the centre, about 255 - 10r, darkest at the rim.
    QVERIFY(channel(image, index, 20, 20) >= 245);
    int previous = 255;
    for (int x = 20; x <= 38; ++x) {
        const int level = channel(image, index, x, 20);
        QVERIFY2(level <= previous, qPrintable(QStringLiteral("brighter again at x = %1").arg(x)));
        previous = level;
    }
    const int atSeventeen = channel(image, index, 36, 20); // centre of pixel 36 lies 16.5 out
    QVERIFY2(atSeventeen >= 70 && atSeventeen <= 100, qPrintable(QString::number(atSeventeen)));
    QVERIFY2(channel(image, index, 38, 20) <= 60, "no dark rim");

    // One picture, always the same.
    QCOMPARE(PieceImage(index).colour(), image.colour());
    QCOMPARE(PieceImage(index).mask(), image.mask());
}

void TestImages::pieceIsDrawnFinerOnDenseScreens()
{
    QFETCH(PieceImageIndex, index);
    const MaskedImage image = PieceImage(index, 2.0);
    QCOMPARE(image.colour().size(), QSize(80, 80));
    QCOMPARE(image.masked().devicePixelRatio(), 2.0);
    QCOMPARE(image.masked().deviceIndependentSize(), QSizeF(40, 40));
    // Logical row 20, columns 0.75 and 1.25: outside and inside the disc.
    QVERIFY(!opaque(image, 1, 40));
    QVERIFY(opaque(image, 2, 40));
    QVERIFY(channel(image, index, 40, 40) >= 245);
}

void TestImages::imageListHoldsBlueThenRed()
{
    const ImageList images = PieceImages();
    QVERIFY(qBlue(images[0].colour().pixel(20, 20)) > 200);
    QVERIFY(qRed(images[1].colour().pixel(20, 20)) > 200);
    QCOMPARE(images[0].masked().pixel(20, 20), images[0].colour().pixel(20, 20));
    QCOMPARE(qAlpha(images[0].masked().pixel(0, 0)), 0);
}

void TestImages::iconIsABoardInSixteenColours()
{
    const QImage icon = MainIconImage();
    QCOMPARE(icon.size(), QSize(32, 32));
    QCOMPARE(icon.format(), QImage::Format_Indexed8);

    // Sixteen opaque colours and the mask's transparent entry.
    int opaqueEntries = 0;
    for (const QRgb entry : icon.colorTable())
        opaqueEntries += qAlpha(entry) == 255;
    QCOMPARE(opaqueEntries, 16);
    QCOMPARE(icon.colorCount(), 17);

    // Transparent around the board.
    for (int i = 0; i < 32; ++i) {
        QCOMPARE(qAlpha(icon.pixel(i, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(i, 31)), 0);
        QCOMPARE(qAlpha(icon.pixel(0, i)), 0);
    }
    // Mostly grey, with a few red and a few blue cells.
    int grey = 0, red = 0, blue = 0, opaquePixels = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb rgb = icon.pixel(x, y);
            if (qAlpha(rgb) == 0)
                continue;
            ++opaquePixels;
            grey += qRed(rgb) == qGreen(rgb) && qGreen(rgb) == qBlue(rgb) && qRed(rgb) >= 0x80;
            red += rgb == qRgb(0xFF, 0, 0);
            blue += rgb == qRgb(0, 0, 0xFF);
        }
    }
    QVERIFY(red >= 4 && blue >= 4);
    QVERIFY(grey > 2 * (red + blue));
    QVERIFY(opaquePixels < 32 * 32 * 3 / 4);
    // The board is narrower at the back than at the front.
    auto rowWidth = [&icon](int y) {
        int width = 0;
        for (int x = 0; x < 32; ++x)
            width += qAlpha(icon.pixel(x, y)) != 0;
        return width;
    };
    QVERIFY(rowWidth(6) + 6 < rowWidth(23));

    QVERIFY(MainIcon().availableSizes().contains(QSize(32, 32)));
}

QTEST_MAIN(TestImages)
#include "tst_images.moc"
