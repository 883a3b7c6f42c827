/*
 * Hands positions to one detached thread and brings answers back to the owner's thread as queued
 * calls. Both sides share a Worker, whose mutex guards a single waiting position, its ticket and
 * the pointer to the owner. Ticket numbers only grow, and an answer counts only while its number
 * is the latest.
 */
#include "computer/movesearch.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace zentavo {

struct MoveSearch::Worker {
    Worker(int level, std::uint64_t seed, MoveSearch *owner) : engine(level, seed), receiver(owner)
    {}

    static void run(const std::shared_ptr<Worker> &self) { self->loop(); }

    void loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // The condition is tested before sleeping, so a request made during a search is found
            // although its wake-up came early.
            wake.wait(lock, [this] { return !receiver || waiting; });
            if (!receiver)
                return;
            const engine::Position position = *std::exchange(waiting, std::nullopt);
            const quint64 ticket = waitingTicket;
            // Released for the search, so that request(), cancel() and the destructor do not wait
            // for the engine.
            lock.unlock();
            const int square = engine.chooseMove(position).value_or(-1);
            lock.lock();
            // Posted while the receiver cannot go: its destructor takes the
            // lock first, and a deleted object's posted calls are dropped.
            if (MoveSearch *to = receiver) {
                QMetaObject::invokeMethod(
                    to, [to, ticket, square] { to->deliver(ticket, square); },
                    Qt::QueuedConnection);
            }
        }
    }

    engine::Engine engine; // the search thread's alone

    std::mutex mutex;
    std::condition_variable wake;
    MoveSearch *receiver; // null once it has gone
    std::optional<engine::Position> waiting;
    quint64 waitingTicket = 0;
};

MoveSearch::MoveSearch(int level, std::uint64_t seed, QObject *parent)
    : QObject(parent)
    , m_worker(std::make_shared<Worker>(level, seed, this))
{
    // The thread holds its own shared pointer, which keeps the Worker alive after the owner has
    // gone.
    std::thread(&Worker::run, m_worker).detach();
}

MoveSearch::~MoveSearch()
{
    {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->receiver = nullptr;
        m_worker->waiting.reset();
    }
    m_worker->wake.notify_one();
}

quint64 MoveSearch::request(const engine::Position &position)
{
    const quint64 ticket = ++m_lastTicket;
    {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->waiting = position;
        m_worker->waitingTicket = ticket;
    }
    m_worker->wake.notify_one();
    return ticket;
}

void MoveSearch::cancel()
{
    // This outdates a search already running: if ticket 4 is being searched, the latest becomes 5
    // and deliver() drops 4.
    ++m_lastTicket;
    const std::lock_guard lock(m_worker->mutex);
    m_worker->waiting.reset();
}

void MoveSearch::deliver(quint64 ticket, int square)
{
    if (ticket == m_lastTicket)
        Q_EMIT found(ticket, square);
}

} // namespace zentavo
