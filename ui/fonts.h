#pragma once

// The window's fonts, by the names of the faces it is drawn with. Sizes are
// character heights in pixels: the height of the characters without the
// internal leading, which is the em size that QFont::setPixelSize() sets.

#include <QFont>

namespace zentavo::fonts {

QFont msSansSerif(int pixels, bool bold = false); // the windows' default font
QFont arial(int pixels);                          // the result banner
QFont arialBlack(int pixels);                     // the About box's title
QFont timesNewRoman(int pixels);                  // the About box's names

} // namespace zentavo::fonts
