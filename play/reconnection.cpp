#include "play/reconnection.h"

#include "core/wire.h"

#include <QTimer>

#include <utility>

namespace zentavo {

namespace {

Reconnection::Timings timings;

// Pieces on a well-formed board message; -1 for anything else.
int pieces(std::string_view message)
{
    if (message.size() != BoardMessageLength)
        return -1;
    Game board;
    try {
        DecodeBoard(board, message);
    } catch (const ConversionError &) {
        return -1;
    }
    return board.YourBlocks + board.EnemyBlocks;
}

bool isSkip(std::string_view message)
{
    return message.size() == BoardMessageLength && message.substr(BoardFieldLength) == "SS";
}

// Whether a well-formed board message holds the board `game` shows.
bool showsBoard(std::string_view message, const Game &game)
{
    Game board = game;
    try {
        DecodeBoard(board, message);
    } catch (const ConversionError &) {
        return false;
    }
    return board.Map == game.Map;
}

} // namespace

void Reconnection::SetTimings(const Timings &changed)
{
    timings = changed;
}

Reconnection::Timings Reconnection::CurrentTimings()
{
    return timings;
}

Reconnection::Reconnection(QObject *parent)
    : QObject(parent)
    , m_retry(new QTimer(this))
    , m_giveUp(new QTimer(this))
    , m_resendWindow(new QTimer(this))
{
    m_retry->setInterval(timings.retryEvery);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_state == State::Waiting && onRetry)
            onRetry();
    });
    m_giveUp->setSingleShot(true);
    connect(m_giveUp, &QTimer::timeout, this, [this] {
        if (m_state != State::Waiting)
            return;
        stop();
        if (onGiveUp)
            onGiveUp();
    });
    m_resendWindow->setSingleShot(true);
    m_resendWindow->setInterval(timings.resendWindow);
    connect(m_resendWindow, &QTimer::timeout, this, [this] {
        if (m_state == State::Resumed)
            takenUp();
    });
}

Reconnection::~Reconnection() = default;

void Reconnection::startSession()
{
    stop();
    m_lastSent.clear();
    m_lastReceived.clear();
}

void Reconnection::sent(std::string_view text)
{
    m_lastSent = text;
}

void Reconnection::received(std::string_view text)
{
    m_lastReceived = text;
    m_heardSinceResume = true;
    if (m_state == State::Resumed)
        takenUp();
}

void Reconnection::takenUp()
{
    if (std::exchange(m_takenUp, true))
        return;
    if (onTakenUp)
        onTakenUp();
}

void Reconnection::startWaiting(Role role, int code, const QHostAddress &peer)
{
    if (m_state == State::Resumed && !m_heardSinceResume) {
        waitOn(); // the same wait goes on
        return;
    }
    m_state = State::Waiting;
    m_role = role;
    m_code = code;
    m_peer = peer;
    m_waitEnds.setRemainingTime(timings.giveUpAfter);
    m_giveUp->start(timings.giveUpAfter);
    if (role == Role::Guest)
        m_retry->start();
}

bool Reconnection::admits(const QHostAddress &address) const
{
    return m_state != State::Waiting || m_role != Role::Host
           || address.isEqual(m_peer, QHostAddress::TolerantConversion);
}

std::string Reconnection::resumed(const Game &game)
{
    m_state = State::Resumed;
    m_retry->stop();
    m_giveUp->stop();
    m_firstAfterResume = true;
    m_heardSinceResume = false;
    m_takenUp = false;
    m_resendWindow->start();
    // A copy to move has nothing in flight: its peer got its last message,
    // or it would not have the turn. Sending it again would only confuse a
    // peer that has started over.
    const bool waitingForAnswer = !m_lastSent.empty() && !game.YourTurn;
    return IsNewGameMessage(m_lastSent) || waitingForAnswer ? m_lastSent : std::string();
}

bool Reconnection::unconfirmed() const
{
    return m_state == State::Resumed && !m_heardSinceResume && m_resendWindow->isActive();
}

void Reconnection::waitOn()
{
    m_state = State::Waiting;
    m_resendWindow->stop();
    m_giveUp->start(
        std::chrono::ceil<std::chrono::milliseconds>(m_waitEnds.remainingTimeAsDuration()));
    if (m_role == Role::Guest)
        m_retry->start();
}

void Reconnection::stop()
{
    m_state = State::Idle;
    m_retry->stop();
    m_giveUp->stop();
    m_resendWindow->stop();
    m_firstAfterResume = false;
}

Reconnection::Verdict Reconnection::judge(std::string_view message, const Game &game, Role role)
{
    if (!std::exchange(m_firstAfterResume, false))
        return Verdict::Play;
    const bool maybeResent = m_resendWindow->isActive() && !m_lastReceived.empty();
    if (maybeResent && message == m_lastReceived) {
        // Played already, unless the peer passed twice on an unchanged board
        // and its second pass is what was lost: then the two copies cannot
        // tell the repeat from the new pass, and settle it by role, so that
        // exactly one of them is to move (on the same board either way).
        const bool passesInARow = !game.YourTurn && isSkip(message) && isSkip(m_lastSent)
                                  && showsBoard(message, game);
        return passesInARow && role == Role::Guest ? Verdict::Play : Verdict::Ignore;
    }
    const int received = pieces(message);
    if (received < 0)
        return Verdict::Play;
    // A board of the game that this copy's own "New" ended: the peer starts
    // over once that "New" reaches it. (A first move of the new game has five
    // pieces.)
    if (IsNewGameMessage(m_lastSent) && received > 5)
        return Verdict::Ignore;
    if (received < game.YourBlocks + game.EnemyBlocks)
        return Verdict::StartOver;
    return Verdict::Play;
}

} // namespace zentavo
