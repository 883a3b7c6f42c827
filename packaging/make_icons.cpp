// Writes the application icon into a hicolor icon theme folder:
//
//     make_icons <pixel art folder> <theme folder> <icon name> <size>...
//
// makes <theme folder>/<size>x<size>/apps/<icon name>.png for each size, and
// <theme folder>/scalable/apps/<icon name>.svg for the size "scalable".
//
// Every size is drawn for itself, so that none is a blurred copy of another.
// Up to 48 pixels the icon is pixel art in the 16 colours of MAINICON:
// MAINICON itself at 32, and at the other sizes the pictures drawn pixel by
// pixel in <pixel art folder>/<size>x<size>.xpm. Above that, and as SVG,
// the same board is drawn from shapes.

#include "ui/icon.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// The board as shapes, in the 32 x 32 square MAINICON is drawn in: a grey top
// face in perspective, narrow at the far edge and wide at the near one, with
// a black edge and six cells along each side; below the near edge its front
// side, dark grey with a black foot.

constexpr qreal Side = 32;
constexpr qreal FarY = 5, NearY = 25;
constexpr qreal FarLeft = 8, FarRight = 24;
constexpr qreal NearLeft = 1, NearRight = 31;
constexpr qreal FrontBottom = 28, Foot = 1;
constexpr qreal Edge = 1;   // the black edge of the face, measured across
constexpr qreal Grid = 0.8; // the grey lines between the cells
constexpr int Cells = 6;

// The far edge is this much further away than the near one; rows on screen
// are evenly spaced in 1/distance, which makes them shorter towards the back.
constexpr qreal Depth = (NearRight - NearLeft) / (FarRight - FarLeft);

// The coloured cells, as on MAINICON: a few of each side in the middle.
constexpr std::array<std::array<char, Cells>, Cells> Pieces = {{
    {'.', '.', '.', '.', '.', '.'},
    {'.', '.', 'r', '.', '.', '.'},
    {'.', 'b', 'r', 'b', '.', '.'},
    {'.', '.', 'b', 'r', 'r', '.'},
    {'.', '.', 'r', 'b', '.', '.'},
    {'.', '.', '.', '.', '.', '.'},
}};

constexpr QRgb Black = qRgb(0x00, 0x00, 0x00);
constexpr QRgb Gray = qRgb(0x80, 0x80, 0x80);
constexpr QRgb Silver = qRgb(0xC0, 0xC0, 0xC0);
constexpr QRgb Red = qRgb(0xFF, 0x00, 0x00);
constexpr QRgb Blue = qRgb(0x00, 0x00, 0xFF);

struct Shape {
    QPolygonF outline;
    QRgb colour;
};

// The screen row of a line across the board, from 0 at the far edge to 1 at
// the near one.
qreal rowY(qreal depth)
{
    const qreal distance = Depth - depth * (Depth - 1);
    const qreal s = (1 / distance - 1 / Depth) / (1 - 1 / Depth);
    return FarY + s * (NearY - FarY);
}

qreal leftAt(qreal y)
{
    return FarLeft + (y - FarY) / (NearY - FarY) * (NearLeft - FarLeft);
}

qreal rightAt(qreal y)
{
    return FarRight + (y - FarY) / (NearY - FarY) * (NearRight - FarRight);
}

// The point of the top face at a fraction `across` of its width, on row y.
QPointF facePoint(qreal across, qreal y)
{
    return {leftAt(y) + across * (rightAt(y) - leftAt(y)), y};
}

// Everything horizontal is moved onto whole pixels at that many pixels per
// unit, so that at a given size the rows and the edge stay sharp; without a
// scale (for SVG) nothing moves.
class Snap {
public:
    explicit Snap(std::optional<qreal> pixelsPerUnit) : m_scale(pixelsPerUnit) {}

    [[nodiscard]] qreal y(qreal y) const
    {
        return m_scale ? std::round(y * *m_scale) / *m_scale : y;
    }

    // A band of the given thickness starting at y, at least a pixel thick.
    [[nodiscard]] std::pair<qreal, qreal> band(qreal y, qreal thickness) const
    {
        if (!m_scale)
            return {y, y + thickness};
        const qreal top = this->y(y);
        return {top, top + std::max(1.0, std::round(thickness * *m_scale)) / *m_scale};
    }

private:
    std::optional<qreal> m_scale;
};

QPolygonF quad(QPointF a, QPointF b, QPointF c, QPointF d)
{
    return QPolygonF({a, b, c, d});
}

