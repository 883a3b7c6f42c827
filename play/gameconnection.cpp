#include "play/gameconnection.h"

#include "core/wire.h"
#include "net/sockets/connection.h"

#include <chrono>
#include <utility>
#include <variant>

namespace zentavo {

namespace {

// A real peer sends one board per turn and one "New" per confirmation of its
// player. More than FloodLimit messages waiting at once (or more bytes than
// that many boards take) from a peer that sends faster than a person
// (PeerPace::flooded) is a flood: the connection is closed and everything
// still waiting is dropped. Either alone is play: messages pile up while a
// box holds them back, however slowly they came, and a quick peer whose
// messages are played as they come never piles them up.
constexpr std::size_t FloodLimit = 16;

std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

bool tooManyWaiting(const MessageFramer &framer, const QByteArray &waiting)
{
    constexpr auto limit = static_cast<qsizetype>(FloodLimit * BoardMessageLength);
    return waiting.size() > limit || framer.Count(viewOf(waiting), FloodLimit + 1) > FloodLimit;
}

// After a box that the peer's message opened, another box from a peer that
// sends faster than a person can (PeerPace::hurried) waits until this long
// after it, unless this side has sent something since: the window takes input
// meanwhile, so a player who has had enough can leave (Close Server,
// Disconnect, Quit) before the next box comes up. A peer that plays, however
// fast, never hurries so: its boxes come as soon as the one before is
// answered.
constexpr std::chrono::milliseconds BoxPause{1000};

// Whether playing a received text opens a box: the new-game notice, the skip
// notice, or the error box of a malformed text.
bool opensBox(std::string_view text)
{
    if (IsNewGameMessage(text))
        return true;
    try {
        Game scratch;
        DecodeBoard(scratch, text);
        return std::holds_alternative<SkipTrailer>(ReadTrailer(text));
    } catch (const ConversionError &) {
        return true;
    }
}

} // namespace

GameConnection::GameConnection(TSocketConnection &socket, Role role)
    : m_socket(&socket)
    , m_role(role)
{
    m_pace.arrived(socket.Peek(socket.BytesAvailable())); // what came with the connection
    socket.OnArrival = [this](QByteArrayView bytes) { m_pace.arrived(bytes); };
    if (role == Role::Guest)
        m_turnedAway.connected();
}

GameConnection::~GameConnection()
{
    // The connection may outlive its game (a broken one the host still holds).
    if (TSocketConnection *socket = m_socket.data())
        std::exchange(socket->OnArrival, {});
}

void GameConnection::send(std::string_view text)
{
    m_boxPause = {}; // the peer answers now: its boxes need not wait
    m_pace.answerDue();
    if (m_socket)
        m_socket->SendText(text);
}

GameConnection::Next GameConnection::next()
{
    if (!m_socket)
        return {};
    TSocketConnection &socket = *m_socket;
    const QByteArray bytes = socket.Peek(socket.BytesAvailable());
    if (m_pace.flooded() && tooManyWaiting(m_framer, bytes)) {
        m_framer.Reset();
        return {Next::Kind::Flood, {}};
    }
    // Cuts the next whole (or malformed) message out of what has arrived; a
    // malformed text drops the rest of what was offered with it. Nothing is
    // taken from the socket until the message is played.
    MessageFramer framer = m_framer;
    const std::size_t taken = framer.Feed(viewOf(bytes));
    if (!framer.HasMessage()) {
        m_framer = framer;
        socket.Skip(static_cast<qint64>(taken));
        return {};
    }
    std::string message = *framer.Take();
    if (m_pace.hurried() && !m_boxPause.hasExpired() && !m_pauseWaived && opensBox(message)) {
        socket.Pause(
            std::chrono::ceil<std::chrono::milliseconds>(m_boxPause.remainingTimeAsDuration()));
        return {Next::Kind::Paused, {}};
    }
    m_framer = framer;
    socket.Skip(static_cast<qint64>(taken));
    return {Next::Kind::Message, std::move(message)};
}

void GameConnection::boxAnswered()
{
    m_boxPause.setRemainingTime(BoxPause);
}

} // namespace zentavo
