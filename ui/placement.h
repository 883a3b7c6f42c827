#pragma once

class QWidget;

namespace zentavo {

// Moves a window that is about to be shown to the middle of its screen.
void CentreOnScreen(QWidget &window);

} // namespace zentavo
