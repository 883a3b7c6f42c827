#include "ui/icon.h"
#include "ui/mainwindow.h"

#include <QApplication>

// The application's name is set, its display name deliberately not: on
// Linux a display name would be appended to every window's caption.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentavo"));
    QApplication::setWindowIcon(zentavo::MainIcon());

    // Form1Create runs inside the constructor, the splash first; the window
    // shows once the splash has gone, centred on the screen.
    zentavo::MainWindow form1; // TODO(net): zentavo::TForm1 from "net/form1.h"
    form1.show();
    return QApplication::exec();
}
