#pragma once

// The game's tor (net/tor/), in a module of its own, zentavo-tor
// (net/modules.h), so that its code is mapped only once the player first asks
// for Tor; TorPort, the program's side, knows it by these two interfaces
// alone. A back-end is tor::Tor itself, made, used and destroyed on the thread
// that made it (the GUI thread), and reports there.

#include "net/tor/tor.h" // its states and settings, and nothing it defines out of line

#include <QByteArray>
#include <QString>

#include <functional>

namespace zentavo {

// What the back-end tells the program: tor::Tor's signals.
class TorReports {
public:
    virtual void torProgressed() = 0;
    virtual void torReady() = 0;
    virtual void torFailed() = 0;
    virtual void torPublished() = 0;

protected:
    ~TorReports() = default;
};

// tor::Tor's requests and what it tells, as it says them.
class TorBackend {
public:
    virtual ~TorBackend() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual tor::Tor::State state() const = 0;
    [[nodiscard]] virtual tor::Tor::Failure failure() const = 0;
    [[nodiscard]] virtual QString failureText() const = 0;
    [[nodiscard]] virtual int percent() const = 0;
    [[nodiscard]] virtual QString summary() const = 0;
    [[nodiscard]] virtual bool isPrivate() const = 0;
    [[nodiscard]] virtual qint64 processId() const = 0;
    [[nodiscard]] virtual tor::Endpoint socksEndpoint() const = 0;
    virtual void publish(quint16 port, quint16 virtualPort) = 0;
    virtual void unpublish() = 0;
    [[nodiscard]] virtual tor::Tor::Publication publication() const = 0;
    [[nodiscard]] virtual QByteArray serviceId() const = 0;
    [[nodiscard]] virtual tor::SecretBytes clientKey() const = 0;
    virtual void authorize(const QByteArray &serviceId, const tor::SecretBytes &privateKey,
                           std::function<void(const QString &failure)> done)
        = 0;
};

// The module's entry, zentavo_tor_backend: a new back-end with `settings`
// that reports to `reports`, which outlives it.
using TorBackendEntry = TorBackend *(const tor::Settings &settings, TorReports &reports);

} // namespace zentavo
