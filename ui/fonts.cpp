#include "ui/fonts.h"

// The window is drawn in MS Sans Serif, Arial, Arial Black and Times New
// Roman, which are not free; the Liberation fonts (Debian's
// fonts-liberation) stand in for them. Liberation Sans and Serif share the
// metrics of Arial and Times New Roman, and Liberation Sans also stands in for
// MS Sans Serif, the nearest outline face to that bitmap font. Liberation has
// no black weight: asking for one gives its boldest face. The character
// heights stay those the window is drawn with, since em size is what both
// measure.

namespace zentavo::fonts {

namespace {

QFont make(const QString &family, int pixels, QFont::Weight weight)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

const QString Sans = QStringLiteral("Liberation Sans");
const QString Serif = QStringLiteral("Liberation Serif");

} // namespace

QFont msSansSerif(int pixels, bool bold)
{
    return make(Sans, pixels, bold ? QFont::Bold : QFont::Normal);
}

QFont arial(int pixels)
{
    return make(Sans, pixels, QFont::Normal);
}

QFont arialBlack(int pixels)
{
    return make(Sans, pixels, QFont::Black);
}

QFont timesNewRoman(int pixels)
{
    return make(Serif, pixels, QFont::Normal);
}

} // namespace zentavo::fonts
