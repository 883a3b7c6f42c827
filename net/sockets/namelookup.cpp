#include "net/sockets/namelookup.h"

#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zentavo {

// One lookup, shared by the object that asked and the lane's thread that
// answers it: the thread fills in the answer and signals the event
// descriptor, which the asking side watches.
struct NameLookup::Request {
    enum class Kind { Addresses, Name };

    Request(Kind k, QByteArray h, const QHostAddress &a)
        : kind(k)
        , host(std::move(h))
        , address(a)
        , event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {}
    ~Request()
    {
        if (event >= 0)
            ::close(event);
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    void answer(QList<QHostAddress> found, QString foundName)
    {
        {
            const std::lock_guard lock(mutex);
            addresses = std::move(found);
            name = std::move(foundName);
        }
        const std::uint64_t one = 1;
        (void)!::write(event, &one, sizeof one);
    }

    const Kind kind;
    const QByteArray host;
    const QHostAddress address;
    const int event;
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    QList<QHostAddress> addresses;
    QString name;
};

namespace {

using Request = NameLookup::Request;

QList<QHostAddress> lookUpAddresses(const QByteArray &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    QList<QHostAddress> addresses;
    if (::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo *each = found; each; each = each->ai_next) {
        if (each->ai_family != AF_INET && each->ai_family != AF_INET6)
            continue;
        const QHostAddress address(each->ai_addr);
        if (!address.isNull() && !addresses.contains(address))
            addresses << address;
    }
    ::freeaddrinfo(found);
    return addresses;
}

QString lookUpName(const QHostAddress &address)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(ipv4);
        length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof(sockaddr_in6);
    } else {
        return {};
    }
    char name[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&storage), length, name, sizeof name,
                      nullptr, 0, NI_NAMEREQD)
        != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

// A few threads and a short queue. The lane and its threads are never
// destroyed: a thread may be stuck in the resolver when the process ends.
class Lane {
public:
    Lane(int maxThreads, std::size_t maxQueued) : m_maxThreads(maxThreads), m_maxQueued(maxQueued)
    {}

    void submit(std::shared_ptr<Request> request)
    {
        std::vector<std::shared_ptr<Request>> dropped;
        {
            const std::lock_guard lock(m_mutex);
            if (m_queue.size() >= m_maxQueued) {
                dropped.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            m_queue.push_back(std::move(request));
            if (m_idle == 0 && m_threads < m_maxThreads && startThread()) {
                ++m_threads;
            } else {
                m_wake.notify_one();
            }
            if (m_threads == 0) {
                // No thread could be started: the request is answered at once.
                dropped.push_back(std::move(m_queue.back()));
                m_queue.pop_back();
            }
        }
        for (const std::shared_ptr<Request> &each : dropped)
            each->answer({}, {});
    }

private:
    // A thread that the process never waits for; false when the system has
    // none to give.
    bool startThread()
    {
        try {
            std::thread([this] { run(); }).detach();
            return true;
        } catch (const std::system_error &) {
            return false;
        }
    }

    void run()
    {
        using namespace std::chrono_literals;
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            const bool work = m_wake.wait_for(lock, 30s, [this] { return !m_queue.empty(); });
            --m_idle;
            if (!work) {
                --m_threads; // nothing to do for a while: the thread ends
                return;
            }
            const std::shared_ptr<Request> request = std::move(m_queue.front());
            m_queue.pop_front();
            if (request->cancelled)
                continue;
            lock.unlock();
            if (request->kind == Request::Kind::Addresses)
                request->answer(lookUpAddresses(request->host), {});
            else
                request->answer({}, lookUpName(request->address));
            lock.lock();
        }
    }

    const int m_maxThreads;
    const std::size_t m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Request>> m_queue;
    int m_threads = 0;
    int m_idle = 0;
};

// The hosts being joined: one at a time, as a rule, and abandoned joins may
// leave a few stuck with a silent name server.
Lane &addressLane()
{
    static auto *lane = new Lane(4, 16);
    return *lane;
}

// The peers' names: only the current peer's matters; a flood of peers
// leaves at most the latest few waiting.
Lane &nameLane()
{
    static auto *lane = new Lane(2, 4);
    return *lane;
}

} // namespace

NameLookup::NameLookup(std::shared_ptr<Request> request, AddressesFound addressesFound,
                       NameFound nameFound)
    : m_request(std::move(request))
    , m_addressesFound(std::move(addressesFound))
    , m_nameFound(std::move(nameFound))
    , m_notifier(new QSocketNotifier(m_request->event, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &NameLookup::answered);
}

NameLookup::~NameLookup()
{
    m_request->cancelled = true;
}

std::unique_ptr<NameLookup> NameLookup::addressesOf(const QString &host, AddressesFound found)
{
    auto request = std::make_shared<Request>(Request::Kind::Addresses, host.toUtf8(),
                                             QHostAddress());
    std::unique_ptr<NameLookup> lookup(new NameLookup(request, std::move(found), {}));
    addressLane().submit(std::move(request));
    return lookup;
}

std::unique_ptr<NameLookup> NameLookup::nameOf(const QHostAddress &address, NameFound found)
{
    auto request = std::make_shared<Request>(Request::Kind::Name, QByteArray(), address);
    std::unique_ptr<NameLookup> lookup(new NameLookup(request, {}, std::move(found)));
    nameLane().submit(std::move(request));
    return lookup;
}

void NameLookup::answered()
{
    m_notifier->setEnabled(false);
    std::uint64_t count = 0;
    (void)!::read(m_request->event, &count, sizeof count);
    QList<QHostAddress> addresses;
    QString name;
    {
        const std::lock_guard lock(m_request->mutex);
        addresses = std::move(m_request->addresses);
        name = std::move(m_request->name);
    }
    // The callback may destroy this lookup: nothing of it is used after.
    if (m_request->kind == Request::Kind::Addresses) {
        if (const AddressesFound found = std::move(m_addressesFound))
            found(addresses);
    } else if (const NameFound found = std::move(m_nameFound)) {
        found(name);
    }
}

} // namespace zentavo