// The shapes of the board, to be drawn in order, each over the ones before.
QList<Shape> boardShapes(std::optional<qreal> pixelsPerUnit)
{
    const Snap snap(pixelsPerUnit);
    QList<Shape> shapes;

    // The face, black, and inside its edge the grey of the cells.
    shapes.append(
        {quad({FarLeft, FarY}, {FarRight, FarY}, {NearRight, NearY}, {NearLeft, NearY}), Black});
    const qreal innerTop = snap.y(FarY + Edge);
    shapes.append({quad({leftAt(innerTop) + Edge, innerTop}, {rightAt(innerTop) - Edge, innerTop},
                        {NearRight - Edge, NearY}, {NearLeft + Edge, NearY}),
                   Silver});

    // The coloured cells.
    for (int row = 0; row < Cells; ++row) {
        const qreal top = snap.y(rowY(qreal(row) / Cells));
        const qreal bottom = snap.y(rowY(qreal(row + 1) / Cells));
        for (int column = 0; column < Cells; ++column) {
            const char piece = Pieces[std::size_t(row)][std::size_t(column)];
            if (piece == '.')
                continue;
            const qreal left = qreal(column) / Cells, right = qreal(column + 1) / Cells;
            shapes.append({quad(facePoint(left, top), facePoint(right, top),
                                facePoint(right, bottom), facePoint(left, bottom)),
                           piece == 'r' ? Red : Blue});
        }
    }

    // The grid: lines across between the rows, and lines towards the far
    // edge between the columns, inside the black edge.
    for (int row = 1; row < Cells; ++row) {
        const auto [top, bottom] = snap.band(rowY(qreal(row) / Cells) - Grid / 2, Grid);
        shapes.append({quad({leftAt(top) + Edge, top}, {rightAt(top) - Edge, top},
                            {rightAt(bottom) - Edge, bottom}, {leftAt(bottom) + Edge, bottom}),
                       Gray});
    }
    for (int column = 1; column < Cells; ++column) {
        const qreal across = qreal(column) / Cells;
        const QPointF far = facePoint(across, innerTop);
        const QPointF near = facePoint(across, NearY);
        const QPointF half(Grid / 2, 0);
        shapes.append({quad(far - half, far + half, near + half, near - half), Gray});
    }

    // The front side below the near edge.
    const qreal foot = snap.y(FrontBottom - Foot);
    shapes.append(
        {quad({NearLeft, NearY}, {NearRight, NearY}, {NearRight, foot}, {NearLeft, foot}), Gray});
    shapes.append({quad({NearLeft, foot}, {NearRight, foot}, {NearRight, FrontBottom},
                        {NearLeft, FrontBottom}),
                   Black});
    return shapes;
}

QImage drawnBoard(int size)
{
    const qreal scale = size / Side;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.scale(scale, scale);
    for (const Shape &shape : boardShapes(scale)) {
        painter.setBrush(QColor(shape.colour));
        painter.drawPolygon(shape.outline);
    }
    return image;
}

QByteArray boardSvg()
{
    QByteArray svg;
    QXmlStreamWriter xml(&svg);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("svg"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
    const QString side = QString::number(Side);
    xml.writeAttribute(QStringLiteral("width"), side);
    xml.writeAttribute(QStringLiteral("height"), side);
    xml.writeAttribute(QStringLiteral("viewBox"), QStringLiteral("0 0 %1 %1").arg(side));
    for (const Shape &shape : boardShapes(std::nullopt)) {
        QStringList points;
        for (const QPointF point : shape.outline)
            points << QStringLiteral("%1,%2").arg(point.x(), 0, 'g', 5).arg(point.y(), 0, 'g', 5);
        xml.writeEmptyElement(QStringLiteral("polygon"));
        xml.writeAttribute(QStringLiteral("fill"), QColor(shape.colour).name());
        xml.writeAttribute(QStringLiteral("points"), points.join(u' '));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return svg;
}

// ---------------------------------------------------------------------------

// The largest pixel art; every larger size is drawn from the shapes.
constexpr int LargestPixelArt = 48;

int fail(const QString &what)
{
    std::fprintf(stderr, "make_icons: %s\n", qPrintable(what));
    return 1;
}

// The icon at a size, or a null image with the reason in `error`.
QImage iconAt(int size, const QDir &pixelArt, QString &error)
{
    const QImage mainIcon = zentavo::MainIconImage();
    if (size == mainIcon.width())
        return mainIcon.convertToFormat(QImage::Format_ARGB32);
    if (size > LargestPixelArt)
        return drawnBoard(size).convertToFormat(QImage::Format_ARGB32);

    const QString path = pixelArt.filePath(QStringLiteral("%1x%1.xpm").arg(size));
    const QImage picture(path, "XPM");
    if (picture.isNull())
        error = QStringLiteral("no pixel art at %1").arg(path);
    else if (picture.size() != QSize(size, size))
        error = QStringLiteral("%1 is not %2 x %2 pixels").arg(path, QString::number(size));
    else
        return picture.convertToFormat(QImage::Format_ARGB32);
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 5)
        return fail(QStringLiteral(
            "usage: make_icons <pixel art folder> <theme folder> <icon name> <size>..."));

    const QDir pixelArt(QString::fromLocal8Bit(argv[1]));
    const QString theme = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const QString size = QString::fromLocal8Bit(argv[i]);
        if (size == u"scalable") {
            const QString folder = theme + QStringLiteral("/scalable/apps");
            QFile file(folder + u'/' + name + QStringLiteral(".svg"));
            if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)
                || file.write(boardSvg()) < 0 || !file.flush())
                return fail(QStringLiteral("cannot write ") + file.fileName());
            continue;
        }

        bool ok = false;
        const int pixels = size.toInt(&ok);
        if (!ok || pixels < 1 || pixels > 1024)
            return fail(QStringLiteral("not an icon size: ") + size);
        QString error;
        const QImage icon = iconAt(pixels, pixelArt, error);
        if (icon.isNull())
            return fail(error);
        const QString folder = theme + QStringLiteral("/%1x%1/apps").arg(pixels);
        const QString path = folder + u'/' + name + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !icon.save(path, "PNG"))
            return fail(QStringLiteral("cannot write ") + path);
    }
    return 0;
}
