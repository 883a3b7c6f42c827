#include "ui/pieces.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace zentavo {

namespace {

constexpr qreal Centre = PieceSize / 2.0;
constexpr qreal Radius = 19.0; // the disc is 38 pixels across
constexpr qreal RimStart = 18.0;

// Brightness at `r` logical pixels from the centre, inside the disc: 255 at
// the centre falling by 10 a pixel, then from the rim's start a steeper fall
// to 25 at the very edge.
int brightness(qreal r)
{
    const qreal shaded = 255.0 - 10.0 * std::min(r, RimStart);
    const qreal rim = std::max(r - RimStart, 0.0) * (shaded - 25.0) / (Radius - RimStart);
    return qRound(shaded - rim);
}

} // namespace

MaskedImage PieceImage(PieceImageIndex index, qreal devicePixelRatio)
{
    const int side = qCeil(PieceSize * devicePixelRatio);
    QImage colour(side, side, QImage::Format_RGB32);
    colour.fill(Qt::black);
    QImage mask(side, side, QImage::Format_MonoLSB);
    mask.setColorCount(2);
    mask.setColor(0, qRgb(0, 0, 0));
    mask.setColor(1, qRgb(255, 255, 255));
    mask.fill(0);

    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            // Each device pixel is judged by its centre, in logical pixels.
            const qreal dx = (px + 0.5) / devicePixelRatio - Centre;
            const qreal dy = (py + 0.5) / devicePixelRatio - Centre;
            const qreal r = std::hypot(dx, dy);
            if (r >= Radius)
                continue;
            const int level = brightness(r);
            colour.setPixel(px, py, index == BlueDisc ? qRgb(0, 0, level) : qRgb(level, 0, 0));
            mask.setPixel(px, py, 1);
        }
    }
    colour.setDevicePixelRatio(devicePixelRatio);
    mask.setDevicePixelRatio(devicePixelRatio);
    return {colour, mask};
}

ImageList PieceImages(qreal devicePixelRatio)
{
    return {PieceImage(BlueDisc, devicePixelRatio), PieceImage(RedDisc, devicePixelRatio)};
}

} // namespace zentavo
