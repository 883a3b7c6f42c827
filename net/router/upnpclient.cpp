#include "net/router/upnpclient.h"

#include <QMetaObject>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zentavo {

namespace {

// How long discovery listens for routers' answers. A router on the local
// network answers within milliseconds; this is what an absent one costs.
// Only gateways are searched for, in one search: a gateway of the second
// version answers a search for the first.
constexpr int DiscoveryDelayMs = 1000;
constexpr const char *GatewayType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
constexpr unsigned char DiscoveryTtl = 2;

// UPnP errors that mean another port outside must be found.
constexpr int ConflictInMappingEntry = 718;
constexpr int OnlyPermanentLeasesSupported = 725;
// How many ports after the one asked for are tried when the router has it
// forwarded elsewhere and cannot pick one itself.
constexpr int OtherPortsTried = 8;

constexpr const char *Description = "Zentavo";
constexpr const char *Protocol = "TCP";

std::string number(long value)
{
    return std::to_string(value);
}

} // namespace

// The worker thread and everything it shares with the object, which may go
// first: the worker holds this alive as long as it runs.
struct UpnpClient::Worker {
    using Job = std::function<void(Worker &)>;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool running = false; // a job is being done
    bool quit = false;
    bool started = false;
    bool ipv6 = false; // set before the worker starts
    // Where answers go; cleared (under the mutex) when the object goes, so
    // that nothing is posted to it afterwards. Qt drops what was posted to an
    // object when it is destroyed.
    UpnpClient *receiver = nullptr;
    quint64 generation = 0; // answers of older generations are dropped

    // The worker's own; touched by the worker alone.
    bool discovered = false;
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    quint16 heldPort = 0;    // the outside port mapped, 0 for none
    std::string heldPinhole; // the router's id of the pinhole opened, empty for none

    ~Worker()
    {
        if (discovered)
            FreeUPNPUrls(&urls);
    }

    void post(Job job)
    {
        std::unique_lock lock(mutex);
        jobs.push_back(std::move(job));
        if (!started) {
            started = true;
            // Detached: it ends when told to and its queue is empty, or with
            // the program if a router holds it.
            std::thread([self = shared()] { self->run(); }).detach();
        }
        wake.notify_one();
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return quit || !jobs.empty(); });
            if (jobs.empty())
                break;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            running = true;
            lock.unlock();
            job(*this);
            lock.lock();
            running = false;
            idle.notify_all();
        }
        idle.notify_all();
    }

    // Sends `answer` to the object's thread, if the object is still there
    // and still waits for answers of `asked`.
    void answer(quint64 asked, std::function<void(UpnpClient &)> answer)
    {
        const std::lock_guard lock(mutex);
        if (!receiver || asked != generation)
            return;
        // Delivered by the event loop of the receiver's thread, and dropped
        // with the receiver's other posted events if it goes first.
        QMetaObject::invokeMethod(
            receiver,
            [client = receiver, asked, answer = std::move(answer)] {
                if (client->m_generation == asked)
                    answer(*client);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<Worker> shared();
    std::weak_ptr<Worker> self;

    // The blocking work, on the worker thread.

    bool findRouter()
    {
        if (discovered)
            return true;
        int error = 0;
        UPNPDev *devices = upnpDiscoverDevice(GatewayType, DiscoveryDelayMs, nullptr, nullptr,
                                              UPNP_LOCAL_PORT_ANY, ipv6 ? 1 : 0, DiscoveryTtl,
                                              &error);
        if (!devices)
            return false;
        const int valid = UPNP_GetValidIGD(devices, &urls, &data, lanAddress,
                                           static_cast<int>(sizeof lanAddress));
        freeUPNPDevlist(devices);
        // 1: connected; 2: says it is not, yet may map; 3: not a gateway.
        if (valid == 1 || valid == 2) {
            discovered = true;
            return true;
        }
        if (valid != 0)
            FreeUPNPUrls(&urls);
        urls = {};
        return false;
    }

    int add(quint16 outside, quint16 inside, std::chrono::seconds lease)
    {
        const std::string outsideText = number(outside);
        const std::string insideText = number(inside);
        int result = UPNP_AddPortMapping(
            urls.controlURL, data.first.servicetype, outsideText.c_str(), insideText.c_str(),
            lanAddress, Description, Protocol, nullptr, number(lease.count()).c_str());
        if (result == OnlyPermanentLeasesSupported)
            result = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype,
                                         outsideText.c_str(), insideText.c_str(), lanAddress,
                                         Description, Protocol, nullptr, "0");
        return result;
    }

    // The outside port mapped to `port` here, or the error of the last try.
    std::pair<quint16, int> addSomewhere(quint16 port, std::chrono::seconds lease)
    {
        const quint16 first = heldPort != 0 ? heldPort : port;
        int result = add(first, port, lease);
        if (result == UPNPCOMMAND_SUCCESS)
            return {first, 0};
        if (result != ConflictInMappingEntry)
            return {0, result};
        // Taken by another machine: the router may choose (IGD v2), or a few
        // ports after it are tried in turn.
        char reserved[6] = {};
        if (UPNP_AddAnyPortMapping(urls.controlURL, data.first.servicetype, number(first).c_str(),
                                   number(port).c_str(), lanAddress, Description, Protocol, nullptr,
                                   number(lease.count()).c_str(), reserved)
            == UPNPCOMMAND_SUCCESS) {
            const long given = std::strtol(reserved, nullptr, 10);
            if (given > 0 && given <= 65535)
                return {static_cast<quint16>(given), 0};
        }
        for (int step = 1; step <= OtherPortsTried && first + step <= 65535; ++step) {
            const auto other = static_cast<quint16>(first + step);
            result = add(other, port, lease);
            if (result == UPNPCOMMAND_SUCCESS)
                return {other, 0};
            if (result != ConflictInMappingEntry)
                break;
        }
        return {0, result};
    }

    void map(quint64 asked, quint16 port, std::chrono::seconds lease)
    {
        if (!findRouter()) {
            answer(asked, [](UpnpClient &c) { Q_EMIT c.failed({}); });
            return;
        }
        RouterMapping mapping;
        char outside[40] = {};
        if (UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, outside)
                == UPNPCOMMAND_SUCCESS
            && outside[0] != '\0')
            mapping.outside = QHostAddress(QString::fromLatin1(outside));
        if (!mapping.outside.isNull() && IsUnreachableOutside(mapping.outside)) {
            answer(asked, [outside = mapping.outside](UpnpClient &c) {
                Q_EMIT c.failed({RouterFailure::Kind::SharedAddress, 0, outside});
            });
            return;
        }
        const auto [given, error] = addSomewhere(port, lease);
        if (given == 0) {
            answer(asked, [error, outside = mapping.outside](UpnpClient &c) {
                Q_EMIT c.failed({RouterFailure::Kind::Refused, error, outside});
            });
            return;
        }
        heldPort = given;
        mapping.outsidePort = given;
        mapping.lifetime = lease;
        answer(asked, [mapping](UpnpClient &c) { Q_EMIT c.mapped(mapping); });
    }

    void pinhole(quint64 asked, const QHostAddress &inside, quint16 port,
                 std::chrono::seconds lease)
    {
        if (!findRouter() || !urls.controlURL_6FC || data.IPv6FC.servicetype[0] == '\0') {
            answer(asked, [](UpnpClient &c) { Q_EMIT c.failed({}); });
            return;
        }
        const std::string leaseText = number(lease.count());
        int result = -1;
        if (!heldPinhole.empty())
            result = UPNP_UpdatePinhole(urls.controlURL_6FC, data.IPv6FC.servicetype,
                                        heldPinhole.c_str(), leaseText.c_str());
        if (result != UPNPCOMMAND_SUCCESS) {
            char id[16] = {};
            // Any remote host and port; protocol 6 is TCP.
            result = UPNP_AddPinhole(urls.controlURL_6FC, data.IPv6FC.servicetype, "", "0",
                                     inside.toString().toLatin1().constData(), number(port).c_str(),
                                     "6", leaseText.c_str(), id);
            heldPinhole = result == UPNPCOMMAND_SUCCESS ? std::string(id) : std::string();
        }
        if (result != UPNPCOMMAND_SUCCESS) {
            answer(asked, [result](UpnpClient &c) {
                Q_EMIT c.failed({RouterFailure::Kind::Refused, result, {}});
            });
            return;
        }
        answer(asked, [mapping = RouterMapping{inside, port, lease}](UpnpClient &c) {
            Q_EMIT c.mapped(mapping);
        });
    }

    void unmap()
    {
        if (!discovered)
            return;
        if (heldPort != 0)
            UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype,
                                   number(heldPort).c_str(), Protocol, nullptr);
        if (!heldPinhole.empty())
            UPNP_DeletePinhole(urls.controlURL_6FC, data.IPv6FC.servicetype, heldPinhole.c_str());
        heldPort = 0;
        heldPinhole.clear();
    }
};

