// The icons the package installs, as the build wrote them into its hicolor
// folder.

#include "ui/icon.h"

#include <QtTest/QTest>

#include <QImage>
#include <QSet>

using namespace zentavo;

namespace {

QImage installedIcon(int size)
{
    return QImage(QString::fromUtf8(ZENTAVO_ICON_THEME)
                  + QStringLiteral("/%1x%1/apps/").arg(size)
                  + QString::fromUtf8(ZENTAVO_ICON_NAME) + QStringLiteral(".png"))
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void everySize_data();
    void everySize();
    void wholeMultiplesAreBlocks_data();
    void wholeMultiplesAreBlocks();
    void otherSizesAreSmoothed_data();
    void otherSizesAreSmoothed();

private:
    QImage m_original;
};

void TestIcons::initTestCase()
{
    m_original = MainIconImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(m_original.size(), QSize(32, 32));
    // What the checks below rely on: a transparent corner, an opaque middle.
    QCOMPARE(qAlpha(m_original.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(m_original.pixel(16, 16)), 255);
}

void TestIcons::everySize_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

// Each size is there, square, transparent around the board and opaque in
// its middle.
void TestIcons::everySize()
{
    QFETCH(int, size);
    const QImage icon = installedIcon(size);
    QVERIFY2(!icon.isNull(), "missing or unreadable");
    QCOMPARE(icon.size(), QSize(size, size));
    for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1),
                                QPoint(size - 1, size - 1)})
        QCOMPARE(qAlpha(icon.pixel(corner)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

void TestIcons::wholeMultiplesAreBlocks_data()
{
    QTest::addColumn<int>("size");
    for (int size : {32, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

// The pixel art stays crisp: every pixel of the original becomes a block of
// exactly its colour.
void TestIcons::wholeMultiplesAreBlocks()
{
    QFETCH(int, size);
    const QImage icon = installedIcon(size);
    QVERIFY(!icon.isNull());
    const int scale = size / m_original.width();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb original = m_original.pixel(x / scale, y / scale);
            const QRgb written = icon.pixel(x, y);
            // Fully transparent pixels may carry any colour.
            if (written != original && (qAlpha(written) != 0 || qAlpha(original) != 0))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, not %4")
                                     .arg(x).arg(y).arg(written, 8, 16, QLatin1Char('0')).arg(original, 8, 16, QLatin1Char('0'))));
        }
    }
}

void TestIcons::otherSizesAreSmoothed_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16x16") << 16;
    QTest::newRow("48x48") << 48;
}

// Scaled smoothly, neighbouring colours blend: there are colours the
// original does not have, and edges that are partly transparent.
void TestIcons::otherSizesAreSmoothed()
{
    QFETCH(int, size);
    const QImage icon = installedIcon(size);
    QVERIFY(!icon.isNull());
    QSet<QRgb> originalColours;
    for (int y = 0; y < m_original.height(); ++y)
        for (int x = 0; x < m_original.width(); ++x)
            originalColours.insert(m_original.pixel(x, y));

    bool newColour = false;
    bool partlyTransparent = false;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = icon.pixel(x, y);
            newColour |= qAlpha(pixel) == 255 && !originalColours.contains(pixel);
            partlyTransparent |= qAlpha(pixel) > 0 && qAlpha(pixel) < 255;
        }
    }
    QVERIFY(newColour);
    QVERIFY(partlyTransparent);
}

QTEST_GUILESS_MAIN(TestIcons)
#include "tst_icons.moc"
