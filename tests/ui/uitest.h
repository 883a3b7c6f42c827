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

// A pixel of the banner's yellow letters, anti-aliased over black or teal:
// strong red and green, little blue. Teal has no red, black nothing.
inline bool yellowish(QRgb rgb)
{
    return qRed(rgb) >= 128 && qGreen(rgb) >= 128 && qBlue(rgb) < 100;
}

} // namespace zentavo::test
