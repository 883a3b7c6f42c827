#pragma once

// The host's router asked to forward the game's port (net/router/), in a
// module of its own, zentavo-router (net/modules.h), so that libnatpmp and
// libminiupnpc are mapped only once a game is first hosted; RouterPort, the
// program's side, knows it by these two interfaces alone. A back-end is
// PortMapping itself, made, used and destroyed on the thread that made it
// (the GUI thread), and reports there.

#include "net/router/portmapping.h" // its states, and nothing it defines out of line

#include <QHostAddress>
#include <QString>

#include <chrono>

namespace zentavo {

// What the back-end tells the program.
class RouterReports {
public:
    // As PortMapping::changed().
    virtual void routerChanged() = 0;

protected:
    ~RouterReports() = default;
};

// PortMapping's requests and what it tells, as it says them.
class RouterBackend {
public:
    virtual ~RouterBackend() = default;
    virtual void start(quint16 port) = 0;
    virtual void stop() = 0;
    virtual void setLease(std::chrono::seconds lease) = 0;
    [[nodiscard]] virtual PortMapping::State state() const = 0;
    [[nodiscard]] virtual PortMapping::Via via() const = 0;
    [[nodiscard]] virtual QHostAddress outsideAddress() const = 0;
    [[nodiscard]] virtual quint16 outsidePort() const = 0;
    [[nodiscard]] virtual int refusal() const = 0;
    [[nodiscard]] virtual QString internetAddress() const = 0;
    [[nodiscard]] virtual int renewals() const = 0;
    [[nodiscard]] virtual QHostAddress pinholeAddress() const = 0;
};

// The module's entry, zentavo_router_backend: a new back-end that reports to
// `reports`, which outlives it.
using RouterBackendEntry = RouterBackend *(RouterReports &reports);

} // namespace zentavo
