// The module zentavo-router: PortMapping behind the narrow interface the
// program opens it by (net/routerbackend.h).

#include "net/routerbackend.h"

namespace zentavo {

namespace {

// Hands each call straight to the PortMapping it holds by value, so the mapping lives exactly as
// long as the back-end.
class Backend final : public RouterBackend {
public:
    explicit Backend(RouterReports &reports)
    {
        // The mapping is also the context object, so the connection ends with it. The lambda holds
        // only a reference to `reports`, which must still exist whenever changed() fires.
        QObject::connect(&m_mapping, &PortMapping::changed, &m_mapping,
                         [&reports] { reports.routerChanged(); });
    }

    void start(quint16 port) override { m_mapping.start(port); }
    void stop() override { m_mapping.stop(); }
    void setLease(std::chrono::seconds lease) override { m_mapping.setLease(lease); }
    PortMapping::State state() const override { return m_mapping.state(); }
    PortMapping::Via via() const override { return m_mapping.via(); }
    QHostAddress outsideAddress() const override { return m_mapping.outsideAddress(); }
    quint16 outsidePort() const override { return m_mapping.outsidePort(); }
    int refusal() const override { return m_mapping.refusal(); }
    QString internetAddress() const override { return m_mapping.internetAddress(); }
    int renewals() const override { return m_mapping.renewals(); }
    QHostAddress pinholeAddress() const override { return m_mapping.pinholeAddress(); }

private:
    PortMapping m_mapping;
};

} // namespace

} // namespace zentavo

// C linkage keeps the name unmangled, so that RouterPort::start() can look it up by its string.
// The caller owns the object returned.
extern "C" Q_DECL_EXPORT zentavo::RouterBackend *
zentavo_router_backend(zentavo::RouterReports &reports)
{
    return new zentavo::Backend(reports);
}
