#include "app/identity.h"
#include "computer/commandline.h"
#include "computer/offers.h"
#include "platform/handler.h"
#include "play/form1.h"
#include "ui/icon.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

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

// What the command line asks for: the program ends with a status, or the
// window opens, perhaps with a game against the computer at a level.
struct Start {
    std::optional<int> status;
    std::optional<zentavo::ComputerChoice> computer;
};

Start endWith(int status)
{
    return {status, std::nullopt};
}

// Answers --help and --version, runs the computer with no window, and refuses
// anything else, before any window or display is needed: a core application
// reads the command line and is gone again before the window's application
// object is made.
Start answerCommandLine(int &argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reversi for two players on two computers, over one TCP connection on port 8888.\n"
        "Host a game or join one from the window, or play against the computer;\n"
        "the manual page zentavo(6) tells more."));
    const zentavo::ComputerOptions computer(parser);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOptions({help, version});

    if (!parser.parse(QCoreApplication::arguments()))
        return endWith(refuse(parser.errorText()));
    if (const QStringList arguments = parser.positionalArguments(); !arguments.isEmpty())
        return endWith(
            refuse(QStringLiteral("Unexpected argument '%1'.").arg(arguments.constFirst())));
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return endWith(0);
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return endWith(0);
    }
    if (const std::optional<QString> error = computer.error())
        return endWith(refuse(*error));
    if (computer.headless())
        return endWith(computer.runHeadless());
    return {std::nullopt, computer.windowChoice()};
}

} // namespace

int main(int argc, char *argv[])
{
    nameApplication();
    const Start start = answerCommandLine(argc, argv);
    if (start.status)
        return *start.status;

    QApplication app(argc, argv);
    // In the window, what the socket components leave unhandled shows in the
    // default error box; without one (--computer) it goes to standard error.
    zentavo::ShowUnhandledErrorsInBoxes();
    // The installed icon, drawn for every size, lets a task switcher at high
    // resolution show a sharp one.
    QApplication::setWindowIcon(zentavo::ApplicationIcon());

    // Form1Create runs inside the constructor, the splash first; the window
    // shows once the splash has gone, centred on the screen.
    zentavo::TForm1 Form1;
    Form1.show();
    if (start.computer) {
        // Once the window is up, as if picked from the Join box.
        QTimer::singleShot(0, &Form1, [&Form1, choice = *start.computer] {
            zentavo::RunHandler([&] { Form1.playComputer(choice); });
        });
    }
    return QApplication::exec();
}
