#pragma once

// Helpers shared by the user-interface tests.

#include "ui/mainwindow.h"

#include <QColor>
#include <QImage>
#include <QtTest/QTest>

namespace zentavo::test {

inline const WindowOptions NoSplash{.showSplash = false};

inline QColor pixel(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// Where the whole board view has been drawn with yellow text, anti-aliased
// over black and teal: mostly yellow, and no teal has as much red.
inline bool yellowish(QRgb rgb)
{
    return qRed(rgb) >= 128 && qGreen(rgb) >= 128 && qBlue(rgb) < 100;
}

} // namespace zentavo::test
