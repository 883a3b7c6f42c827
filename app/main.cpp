#include "app/identity.h"
#include "computer/headless.h"
#include "computer/offers.h"
#include "engine/engine.h"
#include "net/sockets/clientsocket.h"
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
    std::optional<int> computerLevel;
};

constexpr int DefaultLevel = 3;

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
    const QCommandLineOption playComputer(
        QStringLiteral("play-computer"),
        QStringLiteral("Open the window with a game against the computer, you moving first."));
    const QCommandLineOption computer(
        QStringLiteral("computer"),
        QStringLiteral("Play as the computer, with no window: host a game on port 8888, or "
                       "join one with --join."));
    const QCommandLineOption level(
        QStringLiteral("level"),
        QStringLiteral("The computer's level, from 1 (for beginners) to 5 (the strongest); %1 "
                       "if not given.")
            .arg(DefaultLevel),
        QStringLiteral("N"));
    const QCommandLineOption join(
        QStringLiteral("join"),
        QStringLiteral("With --computer: join the game hosted at HOST, on port 8888 unless "
                       "PORT is given, instead of hosting one."),
        QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOptions({playComputer, computer, level, join, help, version});

    if (!parser.parse(QCoreApplication::arguments()))
        return {refuse(parser.errorText()), {}};
    if (const QStringList arguments = parser.positionalArguments(); !arguments.isEmpty())
        return {refuse(QStringLiteral("Unexpected argument '%1'.").arg(arguments.constFirst())),
                {}};
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return {0, {}};
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return {0, {}};
    }

    const bool headless = parser.isSet(computer);
    const bool window = parser.isSet(playComputer);
    if (headless && window)
        return {refuse(QStringLiteral("--computer and --play-computer exclude each other.")), {}};
    if (parser.isSet(level) && !headless && !window)
        return {refuse(QStringLiteral("--level goes with --computer or --play-computer.")), {}};
    if (parser.isSet(join) && !headless)
        return {refuse(QStringLiteral("--join goes with --computer.")), {}};
    int chosenLevel = DefaultLevel;
    if (parser.isSet(level)) {
        bool number = false;
        chosenLevel = parser.value(level).toInt(&number);
        if (!number || chosenLevel < zentavo::engine::MinLevel
            || chosenLevel > zentavo::engine::MaxLevel)
            return {refuse(QStringLiteral("Invalid level '%1': it goes from %2 to %3.")
                               .arg(parser.value(level))
                               .arg(zentavo::engine::MinLevel)
                               .arg(zentavo::engine::MaxLevel)),
                    {}};
    }
    if (window)
        return {std::nullopt, chosenLevel};
    if (!headless)
        return {};

    zentavo::HeadlessComputer player;
    player.level = chosenLevel;
    player.port = zentavo::GamePort;
    if (parser.isSet(join)) {
        player.join = zentavo::ParseJoinAddress(parser.value(join), zentavo::GamePort);
        if (!player.join)
            return {refuse(QStringLiteral("Invalid address to join '%1': give HOST or "
                                          "HOST:PORT, with a port from 1 to 65535.")
                               .arg(parser.value(join))),
                    {}};
    }
    return {zentavo::RunHeadless(player), {}};
}

} // namespace

int main(int argc, char *argv[])
{
    nameApplication();
    const Start start = answerCommandLine(argc, argv);
    if (start.status)
        return *start.status;

    QApplication app(argc, argv);
    // The installed icon, drawn for every size, lets a task switcher at high
    // resolution show a sharp one.
    QApplication::setWindowIcon(zentavo::ApplicationIcon());

    // Form1Create runs inside the constructor, the splash first; the window
    // shows once the splash has gone, centred on the screen.
    zentavo::TForm1 Form1;
    Form1.show();
    if (start.computerLevel) {
        // Once the window is up, as if picked from the Join box.
        QTimer::singleShot(0, &Form1, [&Form1, level = *start.computerLevel] {
            zentavo::RunHandler([&] { Form1.playComputer({level, true}); });
        });
    }
    return QApplication::exec();
}
