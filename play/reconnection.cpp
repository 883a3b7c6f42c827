#include "play/reconnection.h"

#include "core/wire.h"

#include <QTimer>

#include <utility>
#include <variant>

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

// Whether the text is a message of the game: "New", or a board with its
// trailer, well formed.
bool isGameMessage(std::string_view text)
{
    if (IsNewGameMessage(text))
        return true;
    if (text.size() != BoardMessageLength)
        return false;
    try {
        Game scratch;
        DecodeBoard(scratch, text);
        (void)ReadTrailer(text);
    } catch (const ConversionError &) {
        return false;
    }
    return true;
}

// Whether the board message is exactly what the peer sends when it moves
// or passes on `before` (the peer's own view of the board): a legal move
// there, or a pass.
bool playedOn(std::string_view message, const Game &before)
{
    if (message.size() != BoardMessageLength)
        return false;
    Trailer trailer;
    try {
        trailer = ReadTrailer(message);
    } catch (const ConversionError &) {
        return false;
    }
    Game after = before;
    if (std::holds_alternative<SkipTrailer>(trailer))
        return SkipMessage(after) == message;
    const auto [x, y] = std::get<MoveTrailer>(trailer);
    return after.TryMove(x, y) && MoveMessage(after, x, y) == message;
}

// The board as the peer holds it: this copy's pieces are the peer's
// opponent's.
Game peerView(const Game &game)
{
    Game peer;
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y) {
            const std::uint8_t code = game.cell(x, y);
            peer.setCell(x, y, code == Mine ? Theirs : code == Theirs ? Mine : code);
        }
    return peer;
}

// Whether the board message is the peer's first move or pass on a start
// position: a game the peer has started anew.
bool opensGame(std::string_view message, Role receiver)
{
    Game start;
    start.SetupGame(receiver == Role::Host ? Role::Guest : Role::Host);
    return playedOn(message, start);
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
    m_heardGame = false;
}

bool Reconnection::worthWaitingFor(Role role) const
{
    return role == Role::Host ? m_heardGame : !m_lastSent.empty();
}

void Reconnection::sent(std::string_view text)
{
    m_lastSent = text;
}

void Reconnection::received(std::string_view text)
{
    m_lastReceived = text;
    if (isGameMessage(text))
        m_heardGame = true;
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

void Reconnection::startWaiting(Role role, int code)
{
    if (unconfirmed()) {
        waitOn(); // turned away at once: the same wait goes on
        return;
    }
    m_state = State::Waiting;
    m_role = role;
    m_code = code;
    m_waitEnds.setRemainingTime(timings.giveUpAfter);
    m_giveUp->start(timings.giveUpAfter);
    if (role == Role::Guest)
        m_retry->start();
}

bool Reconnection::continues(std::string_view message, const Game &game) const
{
    // The guest's last message again, or one of its own that was lost: a
    // "New", or a move or pass on the board this copy sent it last (on its
    // turn alone: with this copy to move, the guest's last word is here).
    if (!m_lastReceived.empty() && message == m_lastReceived)
        return true;
    if (IsNewGameMessage(message))
        return true;
    return !game.YourTurn && playedOn(message, peerView(game));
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
    // The guest speaks first, with its last message (the host sends
    // nothing to a new connection until it has heard it continue the game).
    // A host to move has nothing in flight: its guest got its last message,
    // or it would not have the turn.
    if (m_role == Role::Guest)
        return m_lastSent;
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
    // A host that has not opened this game yet hears no board from its
    // guest, who moves second: such a board is an older game's, from a
    // guest that has come back to take it up (it starts over once the
    // opening reaches it).
    if (role == Role::Host && m_state == State::Idle && m_lastSent.empty() && pieces(message) >= 0)
        return Verdict::Ignore;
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
    // Fewer pieces than here: a new game if it opens one, otherwise an old
    // board that would undo this copy's last move.
    if (received < game.YourBlocks + game.EnemyBlocks)
        return opensGame(message, role) ? Verdict::StartOver : Verdict::Ignore;
    return Verdict::Play;
}

} // namespace zentavo
