/*
 * Turns the command line into either a run of the computer with no window or a choice of game for
 * the window. The constructor registers the options with the caller's parser, which must outlive
 * this object because the other methods query it again at each call. The order is construct, let
 * the parser process the arguments, check error(), and then use headless() with runHeadless(), or
 * windowChoice().
 */
#include "computer/commandline.h"

#include "computer/headless.h"
#include "engine/engine.h"
#include "net/sockets/clientsocket.h"

#include <QCommandLineParser>

namespace zentavo {

ComputerOptions::ComputerOptions(QCommandLineParser &parser)
    : m_parser(parser)
    , m_playComputer(
          QStringLiteral("play-computer"),
          QStringLiteral("Open the window with a game against the computer, you moving first "
                         "(second with --second)."))
    , m_computer(QStringLiteral("computer"),
                 QStringLiteral("Play as the computer, with no window: host a game on port "
                                "8888, or join one with --join."))
    , m_level(QStringLiteral("level"),
              QStringLiteral("The computer's level, from %1 (for beginners) to %2 (the "
                             "strongest); %3 if not given.")
                  .arg(engine::MinLevel)
                  .arg(engine::MaxLevel)
                  .arg(DefaultLevel),
              QStringLiteral("N"))
    , m_join(QStringLiteral("join"),
             QStringLiteral("With --computer: join the game hosted at HOST, on port 8888 unless "
                            "PORT is given, instead of hosting one."),
             QStringLiteral("HOST[:PORT]"))
    , m_second(QStringLiteral("second"),
               QStringLiteral("With --play-computer: the computer moves first, you second."))
{
    parser.addOptions({m_playComputer, m_computer, m_level, m_join, m_second});
}

// Without --level the answer is the default, 3, so nothing comes back only when a value was given
// and is unusable.
std::optional<int> ComputerOptions::level() const
{
    if (!m_parser.isSet(m_level))
        return DefaultLevel;
    bool number = false;
    const int value = m_parser.value(m_level).toInt(&number);
    // toInt clears the flag for text such as "abc", "2x" or an empty value, and for numbers too
    // large for an int. Both ends of the range are accepted.
    if (!number || value < engine::MinLevel || value > engine::MaxLevel)
        return std::nullopt;
    return value;
}

// The checks run in order and the first that fails gives the message, so conflicts between options
// are told before bad values.
std::optional<QString> ComputerOptions::error() const
{
    const bool headless = m_parser.isSet(m_computer);
    const bool window = m_parser.isSet(m_playComputer);
    if (headless && window)
        return QStringLiteral("--computer and --play-computer exclude each other.");
    if (m_parser.isSet(m_level) && !headless && !window)
        return QStringLiteral("--level goes with --computer or --play-computer.");
    if (m_parser.isSet(m_join) && !headless)
        return QStringLiteral("--join goes with --computer.");
    if (m_parser.isSet(m_second) && !window)
        return QStringLiteral("--second goes with --play-computer.");
    // This tests whether a level is present, not whether it is nonzero. It passes when --level is
    // absent.
    if (!level())
        return QStringLiteral("Invalid level '%1': it goes from %2 to %3.")
            .arg(m_parser.value(m_level), QString::number(engine::MinLevel),
                 QString::number(engine::MaxLevel));
    if (m_parser.isSet(m_join) && !ParseJoinAddress(m_parser.value(m_join), GamePort))
        return QStringLiteral("Invalid address to join '%1': give HOST or HOST:PORT, with a "
                              "port from 1 to 65535.")
            .arg(m_parser.value(m_join));
    return std::nullopt;
}

bool ComputerOptions::headless() const
{
    return m_parser.isSet(m_computer);
}

// Call this after error() has returned nothing. Otherwise a bad level would quietly become 3, and
// a bad address would leave the join field empty, which RunHeadless takes as a request to host.
int ComputerOptions::runHeadless() const
{
    HeadlessComputer computer;
    computer.level = level().value_or(DefaultLevel);
    computer.port = GamePort;
    if (m_parser.isSet(m_join))
        computer.join = ParseJoinAddress(m_parser.value(m_join), GamePort);
    return RunHeadless(computer);
}

std::optional<ComputerChoice> ComputerOptions::windowChoice() const
{
    if (!m_parser.isSet(m_playComputer))
        return std::nullopt;
    // The second value is true when the player moves first: --play-computer alone gives {3, true},
    // and with --second {3, false}.
    return ComputerChoice{level().value_or(DefaultLevel), !m_parser.isSet(m_second)};
}

} // namespace zentavo
