#pragma once

// How assistive technologies (screen readers, braille displays) see the
// window's own widgets. Qt's widgets describe themselves; these are the ones
// drawn here:
// - the main window is a frame named by its title;
// - the board view is a table of 64 cells (ui/boardtable.h);
// - a captioned panel is static text, named by its caption unless it has an
//   accessible name of its own; a panel without a caption is a pane;
// - the status bar is a status bar, named by its text in the same way;
// - a label is static text named by its text, and a link label a link that
//   can be pressed; a shadow label is left out (invisible).
// Each keeps its name current and reports every change as it happens.

namespace zentavo {

// Installs the interfaces above for the widgets asked about from now on.
// Qt keeps the first interface it makes for a widget, so the main window
// calls this before it creates its components. Calling it again does nothing.
void installAccessibleInterfaces();

} // namespace zentavo
