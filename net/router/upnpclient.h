#pragma once

// Asks the Internet Gateway Device on the local network over UPnP to forward
// a TCP port to this machine. miniupnpc searches for it (listening a second
// for answers) and parses its description and answers; the description and
// the commands are fetched and sent here, each exchange bounded in size and
// time (lanhttp.h), so that a router that sends without end or a byte at a
// time holds nothing for long. All of it blocks: it runs on a worker thread
// of this object's own, one request after another, and the answers come back
// to this object's thread as queued signals. A router not found is looked
// for again by the next discover().
//
// A mapping asked for whose answer is lost, late or garbled may stand on the
// router all the same: it is removed at once.
//
// The window must never wait on a dead router: destroying this object waits
// at most ShutdownWait for the requests already made (the removal of a
// mapping, say) and then leaves the worker to finish, or to end with the
// program; a removal still waiting then is sent from the destructor itself,
// bounded alike.

#include "net/router/mapping.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace zentavo {

class UpnpClient final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds ShutdownWait{500};

    // How the router is looked for and spoken to: over IPv4, for port
    // mappings, or over IPv6, for firewall pinholes (a router in secure mode
    // grants a pinhole only to a request that comes over IPv6).
    enum class Family { IPv4, IPv6 };

    explicit UpnpClient(Family family = Family::IPv4, QObject *parent = nullptr);
    ~UpnpClient() override;

    // Looks for the router; answers with found() or failed().
    void discover();
    // Asks for TCP `port` outside (or the port it gave before, when renewing)
    // to be forwarded to the same port on this machine for `lease`, looking
    // for the router first if need be; answers with mapped() or failed(). A
    // router that has `port` forwarded elsewhere gives another.
    void map(quint16 port, std::chrono::seconds lease);
    // Asks the router's IPv6 firewall (IGD v2 WANIPv6FirewallControl) to let
    // TCP connections in to `port` at `inside`, this machine's global address,
    // for `lease`, or renews the pinhole opened before; answers with mapped()
    // (`inside` and `port`) or failed(). IPv6 family only.
    void pinhole(const QHostAddress &inside, quint16 port, std::chrono::seconds lease);
    // Removes the mapping or the pinhole made, if any; answers nothing.
    void unmap();
    // Answers to requests made so far are dropped.
    void forgetAnswers();
    // Starts the end: no request is taken after this, nothing is answered,
    // and the ShutdownWait of the destructor counts from now, so that two
    // clients that go together wait at the same time.
    void letGo();

Q_SIGNALS:
    void found();
    void mapped(const zentavo::RouterMapping &mapping);
    void failed(const zentavo::RouterFailure &failure);

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
    // The worker's copy is read on its thread, under its mutex.
    quint64 m_generation = 0;
    std::optional<std::chrono::steady_clock::time_point> m_goneBy; // set by letGo()
};

} // namespace zentavo
