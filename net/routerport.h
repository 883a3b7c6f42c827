#pragma once

// The host's router asked to forward the game's port, as the window sees it:
// PortMapping (net/router/portmapping.h), with the same requests, states and
// signal, in the router module (net/routerbackend.h) that the first start()
// opens. Until then the state is Off. Without the module nothing is asked of
// any router, and while hosting the state is NoRouter, as when no router
// answers: hosting goes on as on a local network.

#include "net/routerbackend.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace zentavo {

class RouterPort final : public QObject, private RouterReports {
    Q_OBJECT
public:
    using State = PortMapping::State;
    using Via = PortMapping::Via;

    explicit RouterPort(QObject *parent = nullptr);
    // Removes the mapping, without waiting long for the router.
    ~RouterPort() override;

    void start(quint16 port);
    void stop();
    void setLease(std::chrono::seconds lease);
    [[nodiscard]] std::chrono::seconds lease() const { return m_lease; }
    [[nodiscard]] State state() const;
    [[nodiscard]] Via via() const;
    [[nodiscard]] QHostAddress outsideAddress() const;
    [[nodiscard]] quint16 outsidePort() const;
    [[nodiscard]] int refusal() const;
    [[nodiscard]] QString internetAddress() const;
    [[nodiscard]] int renewals() const;
    [[nodiscard]] QHostAddress pinholeAddress() const;

Q_SIGNALS:
    // The state, the address or the port changed.
    void changed();

private:
    void routerChanged() override;

    std::unique_ptr<RouterBackend> m_backend;
    bool m_opened = false; // the module has been asked for a back-end
    std::chrono::seconds m_lease = PortMapping::DefaultLease;
    State m_missing = State::Off; // the state without a back-end
};

} // namespace zentavo
