#pragma once

// Helpers shared by the user-interface tests.

#include "ui/mainwindow.h"

#include <QColor>
#include <QImage>
#include <QtTest/QTest>

namespace zentavo::test {

inline const WindowOptions NoSplash{.showSplash = false};

// The colours the tests expect, written out here rather than taken from the
// code under test.
inline const QColor White(0xFF, 0xFF, 0xFF);
inline const QColor Black(0x00, 0x00, 0x00);
inline const QColor Navy(0x00, 0x00, 0x80);
inline const QColor Teal(0x00, 0x80, 0x80);
inline const QColor Gray(0x80, 0x80, 0x80);
inline const QColor Blue(0x00, 0x00, 0xFF);
inline const QColor Red(0xFF, 0x00, 0x00);
inline const QColor Lime(0x00, 0xFF, 0x00);
inline const QColor Yellow(0xFF, 0xFF, 0x00);
inline const QColor Aqua(0x00, 0xFF, 0xFF);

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
