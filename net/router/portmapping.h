#pragma once

// The host's router opened for the game: while this machine hosts, the
// default gateway is asked to forward the game's TCP port from the internet to
// this machine, over NAT-PMP and over UPnP IGD at once, and the first that
// works is taken. Where this machine has a global IPv6 address, the router's
// IPv6 firewall is asked besides, over UPnP, for a pinhole to it. The mapping has a lease of
// limited life, renewed at half of it (never more often than ShortestRenewal), so that a copy that
// crashes leaves at most the lease behind; it is removed when hosting stops. Nothing is asked
// before start().
//
// No router, a router that refuses, one whose own outside address is
// private or shared, or one that answers wrong: hosting goes on as on a local network, and state()
// says why players on the internet cannot come in.

#include "net/router/mapping.h"

#include <QHostAddress>
#include <QObject>

#include <chrono>

class QTimer;

namespace zentavo {

class NatPmpClient;
class UpnpClient;

class PortMapping final : public QObject {
    Q_OBJECT
public:
    enum class State {
        Off,           // not hosting
        Asking,        // the router has been asked and has not answered yet
        Mapped,        // players on the internet reach this machine at internetAddress()
        SharedAddress, // the router's own outside address is private or shared
        Refused,       // the router answered no
        NoRouter,      // no router answered
        WrongAnswer,   // the router answered what cannot be
    };
    enum class Via { None, NatPmp, Upnp };

    static constexpr std::chrono::seconds DefaultLease{3600};
    // A router may grant a lease shorter than the one asked for: it is
    // renewed at half its life, but never more often than this (or half the
    // lease asked for, if that is shorter).
    static constexpr std::chrono::seconds ShortestRenewal{30};

    explicit PortMapping(QObject *parent = nullptr);
    // Removes the mapping, without waiting long for the router.
    ~PortMapping() override;

    // Starts asking the router to forward TCP `port` to this machine.
    void start(quint16 port);
    // Removes the mapping, or stops asking for it.
    void stop();

    // The lease asked for from now on.
    void setLease(std::chrono::seconds lease);
    [[nodiscard]] std::chrono::seconds lease() const { return m_lease; }

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] Via via() const { return m_via; }
    // The router's outside address, when it told it (also when unusable).
    [[nodiscard]] QHostAddress outsideAddress() const { return m_outside; }
    [[nodiscard]] quint16 outsidePort() const { return m_outsidePort; }
    // The router's error code, when it refused.
    [[nodiscard]] int refusal() const { return m_refusal; }
    // What a friend on the internet types to join: "81.13.0.1", or
    // "81.13.0.1:8889" when the router gave another port; empty unless Mapped.
    [[nodiscard]] QString internetAddress() const;
    // How many times the mapping was renewed since start().
    [[nodiscard]] int renewals() const { return m_renewals; }

    // The global IPv6 address players on the internet reach this machine at,
    // while a pinhole to it is open; null otherwise.
    [[nodiscard]] QHostAddress pinholeAddress() const { return m_pinhole; }

Q_SIGNALS:
    // The state, the address or the port changed.
    void changed();

private:
    void natPmpMapped(const RouterMapping &mapping);
    void natPmpFailed(const RouterFailure &failure);
    void upnpFound();
    // Asks UPnP for the mapping once NAT-PMP has failed and UPnP found the router.
    void mapThroughUpnpIfDue();
    void upnpMapped(const RouterMapping &mapping);
    void upnpFailed(const RouterFailure &failure);
    void takeMapping(Via via, const RouterMapping &mapping);
    // Both protocols have failed: the most telling failure is shown.
    void concludeFailed();
    void renew();
    void setState(State state);
    void pinholeOpened(const RouterMapping &pinhole);
    void askPinhole();

    NatPmpClient *m_natPmp;
    UpnpClient *m_upnp;
    UpnpClient *m_upnp6;
    QTimer *m_renewal;
    QTimer *m_pinholeRenewal;

    quint16 m_port = 0;
    std::chrono::seconds m_lease = DefaultLease;
    State m_state = State::Off;
    Via m_via = Via::None;
    QHostAddress m_outside;
    quint16 m_outsidePort = 0;
    int m_refusal = 0;
    int m_renewals = 0;
    QHostAddress m_pinhole;
    QHostAddress m_global6; // asked for while hosting, null when there is none

    // The answers of this attempt so far.
    enum class Answer { Pending, Found, Failed };
    Answer m_natPmpAnswer = Answer::Pending;
    Answer m_upnpAnswer = Answer::Pending;
    bool m_upnpMapping = false; // the UPnP mapping has been asked for
    RouterFailure m_natPmpFailure;
    RouterFailure m_upnpFailure;
};

} // namespace zentavo
