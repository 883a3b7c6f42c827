#include "net/form1.h"
#include "ui/icon.h"

#include <QApplication>

// The application's name is set, its display name deliberately not: on
// Linux a display name would be appended to every window's caption.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentavo"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.quorvane.Zentavo"));
    QApplication::setWindowIcon(zentavo::MainIcon());

    // Form1Create runs inside the constructor, the splash first; the window
    // shows once the splash has gone, centred on the screen.
    zentavo::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
