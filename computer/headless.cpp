/*
 * Runs the computer as a console program, hosting games or joining one, until a signal or the end
 * of the joined connection stops the event loop. RunHeadless picks host() or join(); each builds
 * its socket side, connects the player's signals to printed lines through report(), and enters the
 * loop. Progress goes to stdout and problems to stderr. The result is the process's exit status: 0
 * after an orderly end, 1 when hosting, joining or the connection fails.
 */
#include "computer/headless.h"

#include "net/jointarget.h"

#include "computer/computerguest.h"
#include "computer/computerhost.h"
#include "net/discovery.h"
#include "net/foundgames.h"
#include "net/sockets/error.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zentavo {

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    // Output to a pipe or a file is buffered in blocks, so without the flush a line could stay
    // unseen while the event loop runs on.
    std::fflush(stdout);
}

void complain(const QString &line)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(line));
}

QString outcomeText(Outcome outcome, int computer, int peer)
{
    switch (outcome) {
    case Outcome::Win:
        return QStringLiteral("Game over: the computer won, %1 to %2.").arg(computer).arg(peer);
    case Outcome::Loss:
        return QStringLiteral("Game over: the computer lost, %1 to %2.").arg(computer).arg(peer);
    case Outcome::Draw:
        // A draw leaves the switch for the return below, which also gives the function a result on
        // every path.
        break;
    }
    return QStringLiteral("Game over: a draw, %1 to %2.").arg(computer).arg(peer);
}

// Tells the results of the games, and what the other side sent that is no
// message of the game: only the first few of each connection, since a
// hostile peer can send nothing else. Returns what starts the count again,
// for the next connection.
std::function<void()> report(ComputerPlayer &player)
{
    constexpr int Told = 5;
    // The count is shared by the lambda below and the returned function, and both outlive this
    // call, so it cannot be a local variable.
    auto ignored = std::make_shared<int>(0);
    QObject::connect(
        &player, &ComputerPlayer::gameOver, &player,
        [](Outcome outcome, int computer, int peer) { say(outcomeText(outcome, computer, peer)); });
    QObject::connect(
        &player, &ComputerPlayer::malformed, &player, [ignored](const QString &reason) {
            // With a limit of 5, texts one to five are printed, the fifth is followed by the
            // closing notice, and from the sixth on nothing is said until the count is reset.
            if (++*ignored > Told)
                return;
            complain(
                QStringLiteral("ignored a text from the other side: %1.").arg(OneLineText(reason)));
            if (*ignored == Told)
                complain(QStringLiteral("any more such texts are ignored silently."));
        });
    return [ignored] { *ignored = 0; };
}

// SIGINT and SIGTERM end the event loop, which leaves in order: the game's
// announcement withdrawn, its connection closed. The handler only writes to
// a pipe that the loop watches.
class QuitOnSignals {
public:
    // Needs the application object to exist. If the pipe cannot be made, no handler is installed
    // and the signals keep the action they had.
    QuitOnSignals()
    {
        // Non-blocking, so that the handler cannot hang on a full pipe. A byte lost that way does
        // not matter, since a full pipe already wakes the notifier.
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read,
                                         QCoreApplication::instance());
        // A signal that comes before exec() is not lost: its byte waits in the pipe, and the
        // notifier fires once the loop runs.
        QObject::connect(m_notifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                         [] { QCoreApplication::exit(0); });
        struct sigaction action {};
        action.sa_handler = &QuitOnSignals::signalled;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGINT, SIGTERM})
            ::sigaction(signal, &action, nullptr);
    }
    // The order matters: the default actions come back first, so that the handler no longer runs
    // when its pipe closes, and the notifier goes before the descriptor it watches.
    ~QuitOnSignals()
    {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        for (const int signal : {SIGINT, SIGTERM})
            ::sigaction(signal, &action, nullptr);
        delete m_notifier;
        for (int &fd : s_pipe) {
            // Resetting to -1 keeps a descriptor from being closed twice, and the test skips a
            // pipe that was not made.
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
        }
    }
    QuitOnSignals(const QuitOnSignals &) = delete;
    QuitOnSignals &operator=(const QuitOnSignals &) = delete;

private:
    // This can interrupt the program anywhere, so it keeps to write(), which is allowed in a
    // signal handler; printing or calling Qt here is not. It restores errno so that the
    // interrupted code still sees its own error.
    static void signalled(int)
    {
        const int saved = errno;
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(s_pipe[1], &byte, 1);
        errno = saved;
    }

    // Static because the handler gets no object to work on. All instances would share this pipe,
    // so keep one alive at a time.
    static inline int s_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};