std::shared_ptr<UpnpClient::Worker> UpnpClient::Worker::shared()
{
    return self.lock();
}

UpnpClient::UpnpClient(Family family, QObject *parent)
    : QObject(parent)
    , m_worker(std::make_shared<Worker>())
{
    m_worker->self = m_worker;
    m_worker->ipv6 = family == Family::IPv6;
    m_worker->receiver = this;
}

UpnpClient::~UpnpClient()
{
    std::unique_lock lock(m_worker->mutex);
    m_worker->receiver = nullptr;
    m_worker->quit = true;
    m_worker->wake.notify_one();
    // What was asked of the router (a removal) gets its chance, bounded.
    m_worker->idle.wait_for(lock, ShutdownWait, [this] {
        return !m_worker->started || (!m_worker->running && m_worker->jobs.empty());
    });
}

void UpnpClient::discover()
{
    const quint64 asked = m_generation;
    m_worker->post([asked](Worker &w) {
        if (w.findRouter())
            w.answer(asked, [](UpnpClient &c) { Q_EMIT c.found(); });
        else
            w.answer(asked, [](UpnpClient &c) { Q_EMIT c.failed({}); });
    });
}

void UpnpClient::map(quint16 port, std::chrono::seconds lease)
{
    const quint64 asked = m_generation;
    m_worker->post([asked, port, lease](Worker &w) { w.map(asked, port, lease); });
}

void UpnpClient::pinhole(const QHostAddress &inside, quint16 port, std::chrono::seconds lease)
{
    const quint64 asked = m_generation;
    m_worker->post(
        [asked, inside, port, lease](Worker &w) { w.pinhole(asked, inside, port, lease); });
}

void UpnpClient::unmap()
{
    m_worker->post([](Worker &w) { w.unmap(); });
}

void UpnpClient::forgetAnswers()
{
    const std::lock_guard lock(m_worker->mutex);
    m_worker->generation = ++m_generation;
}

} // namespace zentavo
