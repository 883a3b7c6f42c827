#pragma once

#include "engine/engine.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace zentavo {

// The engine's search, run on a thread of its own so that the event loop of
// the thread that asks never waits for it (the strongest level thinks for up
// to a second). Answers come back as a queued signal.
//
// At most one search runs and at most one waits: a request made while one
// runs replaces the one that waited, so a peer that sends boards faster than
// the engine thinks costs no more than one search at a time.
class MoveSearch final : public QObject {
    Q_OBJECT
public:
    MoveSearch(int level, std::uint64_t seed, QObject *parent = nullptr);
    // Waits for the search under way, if any, to end.
    ~MoveSearch() override;
    MoveSearch(const MoveSearch &) = delete;
    MoveSearch &operator=(const MoveSearch &) = delete;

    // Asks for the move in `position`; found() answers with the returned
    // ticket, unless a later request or cancel() comes first.
    quint64 request(const engine::Position &position);
    // Forgets what was asked: no answer comes for it.
    void cancel();

Q_SIGNALS:
    // The square to play (row * 8 + column), or -1 when there is no move.
    void found(quint64 ticket, int square);

private:
    void run();
    // Drops a search's answer that has been superseded on its way here.
    void deliver(quint64 ticket, int square);

    engine::Engine m_engine; // used by the search thread alone

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<engine::Position> m_waiting; // guarded by m_mutex
    quint64 m_waitingTicket = 0;               // guarded by m_mutex
    bool m_stopping = false;                   // guarded by m_mutex

    quint64 m_lastTicket = 0; // this object's thread only
    std::thread m_thread;     // last: starts once everything else is there
};

} // namespace zentavo
