#pragma once

#include "engine/engine.h"

#include <QObject>

#include <cstdint>
#include <memory>

namespace zentavo {

// The engine's search, run on a thread of its own so that the event loop of
// the thread that asks never waits for it (the strongest level thinks for up
// to a second). Answers come back as a queued signal.
//
// At most one search runs and at most one waits: a request made while one
// runs replaces the one that waited, so a peer that sends boards faster than
// the engine thinks costs no more than one search at a time. Nor does the
// end of this object wait: a search under way finishes on its thread, and its
// answer goes nowhere.
class MoveSearch final : public QObject {
    Q_OBJECT
public:
    MoveSearch(int level, std::uint64_t seed, QObject *parent = nullptr);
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
    // What the search thread holds: it may outlive this object by one search.
    struct Worker;

    // Drops an answer that has been superseded on its way here.
    void deliver(quint64 ticket, int square);

    std::shared_ptr<Worker> m_worker;
    quint64 m_lastTicket = 0;
};

} // namespace zentavo