// The host outlives the discovery object that its lambdas refer to. That holds because its
// destructor closes the connection without the disconnect event, so guestLeft is not emitted at
// that point.
int host(const HeadlessComputer &computer, std::uint64_t seed)
{
    ComputerHost host(computer.level, seed);
    const std::function<void()> newConnection = report(host.player());
    try {
        host.listen(QHostAddress::Any, computer.port);
    } catch (const std::exception &error) {
        complain(QStringLiteral("cannot host a game on port %1: %2.")
                     .arg(QString::number(computer.port), QString::fromLocal8Bit(error.what())));
        return 1;
    }
    say(QStringLiteral("Hosting a game on port %1: the computer plays at level %2 and moves first.")
            .arg(host.port())
            .arg(computer.level));

    // Announced while it waits for a guest, like a copy's game.
    GameDiscovery discovery;
    discovery.setHostedBy(QStringLiteral("Computer, level %1,").arg(computer.level));
    // Connected before the first announcement below, so that its name is reported too.
    QObject::connect(
        &discovery, &GameDiscovery::announcedNameChanged, &host, [](const QString &name) {
            if (!name.isEmpty())
                say(QStringLiteral("Announced on the local network as \"%1\".").arg(name));
        });
    // Each guest starts with a fresh count of ignored texts. The announcement is withdrawn because
    // one guest is played at a time, and guestLeft puts it back.
    QObject::connect(&host, &ComputerHost::guestArrived, &host, [&](const QString &address) {
        newConnection();
        discovery.setAnnounced(false, host.port());
        say(QStringLiteral("A game with %1 has started.").arg(address));
    });
    QObject::connect(&host, &ComputerHost::guestLeft, &host, [&] {
        say(QStringLiteral("The guest has left; waiting for the next one."));
        discovery.setAnnounced(true, host.port());
    });
    // Announces the port really listened on, which differs from the requested one when that was 0.
    discovery.setAnnounced(true, host.port());

    const QuitOnSignals quitOnSignals;
    return QCoreApplication::exec();
}

// The caller must have checked that an address to join is present, as it is read here without a
// test.
int join(const HeadlessComputer &computer, std::uint64_t seed)
{
    const JoinAddress &address = *computer.join;
    ComputerGuest guest(computer.level, seed);
    (void)report(guest.player()); // one connection
    const QString where = QStringLiteral("%1 on port %2")
                              .arg(address.host, QString::number(address.port));
    // Tells a connection that broke from one that was not made: both arrive as ended() with a
    // nonzero code.
    bool playing = false;
    QObject::connect(&guest, &ComputerGuest::joined, &guest, [&](const QString &peer) {
        playing = true;
        say(QStringLiteral("A game with %1 has started.").arg(peer));
    });
    QObject::connect(&guest, &ComputerGuest::ended, &guest, [&](int code) {
        if (code == 0) {
            say(QStringLiteral("The host has ended the game."));
            QCoreApplication::exit(0);
            return;
        }
        const QString error = QString::fromLocal8Bit(SocketError::asynchronous(code).what());
        complain(playing ? QStringLiteral("the connection to %1 broke: %2.").arg(where, error)
                         : QStringLiteral("cannot join %1: %2.").arg(where, error));
        QCoreApplication::exit(1);
    });

    // Set up before the attempt starts, so that a signal during it also ends the loop in order.
    const QuitOnSignals quitOnSignals;
    say(QStringLiteral("Joining %1: the computer plays at level %2 and moves second.")
            .arg(where, QString::number(computer.level)));
    try {
        guest.join(address.host, address.port);
    } catch (const std::exception &error) {
        complain(
            QStringLiteral("cannot join %1: %2.").arg(where, QString::fromLocal8Bit(error.what())));
        // The attempt failed at once and the loop has not started, so the status is returned
        // directly.
        return 1;
    }
    return QCoreApplication::exec();
}

} // namespace

std::optional<JoinAddress> ParseJoinAddress(const QString &text, quint16 defaultPort)
{
    // Read as the Join box reads what a player types; on the command line a
    // bad port, an empty host or a bracket left over is simply refused.
    const auto target = ParseJoinTarget(text);
    // Null when the text was read as something other than a target to join, so this must be tested
    // before the host is.
    const auto *read = std::get_if<JoinTarget>(&target);
    if (read == nullptr || read->host.isEmpty() || read->host.contains(u'[')
        || read->host.contains(u']'))
        return std::nullopt;
    // A host given without a port, with a default of 8888, yields that host and 8888.
    return JoinAddress{read->host, read->port.value_or(defaultPort)};
}

int RunHeadless(const HeadlessComputer &computer)
{
    const std::uint64_t seed = QRandomGenerator::global()->generate64();
    return computer.join ? join(computer, seed) : host(computer, seed);
}

} // namespace zentavo
