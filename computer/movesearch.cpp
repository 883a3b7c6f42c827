#include "computer/movesearch.h"

#include <utility>

namespace zentavo {

MoveSearch::MoveSearch(int level, std::uint64_t seed, QObject *parent)
    : QObject(parent)
    , m_engine(level, seed)
    , m_thread([this] { run(); })
{}

MoveSearch::~MoveSearch()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.reset();
    }
    m_wake.notify_one();
    m_thread.join();
}

quint64 MoveSearch::request(const engine::Position &position)
{
    const quint64 ticket = ++m_lastTicket;
    {
        const std::lock_guard lock(m_mutex);
        m_waiting = position;
        m_waitingTicket = ticket;
    }
    m_wake.notify_one();
    return ticket;
}

void MoveSearch::cancel()
{
    ++m_lastTicket;
    const std::lock_guard lock(m_mutex);
    m_waiting.reset();
}

void MoveSearch::run()
{
    for (;;) {
        engine::Position position;
        quint64 ticket = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_waiting; });
            if (m_stopping)
                return;
            position = *std::exchange(m_waiting, std::nullopt);
            ticket = m_waitingTicket;
        }
        const std::optional<int> square = m_engine.chooseMove(position);
        // Queued to this object's thread: the answer is looked at there.
        QMetaObject::invokeMethod(
            this, [this, ticket, square] { deliver(ticket, square.value_or(-1)); },
            Qt::QueuedConnection);
    }
}

void MoveSearch::deliver(quint64 ticket, int square)
{
    if (ticket == m_lastTicket)
        Q_EMIT found(ticket, square);
}

} // namespace zentavo
