// The icons the package installs, as the build wrote them into its hicolor
// folder: every size there, each one crisp, and the one the window takes.

#include "ui/icon.h"

#include <QtTest/QTest>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>

using namespace zentavo;

namespace {

const QString Theme = QStringLiteral(ZENTAVO_ICON_THEME);
const QString Name = QStringLiteral(ZENTAVO_ICON_NAME);
const QList<int> Sizes = {16, 22, 24, 32, 48, 64, 128, 256};

QImage installedIcon(int size)
{
    return QImage(Theme + QStringLiteral("/%1x%1/apps/").arg(size) + Name + QStringLiteral(".png"))
        .convertToFormat(QImage::Format_ARGB32);
}

// The colours the board is drawn in, all from MAINICON's palette.
constexpr QRgb Black = qRgb(0x00, 0x00, 0x00);
constexpr QRgb Gray = qRgb(0x80, 0x80, 0x80);
constexpr QRgb Silver = qRgb(0xC0, 0xC0, 0xC0);
constexpr QRgb Red = qRgb(0xFF, 0x00, 0x00);
constexpr QRgb Blue = qRgb(0x00, 0x00, 0xFF);
const QSet<QRgb> BoardColours = {Black, Gray, Silver, Red, Blue};

QString hex(QRgb pixel)
{
    return QStringLiteral("#%1").arg(pixel, 8, 16, QLatin1Char('0'));
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everySize_data();
    void everySize();
    void pixelArt_data();
    void pixelArt();
    void mainIconAt32();
    void drawnSizesHaveSharpEdges_data();
    void drawnSizesHaveSharpEdges();
    void scalable();
    void windowIconFromTheTheme();
};

void TestIcons::everySize_data()
{
    QTest::addColumn<int>("size");
    for (int size : Sizes)
        QTest::addRow("%dx%d", size, size) << size;
}

// Each size is there, exactly as large as its folder says, transparent
// around the board and opaque in its middle, and shows the board's colours.
void TestIcons::everySize()
{
    QFETCH(int, size);
    const QImage icon = installedIcon(size);
    QVERIFY2(!icon.isNull(), "missing or unreadable");
    QCOMPARE(icon.size(), QSize(size, size));
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
        QCOMPARE(qAlpha(icon.pixel(corner)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);

    QSet<QRgb> shown;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            shown.insert(icon.pixel(x, y));
    for (const QRgb colour : BoardColours)
        QVERIFY2(shown.contains(colour), qPrintable(hex(colour) + QStringLiteral(" is missing")));
}

void TestIcons::pixelArt_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48})
        QTest::addRow("%dx%d", size, size) << size;
}

// The small sizes are drawn pixel by pixel, not scaled: no pixel is partly
// transparent, and none has a colour of its own between two of the board's.
void TestIcons::pixelArt()
{
    QFETCH(int, size);
    const QImage icon = installedIcon(size);
    QVERIFY(!icon.isNull());
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = icon.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            if (qAlpha(pixel) != 255 || !BoardColours.contains(pixel))
                QFAIL(qPrintable(
                    QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(hex(pixel))));
        }
    }
}

// At its own size the icon is MAINICON, the window's built-in icon.
void TestIcons::mainIconAt32()
{
    const QImage mainIcon = MainIconImage().convertToFormat(QImage::Format_ARGB32);
    const QImage icon = installedIcon(32);
    QCOMPARE(icon.size(), mainIcon.size());
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb original = mainIcon.pixel(x, y);
            const QRgb written = icon.pixel(x, y);
            // Fully transparent pixels may carry any colour.
            if (written != original && (qAlpha(written) != 0 || qAlpha(original) != 0))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(hex(written), hex(original))));
        }
    }
}

