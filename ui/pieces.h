#pragma once

// The two piece images of the board (ImageList1), made in code.

#include "ui/canvas.h"

#include <array>

namespace zentavo {

inline constexpr int PieceSize = 40; // logical pixels, one board cell

enum PieceImageIndex : int {
    BlueDisc = 0, // a piece of the local player, cell code 1
    RedDisc = 1,  // a piece of the opponent, cell code 2
};

using ImageList = std::array<MaskedImage, 2>;

// A 40 x 40 image of a disc 38 pixels across, centred, shaded from full
// brightness at its centre (about 255 - 10r at r pixels out) to a dark rim
// in its outermost ring; one colour channel only, black outside the disc.
// Its mask is the disc: the outermost row and column and the corners stay
// transparent. At a pixel ratio above 1 the same disc is drawn finer.
MaskedImage PieceImage(PieceImageIndex index, qreal devicePixelRatio = 1.0);

// ImageList1: both images, at their indexes.
ImageList PieceImages(qreal devicePixelRatio = 1.0);

} // namespace zentavo
