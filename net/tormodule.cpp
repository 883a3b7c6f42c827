// The module zentavo-tor: tor::Tor behind the narrow interface the program
// opens it by (net/torbackend.h).

#include "net/torbackend.h"

namespace zentavo {

namespace {

// Owns the tor and turns its Qt signals into virtual calls, so the program needs none of
// tor::Tor's out-of-line code, not even its signals, to use it. Requests and queries go straight
// through and keep no state here.
class Backend final : public TorBackend {
public:
    Backend(const tor::Settings &settings, TorReports &reports) : m_tor(settings)
    {
        // m_tor is both sender and context of the four connections, so they end with it. The
        // lambdas hold `reports` by reference, which is why it has to outlive this object.
        QObject::connect(&m_tor, &tor::Tor::progressed, &m_tor,
                         [&reports] { reports.torProgressed(); });
        QObject::connect(&m_tor, &tor::Tor::ready, &m_tor, [&reports] { reports.torReady(); });
        QObject::connect(&m_tor, &tor::Tor::failed, &m_tor, [&reports] { reports.torFailed(); });
        QObject::connect(&m_tor, &tor::Tor::published, &m_tor,
                         [&reports] { reports.torPublished(); });
    }

    void start() override { m_tor.start(); }
    void stop() override { m_tor.stop(); }
    tor::Tor::State state() const override { return m_tor.state(); }
    tor::Tor::Failure failure() const override { return m_tor.failure(); }
    QString failureText() const override { return m_tor.failureText(); }
    int percent() const override { return m_tor.percent(); }
    QString summary() const override { return m_tor.summary(); }
    bool isPrivate() const override { return m_tor.isPrivate(); }
    qint64 processId() const override { return m_tor.processId(); }
    tor::Endpoint socksEndpoint() const override { return m_tor.socksEndpoint(); }
    void publish(quint16 port, quint16 virtualPort) override { m_tor.publish(port, virtualPort); }
    void unpublish() override { m_tor.unpublish(); }
    tor::Tor::Publication publication() const override { return m_tor.publication(); }
    QByteArray serviceId() const override { return m_tor.serviceId(); }
    tor::SecretBytes clientKey() const override { return m_tor.clientKey(); }
    void authorize(const QByteArray &serviceId, const tor::SecretBytes &privateKey,
                   std::function<void(const QString &failure)> done) override
    {
        m_tor.authorize(serviceId, privateKey, std::move(done));
    }

private:
    tor::Tor m_tor;
};

} // namespace

} // namespace zentavo

// C linkage keeps the symbol's name unmangled, so TorPort::open() can find it by the string
// "zentavo_tor_backend". The compiler doesn't check that lookup: name and signature must change
// together with that string and TorBackendEntry.
extern "C" Q_DECL_EXPORT zentavo::TorBackend *
zentavo_tor_backend(const zentavo::tor::Settings &settings, zentavo::TorReports &reports)
{
    // The caller owns the result; TorPort hands it to m_backend.
    return new zentavo::Backend(settings, reports);
}
