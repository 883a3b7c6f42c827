#pragma once

// Names looked up with the system's resolver (getaddrinfo, getnameinfo) on
// threads of this module's own, in two lanes: the addresses of a host being
// joined, and the names of peers' addresses. Each lane has a few threads and
// a short queue, so that a flood of peers with a silent name server neither
// multiplies threads nor keeps a join's lookup waiting: when the queue of
// names is full its oldest request is dropped (answered with no name). The
// threads are never waited for: a lookup stuck with a silent name server
// neither delays the end of the process nor keeps it alive.
//
// A lookup answers on the thread that made it, from its event loop, unless
// it has been destroyed first: destroying it cancels it, and a request still
// queued is never sent.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace zentavo {

class NameLookup final : public QObject {
    Q_OBJECT
public:
    using AddressesFound = std::function<void(const QList<QHostAddress> &addresses)>;
    using NameFound = std::function<void(const QString &name)>;

    // The addresses of `host` for a TCP connection, in the order the system
    // prefers them; none when it has none or the lookup failed.
    static std::unique_ptr<NameLookup> addressesOf(const QString &host, AddressesFound found);
    // The name of `address`; empty when it has none, the lookup failed or it
    // was dropped.
    static std::unique_ptr<NameLookup> nameOf(const QHostAddress &address, NameFound found);

    ~NameLookup() override;

    struct Request;

private:
    NameLookup(std::shared_ptr<Request> request, AddressesFound addressesFound,
               NameFound nameFound);
    void answered();

    std::shared_ptr<Request> m_request;
    AddressesFound m_addressesFound;
    NameFound m_nameFound;
    QSocketNotifier *m_notifier;
};

} // namespace zentavo
