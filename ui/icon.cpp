#include "ui/icon.h"

#include <QGuiApplication>
#include <QPixmap>

#include <array>
#include <cmath>

// The pixel art, icon_16, icon_22, icon_24 and icon_48 (packaging/icons).
#include "16x16.xpm"
#include "22x22.xpm"
#include "24x24.xpm"
#include "48x48.xpm"

namespace zentavo {

namespace {

// The standard 16-colour palette, and the mask's entry after it.
enum Colour : uint {
    Black,
    Maroon,
    Green,
    Olive,
    Navy,
    Purple,
    Teal,
    Silver,
    Gray,
    Red,
    Lime,
    Yellow,
    Blue,
    Fuchsia,
    Aqua,
    White,
    Transparent,
};

const QList<QRgb> Palette = {
    qRgb(0x00, 0x00, 0x00), qRgb(0x80, 0x00, 0x00), qRgb(0x00, 0x80, 0x00), qRgb(0x80, 0x80, 0x00),
    qRgb(0x00, 0x00, 0x80), qRgb(0x80, 0x00, 0x80), qRgb(0x00, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0),
    qRgb(0x80, 0x80, 0x80), qRgb(0xFF, 0x00, 0x00), qRgb(0x00, 0xFF, 0x00), qRgb(0xFF, 0xFF, 0x00),
    qRgb(0x00, 0x00, 0xFF), qRgb(0xFF, 0x00, 0xFF), qRgb(0x00, 0xFF, 0xFF), qRgb(0xFF, 0xFF, 0xFF),
    qRgba(0, 0, 0, 0),
};

// The board's top face is a trapezoid, narrow at the far edge and wide at
// the near one; below the near edge its front side shows.
constexpr double FarRow = 5, NearRow = 25;     // top face, rows [FarRow, NearRow)
constexpr double FarLeft = 8, FarRight = 24;   // columns [left, right) of the far edge
constexpr double NearLeft = 1, NearRight = 31; // ... and of the near edge
constexpr int FrontRows = 3;                   // the front side below the face
constexpr int Cells = 6;                       // cells along each side, in the picture

// The far edge is this much further away than the near one; it makes the
// rows shorter towards the back.
constexpr double Depth = (NearRight - NearLeft) / (FarRight - FarLeft);

// The coloured cells: a few of each side, in the middle of the board.
constexpr std::array<std::array<char, Cells>, Cells> Pieces = {{
    {'.', '.', '.', '.', '.', '.'},
    {'.', '.', 'r', '.', '.', '.'},
    {'.', 'b', 'r', 'b', '.', '.'},
    {'.', '.', 'b', 'r', 'r', '.'},
    {'.', '.', 'r', 'b', '.', '.'},
    {'.', '.', '.', '.', '.', '.'},
}};

// Where the centre of pixel (px, py) lies on the top face, in cells, or a
// negative column when it lies outside it.
struct FacePoint {
    double column = -1;
    double row = -1;
};

FacePoint facePoint(int px, int py)
{
    const double s = (py + 0.5 - FarRow) / (NearRow - FarRow); // 0 far .. 1 near, on screen
    if (s < 0 || s >= 1)
        return {};
    const double left = FarLeft + s * (NearLeft - FarLeft);
    const double right = FarRight + s * (NearRight - FarRight);
    const double u = (px + 0.5 - left) / (right - left);
    if (u < 0 || u >= 1)
        return {};
    // Rows on screen are evenly spaced in 1/distance, not in distance.
    const double distance = 1.0 / (1.0 / Depth + s * (1.0 - 1.0 / Depth));
    const double t = (Depth - distance) / (Depth - 1.0); // 0 far .. 1 near, on the board
    return {u * Cells, t * Cells};
}

Colour facePixel(int px, int py)
{
    const FacePoint here = facePoint(px, py);
    const FacePoint left = facePoint(px - 1, py);
    const FacePoint above = facePoint(px, py - 1);
    const int column = static_cast<int>(here.column);
    const int row = static_cast<int>(here.row);
    // The face's edges in black; a grid line where the cell changes from the
    // pixel to the left or above.
    if (left.column < 0 || above.column < 0 || facePoint(px + 1, py).column < 0)
        return Black;
    if (static_cast<int>(left.column) != column || static_cast<int>(above.row) != row)
        return Gray;
    switch (Pieces[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]) {
    case 'r':
        return Red;
    case 'b':
        return Blue;
    default:
        return Silver;
    }
}

} // namespace

QImage MainIconImage()
{
    QImage image(32, 32, QImage::Format_Indexed8);
    image.setColorTable(Palette);
    image.fill(Transparent);
    for (int py = 0; py < 32; ++py) {
        for (int px = 0; px < 32; ++px) {
            if (facePoint(px, py).column >= 0)
                image.setPixel(px, py, facePixel(px, py));
        }
    }
    // The front side: the near edge's columns, dark grey with a black foot.
    for (int py = static_cast<int>(NearRow); py < static_cast<int>(NearRow) + FrontRows; ++py) {
        const bool foot = py == static_cast<int>(NearRow) + FrontRows - 1;
        for (int px = static_cast<int>(NearLeft); px < static_cast<int>(NearRight); ++px)
            image.setPixel(px, py, foot ? Black : Gray);
    }
    return image;
}

QIcon MainIcon()
{
    return QIcon(QPixmap::fromImage(MainIconImage()));
}

QIcon ApplicationIcon()
{
    // Not installed: MAINICON and the pixel art of the other small sizes,
    // built into the program as the XPM arrays they are. (Read from files or
    // resources, each would have every image format plugin loaded to look at
    // it, with libjpeg.)
    QIcon builtIn = MainIcon();
    for (const char *const *art : {icon_16, icon_22, icon_24, icon_48})
        builtIn.addPixmap(QPixmap::fromImage(QImage(art)));
    return QIcon::fromTheme(QGuiApplication::desktopFileName(), builtIn);
}

} // namespace zentavo
