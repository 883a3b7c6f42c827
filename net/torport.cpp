/*
 * Forwards each request to a back-end from the tor module, which the first start(), publish() or
 * authorize() opens; stop(), unpublish() and the queries never open it. When the module gives no
 * back-end, the object keeps a small state of its own and acts as a tor that is not installed:
 * Starting, then Failed from the event loop. Once there is a back-end, its state is the one
 * reported.
 */
#include "net/torport.h"

#include "net/modules.h"

#include <QTimer>

#include <utility>

namespace zentavo {

TorPort::TorPort(tor::Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{}

TorPort::~TorPort() = default;

bool TorPort::open()
{
    // The flag is set before the attempt, so the module is tried once: after a failure later calls
    // return false without trying again.
    if (!std::exchange(m_opened, true)) {
        if (const auto make = moduleFunction<TorBackendEntry>("tor", "zentavo_tor_backend"))
            m_backend.reset(make(m_settings, *this));
    }
    return m_backend != nullptr;
}

void TorPort::start()
{
    if (open()) {
        m_backend->start();
        return;
    }
    // A failure is already on its way when Starting: publish() followed at once by authorize()
    // queues one timer, and failMissing() answers both.
    if (m_state != State::Off && m_state != State::Failed)
        return;
    m_failure = Failure::None;
    m_failureText.clear();
    m_state = State::Starting;
    Q_EMIT progressed();
    // As a tor that is not installed: the failure comes once this returns.
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        // stop() bumps m_generation, so an earlier timer does nothing. With start, stop, start
        // from generation 0, the first timer holds 0 and is ignored, the second holds 1 and
        // reports.
        if (generation == m_generation)
            failMissing();
    });
}

void TorPort::failMissing()
{
    m_failure = Failure::Missing;
    m_failureText = tor::NotInstalledText();
    m_publication = Publication::None;
    // Emptied before the signals and callbacks run, so an authorize() made from one of them
    // appends to a new list, not to the one being walked.
    const auto waiting = std::exchange(m_waiting, {});
    m_state = State::Failed;
    Q_EMIT progressed();
    Q_EMIT failed();
    for (const auto &done : waiting)
        done(m_failureText);
}

void TorPort::stop()
{
    if (m_backend) {
        m_backend->stop();
        return;
    }
    ++m_generation;
    m_publication = Publication::None;
    const auto waiting = std::exchange(m_waiting, {});
    if (m_state != State::Off) {
        m_state = State::Off;
        Q_EMIT progressed();
    }
    for (const auto &done : waiting)
        done(QStringLiteral("Tor was stopped."));
}

TorPort::State TorPort::state() const
{
    return m_backend ? m_backend->state() : m_state;
}

TorPort::Failure TorPort::failure() const
{
    return m_backend ? m_backend->failure() : m_failure;
}

QString TorPort::failureText() const
{
    return m_backend ? m_backend->failureText() : m_failureText;
}

int TorPort::percent() const
{
    return m_backend ? m_backend->percent() : 0;
}

QString TorPort::summary() const
{
    return m_backend ? m_backend->summary() : QString();
}

bool TorPort::isPrivate() const
{
    return m_backend && m_backend->isPrivate();
}

qint64 TorPort::processId() const
{
    return m_backend ? m_backend->processId() : 0;
}

tor::Endpoint TorPort::socksEndpoint() const
{
    return m_backend ? m_backend->socksEndpoint() : tor::Endpoint();
}

void TorPort::publish(quint16 port, quint16 virtualPort)
{
    if (open()) {
        m_backend->publish(port, virtualPort);
        return;
    }
    m_publication = Publication::Publishing;
    start();
}

void TorPort::unpublish()
{
    if (m_backend)
        m_backend->unpublish();
    else
        m_publication = Publication::None;
}

TorPort::Publication TorPort::publication() const
{
    return m_backend ? m_backend->publication() : m_publication;
}

QByteArray TorPort::serviceId() const
{
    return m_backend ? m_backend->serviceId() : QByteArray();
}

tor::SecretBytes TorPort::clientKey() const
{
    return m_backend ? m_backend->clientKey() : tor::SecretBytes();
}

void TorPort::authorize(const QByteArray &serviceId, const tor::SecretBytes &privateKey,
                        std::function<void(const QString &failure)> done)
{
    if (open()) {
        m_backend->authorize(serviceId, privateKey, std::move(done));
        return;
    }
    // Queued before start(), which may return early; the callback is then answered by the pending
    // failMissing(), or by stop() if that comes first.
    m_waiting.append(std::move(done));
    start();
}

} // namespace zentavo
