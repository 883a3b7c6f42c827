#pragma once

// The game's tor as the window sees it: tor::Tor (net/tor/tor.h), with the
// same requests, states and signals, in the Tor module (net/torbackend.h)
// that the first start(), publish() or authorize() opens. Until then the
// state is Off. Without the module no tor is asked for anything: starting
// fails as it does when tor is not installed, with the same text, and a
// guest's authorize() gets that text.

#include "net/torbackend.h"

#include <QObject>

#include <functional>
#include <memory>

namespace zentavo {

class TorPort final : public QObject, private TorReports {
    Q_OBJECT
public:
    using State = tor::Tor::State;
    using Failure = tor::Tor::Failure;
    using Publication = tor::Tor::Publication;

    explicit TorPort(tor::Settings settings = {}, QObject *parent = nullptr);
    // Ends the game's own tor, and with it any service.
    ~TorPort() override;

    void start();
    void stop();
    [[nodiscard]] State state() const;
    [[nodiscard]] Failure failure() const;
    [[nodiscard]] QString failureText() const;
    [[nodiscard]] int percent() const;
    [[nodiscard]] QString summary() const;
    [[nodiscard]] bool isPrivate() const;
    [[nodiscard]] qint64 processId() const;
    [[nodiscard]] tor::Endpoint socksEndpoint() const;

    void publish(quint16 port, quint16 virtualPort);
    void unpublish();
    [[nodiscard]] Publication publication() const;
    [[nodiscard]] QByteArray serviceId() const;
    [[nodiscard]] tor::SecretBytes clientKey() const;

    void authorize(const QByteArray &serviceId, const tor::SecretBytes &privateKey,
                   std::function<void(const QString &failure)> done);

Q_SIGNALS:
    void progressed();
    void ready();
    void failed();
    void published();

private:
    // Opens the module on the first call; whether there is a back-end.
    bool open();
    // Without the module: what a tor that is not installed does.
    void failMissing();

    void torProgressed() override { Q_EMIT progressed(); }
    void torReady() override { Q_EMIT ready(); }
    void torFailed() override { Q_EMIT failed(); }
    void torPublished() override { Q_EMIT published(); }

    tor::Settings m_settings;
    std::unique_ptr<TorBackend> m_backend;
    bool m_opened = false; // the module has been asked for a back-end

    // The state without a back-end.
    State m_state = State::Off;
    Failure m_failure = Failure::None;
    QString m_failureText;
    Publication m_publication = Publication::None;
    QList<std::function<void(const QString &)>> m_waiting;
    quint64 m_generation = 0; // bumped on stop(): a failure on its way is dropped
};

} // namespace zentavo
