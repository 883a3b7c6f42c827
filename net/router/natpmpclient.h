#pragma once

// Asks the default gateway over NAT-PMP for its outside address and a TCP
// mapping, on the thread it lives on without ever blocking it: libnatpmp's
// socket is non-blocking, its answers are read when it is readable, and the
// retries are this class's own. libnatpmp alone would retry for two minutes;
// here a router that has not answered after two tries (about 0.75 s) is taken
// for none.

#include "net/router/mapping.h"

#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace zentavo {

class NatPmpClient final : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxTries = 2;

    explicit NatPmpClient(QObject *parent = nullptr);
    ~NatPmpClient() override;

    // Asks for the outside address, then for TCP `port` outside to be
    // forwarded to the same port here for `lease`. Answers later, once, with
    // mapped() or failed(). Asking again replaces what was being asked.
    void map(quint16 port, std::chrono::seconds lease);
    // Asks the router to drop the mapping of `port`: sent once, never waited
    // for. Whatever was being asked is abandoned.
    void unmap(quint16 port);
    // Abandons whatever is being asked, without a word to the router.
    void cancel();

Q_SIGNALS:
    void mapped(const zentavo::RouterMapping &mapping);
    void failed(const zentavo::RouterFailure &failure);

private:
    enum class Stage { Idle, Address, Mapping };

    bool open();
    void close();
    void armRetry();
    void retryDue();
    void readable();
    void answered(int result, const void *response);
    void fail(RouterFailure failure);

    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry;
    Stage m_stage = Stage::Idle;
    quint64 m_attempt = 0;
    quint16 m_port = 0;
    std::chrono::seconds m_lease{0};
    RouterMapping m_answer;
};

} // namespace zentavo
