#pragma once

// Asks the default gateway over NAT-PMP for its outside address and a TCP
// mapping, on the thread it lives on without ever blocking it. libnatpmp finds
// the gateway, opens the socket and sends the requests; the answers are read
// here, each datagram checked for its length and its fields (libnatpmp would
// take an empty or truncated one for an answer), and every datagram waiting
// is read whenever the socket is readable, answers no one waits for included.
// Each request is tried twice, 250 ms then 500 ms apart: a router that has not
// answered after about 0.75 s is taken for none.
//
// From the moment a mapping is asked for, the router may have made it, whether
// or not its answer arrives or makes sense: giving up, release() and the
// destructor ask the router to drop it.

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
    static constexpr std::chrono::milliseconds FirstWait{250}; // doubled for each try after

    explicit NatPmpClient(QObject *parent = nullptr);
    // Asks the router to drop whatever it may have mapped.
    ~NatPmpClient() override;

    // Asks for the outside address, then for TCP `port` outside to be
    // forwarded to the same port here for `lease`. Answers later, once, with
    // mapped() or failed(); failed() after a mapping was asked for follows a
    // request to drop it. Asking again (a renewal) replaces what was being
    // asked.
    void map(quint16 port, std::chrono::seconds lease);
    // Abandons whatever is being asked and, if a mapping was asked for since
    // the last release(), asks the router to drop it (tried twice, never
    // answered).
    void release();

    // Whether a mapping has been asked for and not released since.
    [[nodiscard]] bool mayHaveMapped() const { return m_mayHaveMapped; }

Q_SIGNALS:
    void mapped(const zentavo::RouterMapping &mapping);
    void failed(const zentavo::RouterFailure &failure);

private:
    enum class Stage { Idle, Address, Mapping, Removing };

    bool open();
    void close();
    // Sends the request of the stage again or for the first time.
    bool send();
    // Starts the stage's request: its first try.
    void begin(Stage stage);
    void retryDue();
    void readable();
    void received(const unsigned char *data, qsizetype size);
    void addressAnswered(int result, const unsigned char *data, qsizetype size);
    void mappingAnswered(int result, const unsigned char *data, qsizetype size);
    // Gives up the request under way: drops what may have been mapped, and
    // says why.
    void fail(RouterFailure failure);
    void sendRemoval();

    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry;
    Stage m_stage = Stage::Idle;
    quint64 m_attempt = 0; // a failure said later from the event loop is of this attempt
    int m_tries = 0;       // of the stage's request
    bool m_wrong = false;  // a wrong answer came during this request
    bool m_mayHaveMapped = false;
    quint16 m_port = 0;
    std::chrono::seconds m_lease{0};
    RouterMapping m_answer;
};

} // namespace zentavo
