#pragma once

// The named colours the window and the About box are drawn in.

#include <QColor>

namespace zentavo::colors {

inline const QColor Black(0x00, 0x00, 0x00);
inline const QColor Navy(0x00, 0x00, 0x80);
inline const QColor Teal(0x00, 0x80, 0x80);
inline const QColor Gray(0x80, 0x80, 0x80);
inline const QColor Blue(0x00, 0x00, 0xFF);
inline const QColor Red(0xFF, 0x00, 0x00);
inline const QColor Lime(0x00, 0xFF, 0x00);
inline const QColor Yellow(0xFF, 0xFF, 0x00);
inline const QColor Aqua(0x00, 0xFF, 0xFF);
inline const QColor White(0xFF, 0xFF, 0xFF);

} // namespace zentavo::colors
