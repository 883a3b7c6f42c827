#pragma once

// The other end of a game with the computer, speaking the wire by hand over a
// plain TCP socket on loopback: it sends what a test tells it and reads back
// whole messages, checking every board the computer sends against the game's
// own rules.

#include "core/boardtext.h"
#include "core/game.h"
#include "core/wire.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <optional>

namespace zentavo::test {

// Generous for a loaded machine: the computer answers at once in these tests
// (no pause) and its level 1 thinks for no time worth counting.
constexpr int AnswerLimitMs = 10'000;

class RawPeer {
public:
    // Connects to a computer that hosts.
    bool connectTo(quint16 port)
    {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(QHostAddress::LocalHost, port);
        return m_socket->waitForConnected(AnswerLimitMs);
    }

    // Hosts, for a computer that joins: listen(), then accept() once it has.
    quint16 listen()
    {
        m_server = std::make_unique<QTcpServer>();
        m_server->listen(QHostAddress::LocalHost, 0);
        return m_server->serverPort();
    }
    bool accept()
    {
        if (!QTest::qWaitFor([&] { return m_server->hasPendingConnections(); }, AnswerLimitMs))
            return false;
        m_socket.reset(m_server->nextPendingConnection());
        m_socket->setParent(nullptr);
        return true;
    }

    void send(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }
    void send(const std::string &text) { send(QByteArray::fromStdString(text)); }

    // The next message of `size` bytes, or nothing within the limit.
    std::optional<QByteArray> receive(qsizetype size = BoardMessageLength,
                                      int limitMs = AnswerLimitMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_socket->bytesAvailable() < size && waited.elapsed() < limitMs
               && m_socket->state() == QAbstractSocket::ConnectedState)
            QTest::qWait(5);
        if (m_socket->bytesAvailable() < size)
            return std::nullopt;
        return m_socket->read(size);
    }

    // True when nothing arrives for `ms`.
    bool silentFor(int ms)
    {
        QTest::qWait(ms);
        return m_socket->bytesAvailable() == 0;
    }

    bool closedByPeer(int limitMs = AnswerLimitMs)
    {
        return QTest::qWaitFor(
            [&] { return m_socket->state() == QAbstractSocket::UnconnectedState; }, limitMs);
    }

    void close() { m_socket.reset(); }
    [[nodiscard]] QTcpSocket *socket() const { return m_socket.get(); }

private:
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QTcpSocket> m_socket;
};

// What the peer learns from a board message of the computer's: the board it
// stores, and whether the computer passed.
struct Received {
    Game board; // from the peer's side
    Trailer trailer;
};

inline std::optional<Received> decode(const QByteArray &message)
{
    Received received;
    try {
        DecodeBoard(received.board, message.toStdString());
        received.trailer = ReadTrailer(message.toStdString());
    } catch (const ConversionError &) {
        return std::nullopt;
    }
    return received;
}

// The board from the other side: whose piece each is swaps.
inline Game mirror(const Game &game)
{
    Game other;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            const auto code = game.cell(x, y);
            other.setCell(x, y, code == Mine ? Theirs : code == Theirs ? Mine : code);
        }
    }
    other.CountBlocks();
    return other;
}

inline bool hasLegalMove(const Game &game)
{
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            Game trial = game;
            if (trial.TryMove(x, y))
                return true;
        }
    }
    return false;
}

// Checks the computer's answer to `before` (the board as the computer had it,
// from its own side): a skip only when the rules leave it no move, and then
// the same board; a move that the rules allow, and the board it makes. Fails
// the test otherwise. Returns what the peer stores.
inline std::optional<Received> checkedAnswer(const Game &before, const QByteArray &message)
{
    auto received = decode(message);
    if (!received) {
        qWarning("not a board message: %s", message.constData());
        return std::nullopt;
    }
    Game expected = before;
    if (std::holds_alternative<SkipTrailer>(received->trailer)) {
        if (hasLegalMove(before)) {
            qWarning("skipped with a legal move on %s", picture(before).constData());
            return std::nullopt;
        }
    } else {
        const auto [x, y] = std::get<MoveTrailer>(received->trailer);
        if (!Game::onBoard(x, y) || !expected.TryMove(x, y)) {
            qWarning("illegal move (%d, %d) on %s", x, y, picture(before).constData());
            return std::nullopt;
        }
    }
    const Game stored = mirror(expected);
    if (picture(stored) != picture(received->board)) {
        qWarning("sent %s, the rules give %s", picture(received->board).constData(),
                 picture(stored).constData());
        return std::nullopt;
    }
    return received;
}

} // namespace zentavo::test
