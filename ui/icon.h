#pragma once

// MAINICON, the application icon, made in code; and the icon the desktop
// shows for the game.

#include <QIcon>
#include <QImage>

namespace zentavo {

// 32 x 32 pixels in the 16 colours of the standard palette, plus one
// transparent entry for the mask: a grey board seen in perspective with a
// few red and a few blue cells, transparent around it.
QImage MainIconImage();

// The same as an icon. Needs the application object.
QIcon MainIcon();

// The window's icon: where the game is installed, the icon theme's icon
// named like the application's desktop entry (QGuiApplication::
// desktopFileName), drawn for every size a desktop asks for; elsewhere
// MAINICON with the pixel art of 16, 22, 24 and 48 pixels. Needs the
// application object.
QIcon ApplicationIcon();

} // namespace zentavo
