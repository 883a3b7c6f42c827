#include "computer/computerplayer.h"

#include "computer/boardposition.h"
#include "core/wire.h"
#include "net/sockets/connection.h"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <string>

namespace zentavo {

ComputerPlayer::ComputerPlayer(int level, std::uint64_t seed, QObject *parent)
    : QObject(parent)
    , m_level(std::clamp(level, engine::MinLevel, engine::MaxLevel))
    , m_search(new MoveSearch(m_level, seed, this))
    , m_pauseTimer(new QTimer(this))
{
    m_pauseTimer->setSingleShot(true);
    m_pauseTimer->setTimerType(Qt::PreciseTimer); // a coarse one may come 5 % early
    connect(m_pauseTimer, &QTimer::timeout, this, &ComputerPlayer::answer);
    connect(m_search, &MoveSearch::found, this, &ComputerPlayer::searched);
}

ComputerPlayer::~ComputerPlayer() = default;

void ComputerPlayer::connected(TSocketConnection &peer, Role role)
{
    m_peer = &peer;
    m_role = role;
    m_framer.Reset();
    m_game.SetupGame(role);
    if (m_game.YourTurn)
        takeTurn();
    else
        stopThinking();
}

void ComputerPlayer::disconnected()
{
    m_peer = nullptr;
    m_framer.Reset();
    m_game.GameStarted = false;
    stopThinking();
}

void ComputerPlayer::readable(TSocketConnection &peer)
{
    if (&peer != m_peer)
        return;
    // All the whole messages that have arrived, in order, from one copy of
    // the bytes; what is left of an unfinished one stays with the framer.
    const QByteArray bytes = peer.Peek(peer.BytesAvailable());
    std::string_view rest(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    while (!rest.empty()) {
        const std::size_t taken = m_framer.Feed(rest);
        rest.remove_prefix(taken);
        if (!m_framer.HasMessage())
            break;
        play(*m_framer.Take());
        if (m_peer != &peer)
            return; // the connection ended under a send: nothing more to read
    }
    peer.Skip(bytes.size() - static_cast<qsizetype>(rest.size()));
}

void ComputerPlayer::play(std::string_view message)
{
    if (IsNewGameMessage(message)) {
        m_game.SetupGame(m_role);
        if (m_game.YourTurn)
            takeTurn();
        else
            stopThinking();
        return;
    }
    try {
        DecodeBoard(m_game, message);
    } catch (const ConversionError &error) {
        // The board stays as it was, and so does the turn.
        Q_EMIT malformed(QString::fromLatin1(error.what()));
        return;
    }
    // Whatever was being thought about belongs to a board that is gone.
    stopThinking();
    m_game.YourTurn = true;
    if (m_game.GameOver()) {
        if (m_game.GameStarted)
            endGame();
        return;
    }
    // A board that is not finished is played on, even after the end of a
    // game: the player may have taken moves back, or set up a position of
    // their own, and the computer plays from whatever board it is given.
    m_game.GameStarted = true;
    takeTurn();
}

void ComputerPlayer::takeTurn()
{
    stopThinking();
    m_thinking.start();
    if (FirstLegalMove(m_game)) {
        m_ticket = m_search->request(PositionOf(m_game));
    } else {
        m_chosen = -1;
        m_pauseTimer->start(m_pause);
    }
}

void ComputerPlayer::stopThinking()
{
    m_search->cancel();
    m_ticket = 0;
    m_pauseTimer->stop();
}

void ComputerPlayer::searched(quint64 ticket, int square)
{
    if (ticket != m_ticket)
        return;
    m_ticket = 0;
    m_chosen = square;
    const auto thought = std::chrono::milliseconds(m_thinking.elapsed());
    m_pauseTimer->start(std::max(m_pause - thought, std::chrono::milliseconds::zero()));
}

void ComputerPlayer::answer()
{
    if (!m_peer || !m_game.GameStarted || !m_game.YourTurn)
        return;
    // The game's own rule has the last word on the engine's choice.
    std::optional<Cell> move;
    if (m_chosen >= 0 && m_chosen < BoardSize * BoardSize)
        move = CellOf(m_chosen);
    if (!move || !m_game.TryMove(move->x, move->y)) {
        move = FirstLegalMove(m_game);
        if (move)
            m_game.TryMove(move->x, move->y);
    }
    const std::string text = move ? MoveMessage(m_game, move->x, move->y) : SkipMessage(m_game);
    m_game.YourTurn = false;
    send(text);
    if (move && m_game.GameOver())
        endGame();
}

void ComputerPlayer::send(std::string_view text)
{
    try {
        m_peer->SendText(text);
    } catch (const std::exception &) {
        // The connection has broken under the send and been closed: its
        // owner has been told.
    }
}

void ComputerPlayer::endGame()
{
    m_game.GameStarted = false;
    Q_EMIT gameOver(m_game.GameResult(), m_game.YourBlocks, m_game.EnemyBlocks);
}

} // namespace zentavo
