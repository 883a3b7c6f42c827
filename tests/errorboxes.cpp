// Every test program with a window shows what the socket components report
// unhandled in the default error box, as the game's window does: the tests
// read those boxes as a player would.

#include "platform/handler.h"

#include <QApplication>

namespace {

void showUnhandledErrorsInBoxes()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        zentavo::ShowUnhandledErrorsInBoxes();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(showUnhandledErrorsInBoxes)