void TestIcons::drawnSizesHaveSharpEdges_data()
{
    QTest::addColumn<int>("size");
    for (int size : {64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

// Above the pixel art the board is drawn from its shapes at each size, with
// edges a pixel wide. A smaller icon scaled up instead would blur them over
// several pixels: the partly transparent pixels around the board would be
// many times as many as the pixels along its outline (about three times the
// icon's side).
void TestIcons::drawnSizesHaveSharpEdges()
{
    QFETCH(int, size);
    const QImage icon = installedIcon(size);
    QVERIFY(!icon.isNull());
    int partlyTransparent = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int alpha = qAlpha(icon.pixel(x, y));
            if (alpha > 0 && alpha < 255)
                ++partlyTransparent;
        }
    }
    QVERIFY2(partlyTransparent <= 3 * size,
             qPrintable(QStringLiteral("%1 partly transparent pixels").arg(partlyTransparent)));
}

// The scalable icon is an SVG picture of the same 32-unit board, in its
// colours.
void TestIcons::scalable()
{
    QFile file(Theme + QStringLiteral("/scalable/apps/") + Name + QStringLiteral(".svg"));
    QVERIFY2(file.open(QIODevice::ReadOnly), "missing or unreadable");
    QXmlStreamReader svg(&file);
    QVERIFY(svg.readNextStartElement());
    QCOMPARE(svg.name(), u"svg");
    QCOMPARE(svg.namespaceUri(), u"http://www.w3.org/2000/svg");
    QCOMPARE(svg.attributes().value(QLatin1String("viewBox")), u"0 0 32 32");

    QSet<QRgb> fills;
    while (svg.readNextStartElement()) {
        QCOMPARE(svg.name(), u"polygon");
        fills.insert(QColor::fromString(svg.attributes().value(QLatin1String("fill"))).rgb());
        svg.skipCurrentElement();
    }
    QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    QCOMPARE(fills, BoardColours);
}

// Installed, the icons are found under the desktop entry's name, and the
// window offers the desktop every size; at 32 pixels it is still MAINICON.
// Not installed, the window has MAINICON alone.
void TestIcons::windowIconFromTheTheme()
{
    // The icons as the package installs them into the hicolor theme, with
    // the index the theme itself provides.
    QTemporaryDir icons;
    QVERIFY(icons.isValid());
    const QDir hicolor(icons.filePath(QStringLiteral("hicolor")));
    QString index = QStringLiteral("[Icon Theme]\nName=Hicolor\nDirectories=");
    QString folders;
    for (const int size : Sizes) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        index += folder + u',';
        folders += QStringLiteral("[%1]\nSize=%2\nType=Fixed\n").arg(folder).arg(size);
        QVERIFY(hicolor.mkpath(folder));
        QVERIFY(QFile::copy(Theme + u'/' + folder + u'/' + Name + QStringLiteral(".png"),
                            hicolor.filePath(folder + u'/' + Name + QStringLiteral(".png"))));
    }
    QFile indexFile(hicolor.filePath(QStringLiteral("index.theme")));
    QVERIFY(indexFile.open(QIODevice::WriteOnly));
    QVERIFY(indexFile.write((index + u'\n' + folders).toUtf8()) > 0);
    indexFile.close();
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    QGuiApplication::setDesktopFileName(Name);
    const QIcon installed = ApplicationIcon();
    for (const int size : Sizes)
        QVERIFY2(installed.availableSizes().contains(QSize(size, size)),
                 qPrintable(QString::number(size)));
    QCOMPARE(installed.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
             MainIconImage().convertToFormat(QImage::Format_ARGB32));

    QGuiApplication::setDesktopFileName(QStringLiteral("example.quorvane.NotInstalled"));
    const QIcon fallback = ApplicationIcon();
    QList<QSize> sizes = fallback.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}}));
    QCOMPARE(fallback.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
             MainIconImage().convertToFormat(QImage::Format_ARGB32));
    // The small sizes are the pixel art itself, not MAINICON scaled.
    const QImage art(QStringLiteral(ZENTAVO_ICON_SOURCES "/16x16.xpm"));
    QVERIFY(!art.isNull());
    QCOMPARE(fallback.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32),
             art.convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
