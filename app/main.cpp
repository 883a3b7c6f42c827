#include "app/identity.h"
#include "play/form1.h"
#include "ui/icon.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <optional>

namespace {

// The application's name and version are set, its display name deliberately
// not: on Linux a display name would be appended to every window's caption.
void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Zentavo"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(zentavo::Version));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(zentavo::ApplicationId));
}

int refuse(const QString &error)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(error),
                 qPrintable(QCoreApplication::arguments().constFirst()));
    return 1;
}

// Answers --help and --version, and refuses anything else, before any window
// or display is needed: a core application reads the command line and is
// gone again before the window's application object is made. Returns the
// exit status when the program ends here, nothing when the window opens.
std::optional<int> answerCommandLine(int &argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reversi for two players on two computers, over one TCP connection on port 8888.\n"
        "Host a game or join one from the window; the manual page zentavo(6) tells more."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOptions({help, version});

    if (!parser.parse(QCoreApplication::arguments()))
        return refuse(parser.errorText());
    if (const QStringList arguments = parser.positionalArguments(); !arguments.isEmpty())
        return refuse(QStringLiteral("Unexpected argument '%1'.").arg(arguments.constFirst()));
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    nameApplication();
    if (const std::optional<int> status = answerCommandLine(argc, argv))
        return *status;

    QApplication app(argc, argv);
    // The installed icon, drawn for every size, lets a task switcher at high
    // resolution show a sharp one.
    QApplication::setWindowIcon(zentavo::ApplicationIcon());

    // Form1Create runs inside the constructor, the splash first; the window
    // shows once the splash has gone, centred on the screen.
    zentavo::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
