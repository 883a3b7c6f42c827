#include "net/router/upnpclient.h"

#include "net/router/lanhttp.h"

#include <QMetaObject>

#include <miniupnpc/igd_desc_parse.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpreplyparse.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zentavo {

namespace {

using Clock = std::chrono::steady_clock;

// How long discovery listens for routers' answers. A router on the local
// network answers within milliseconds; this is what an absent one costs.
// Only gateways are searched for, in one search: a gateway of the second
// version answers a search for the first.
constexpr int DiscoveryDelayMs = 1000;
constexpr const char *GatewayType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
constexpr unsigned char DiscoveryTtl = 2;
// Of the devices that answer, how many have their description read.
constexpr int DevicesDescribed = 4;

// What is read from a router, and for how long. A gateway's description is a
// few kilobytes and a command's answer less than one, both sent within
// milliseconds: these bounds are for routers that send without end or a byte
// at a time.
constexpr std::size_t DescriptionLimit = 128 * 1024;
constexpr std::size_t CommandLimit = 32 * 1024;
constexpr std::chrono::milliseconds DescriptionTime{3000};
constexpr std::chrono::milliseconds CommandTime{3000};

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

std::string escaped(std::string_view text)
{
    std::string result;
    for (const char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

// A service type from a description, fit to go in a request's header and
// body as it stands.
bool plainType(const char *type)
{
    if (type[0] == '\0')
        return false;
    for (const char *c = type; *c != '\0'; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if (u < 0x21 || u > 0x7e || *c == '"' || *c == '<' || *c == '>' || *c == '&')
            return false;
    }
    return true;
}

// One service of the router: where its commands go, and its type.
struct Service {
    LanUrl control;
    std::string type;
};

std::optional<Service> service(const char *controlUrl, const char *type, quint32 scope)
{
    if (!controlUrl || !plainType(type))
        return std::nullopt;
    auto control = LanUrl::parse(controlUrl, scope);
    if (!control)
        return std::nullopt;
    return Service{std::move(*control), type};
}

struct Router {
    std::optional<Service> connection; // WANIPConnection or WANPPPConnection
    std::optional<Service> firewall6;  // WANIPv6FirewallControl
    std::string lanAddress;            // this machine's, as the router sees it
};

// What a router answered to a command.
struct Answer {
    enum class Outcome {
        Done,
        Refused, // `code` says why
        Silent,  // no answer in time, or no connection: it may have done it
        Wrong,   // an answer that is no answer: it may have done it
    };
    Outcome outcome = Outcome::Silent;
    int code = 0;
    std::vector<std::pair<std::string, std::string>> values;

    [[nodiscard]] std::string value(std::string_view name) const
    {
        for (const auto &[key, text] : values) {
            if (key == name)
                return text;
        }
        return {};
    }
};

Answer command(const Service &service, const char *action,
               std::initializer_list<std::pair<const char *, std::string>> arguments,
               std::initializer_list<const char *> wanted = {},
               std::chrono::milliseconds time = CommandTime)
{
    std::string body = "<?xml version=\"1.0\"?>\r\n"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                       "<s:Body><u:";
    body += action;
    body += " xmlns:u=\"" + service.type + "\">";
    for (const auto &[name, value] : arguments)
        body += std::string("<") + name + ">" + escaped(value) + "</" + name + ">";
    body += std::string("</u:") + action + "></s:Body></s:Envelope>\r\n";
    const std::string request = "POST " + service.control.path
                                + " HTTP/1.1\r\nHost: " + service.control.hostAndPort
                                + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \""
                                + service.type + "#" + action
                                + "\"\r\nContent-Length: " + std::to_string(body.size())
                                + "\r\nConnection: close\r\n\r\n" + body;
    const LanReply reply = LanExchange(service.control, request, CommandLimit, Clock::now() + time);
    Answer answer;
    switch (reply.outcome) {
    case LanReply::Outcome::Answered:
        break;
    case LanReply::Outcome::TooLong:
    case LanReply::Outcome::Garbled:
        answer.outcome = Answer::Outcome::Wrong;
        return answer;
    case LanReply::Outcome::Unreachable:
    case LanReply::Outcome::TooSlow:
        return answer;
    }
    NameValueParserData parsed{};
    ParseNameValue(reply.body.data(), static_cast<int>(reply.body.size()), &parsed);
    if (const char *code = GetValueFromNameValueList(&parsed, "errorCode")) {
        answer.outcome = Answer::Outcome::Refused;
        answer.code = static_cast<int>(std::strtol(code, nullptr, 10));
    } else if (reply.status != 200) {
        answer.outcome = Answer::Outcome::Refused;
        answer.code = reply.status;
    } else {
        answer.outcome = Answer::Outcome::Done;
        for (const char *name : wanted) {
            if (const char *value = GetValueFromNameValueList(&parsed, name))
                answer.values.emplace_back(name, value);
        }
    }
    ClearNameValueList(&parsed);
    return answer;
}

Answer deleteMapping(const Service &service, quint16 port,
                     std::chrono::milliseconds time = CommandTime)
{
    return command(
        service, "DeletePortMapping",
        {{"NewRemoteHost", ""}, {"NewExternalPort", number(port)}, {"NewProtocol", Protocol}}, {},
        time);
}

// The router whose description `url` gives, if it is a gateway this
// machine can ask.
std::optional<Router> describe(const char *url, quint32 scope, bool ipv6)
{
    const auto where = LanUrl::parse(url, scope);
    if (!where)
        return std::nullopt;
    const std::string request = "GET " + where->path + " HTTP/1.1\r\nHost: " + where->hostAndPort
                                + "\r\nConnection: close\r\n\r\n";
    const LanReply reply = LanExchange(*where, request, DescriptionLimit,
                                       Clock::now() + DescriptionTime);
    if (reply.outcome != LanReply::Outcome::Answered || reply.status != 200)
        return std::nullopt;
    IGDdatas data{};
    parserootdesc(reply.body.data(), static_cast<int>(reply.body.size()), &data);
    UPNPUrls urls{};
    GetUPNPUrls(&urls, &data, url, scope);
    Router router;
    router.connection = service(urls.controlURL, data.first.servicetype, scope);
    router.firewall6 = service(urls.controlURL_6FC, data.IPv6FC.servicetype, scope);
    FreeUPNPUrls(&urls);
    router.lanAddress = reply.local.toString().toStdString();
    if (ipv6 ? !router.firewall6 : !router.connection)
        return std::nullopt;
    return router;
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

    // Written by the worker under the mutex, read by the object when it goes
    // while the worker is still busy: what the router may hold, so that the
    // removal asked for is made even then.
    std::optional<Service> mappedAt;
    quint16 heldPort = 0;  // the outside port mapped, 0 for none
    quint16 askedPort = 0; // the outside port of a mapping asked for, not yet answered
    bool removalAsked = false;

    // The worker's own; touched by the worker alone.
    std::optional<Router> router;
    std::string heldPinhole; // the router's id of the pinhole opened, empty for none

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

    void fail(quint64 asked, RouterFailure failure)
    {
        answer(asked, [failure](UpnpClient &c) { Q_EMIT c.failed(failure); });
    }

    std::shared_ptr<Worker> shared();
    std::weak_ptr<Worker> self;

    // The blocking work, on the worker thread.

    bool findRouter()
    {
        if (router)
            return true;
        int error = 0;
        UPNPDev *devices = upnpDiscoverDevice(GatewayType, DiscoveryDelayMs, nullptr, nullptr,
                                              UPNP_LOCAL_PORT_ANY, ipv6 ? 1 : 0, DiscoveryTtl,
                                              &error);
        int described = 0;
        for (UPNPDev *device = devices; device && described < DevicesDescribed;
             device = device->pNext, ++described) {
            router = describe(device->descURL, device->scope_id, ipv6);
            if (router)
                break;
        }
        freeUPNPDevlist(devices);
        return router.has_value();
    }

    void hold(quint16 held, quint16 asking)
    {
        const std::lock_guard lock(mutex);
        heldPort = held;
        askedPort = asking;
        mappedAt = router->connection;
    }

    // Asks for `outside` to be forwarded to `inside` here. An answer that
    // leaves it open whether the router mapped it has the router asked to
    // drop it.
    Answer add(quint16 outside, quint16 inside, std::chrono::seconds lease)
    {
        const Service &connection = *router->connection;
        const quint16 held = heldPort;
        hold(held, outside);
        const auto ask = [&](const std::string &leaseText) {
            return command(connection, "AddPortMapping",
                           {{"NewRemoteHost", ""},
                            {"NewExternalPort", number(outside)},
                            {"NewProtocol", Protocol},
                            {"NewInternalPort", number(inside)},
                            {"NewInternalClient", router->lanAddress},
                            {"NewEnabled", "1"},
                            {"NewPortMappingDescription", Description},
                            {"NewLeaseDuration", leaseText}});
        };
        Answer answer = ask(number(lease.count()));
        if (answer.outcome == Answer::Outcome::Refused
            && answer.code == OnlyPermanentLeasesSupported)
            answer = ask("0");
        if (answer.outcome == Answer::Outcome::Silent || answer.outcome == Answer::Outcome::Wrong)
            deleteMapping(connection, outside);
        hold(answer.outcome == Answer::Outcome::Done ? outside : held == outside ? 0 : held, 0);
        return answer;
    }

    // The outside port mapped to `port` here (0 for none), and the router's
    // last answer.
    std::pair<quint16, Answer> addSomewhere(quint16 port, std::chrono::seconds lease)
    {
        const quint16 first = heldPort != 0 ? heldPort : port;
        Answer answer = add(first, port, lease);
        if (answer.outcome == Answer::Outcome::Done)
            return {first, answer};
        if (answer.outcome != Answer::Outcome::Refused || answer.code != ConflictInMappingEntry)
            return {0, answer};
        // Taken by another machine: the router may choose (IGD v2), or a few
        // ports after it are tried in turn.
        const Answer any = command(*router->connection, "AddAnyPortMapping",
                                   {{"NewRemoteHost", ""},
                                    {"NewExternalPort", number(first)},
                                    {"NewProtocol", Protocol},
                                    {"NewInternalPort", number(port)},
                                    {"NewInternalClient", router->lanAddress},
                                    {"NewEnabled", "1"},
                                    {"NewPortMappingDescription", Description},
                                    {"NewLeaseDuration", number(lease.count())}},
                                   {"NewReservedPort"});
        if (any.outcome == Answer::Outcome::Done) {
            const std::string reserved = any.value("NewReservedPort");
            const long given = reserved.size() <= 5 ? std::strtol(reserved.c_str(), nullptr, 10)
                                                    : 0;
            if (given > 0 && given <= 65535) {
                hold(static_cast<quint16>(given), 0);
                return {static_cast<quint16>(given), any};
            }
        }
        for (int step = 1; step <= OtherPortsTried && first + step <= 65535; ++step) {
            const auto other = static_cast<quint16>(first + step);
            answer = add(other, port, lease);
            if (answer.outcome == Answer::Outcome::Done)
                return {other, answer};
            if (answer.outcome != Answer::Outcome::Refused || answer.code != ConflictInMappingEntry)
                break;
        }
        return {0, answer};
    }

    void map(quint64 asked, quint16 port, std::chrono::seconds lease)
    {
        using Kind = RouterFailure::Kind;
        if (!findRouter() || !router->connection) {
            fail(asked, {});
            return;
        }
        RouterMapping mapping;
        const Answer external = command(*router->connection, "GetExternalIPAddress", {},
                                        {"NewExternalIPAddress"});
        if (external.outcome == Answer::Outcome::Done) {
            const std::string text = external.value("NewExternalIPAddress");
            if (!text.empty()) {
                mapping.outside = QHostAddress(QString::fromStdString(text));
                if (mapping.outside.isNull() || IsWrongOutside(mapping.outside)) {
                    fail(asked, {Kind::WrongAnswer, 0, mapping.outside});
                    return;
                }
                if (IsUnreachableOutside(mapping.outside)) {
                    fail(asked, {Kind::SharedAddress, 0, mapping.outside});
                    return;
                }
            }
        }
        const auto result = addSomewhere(port, lease);
        const quint16 given = result.first;
        const Answer &last = result.second;
        if (given == 0) {
            switch (last.outcome) {
            case Answer::Outcome::Refused:
                fail(asked, {Kind::Refused, last.code, mapping.outside});
                break;
            case Answer::Outcome::Wrong:
                fail(asked, {Kind::WrongAnswer, 0, mapping.outside});
                break;
            case Answer::Outcome::Done:
            case Answer::Outcome::Silent:
                fail(asked, {Kind::NoRouter, 0, mapping.outside});
                break;
            }
            return;
        }
        mapping.outsidePort = given;
        mapping.lifetime = lease;
        answer(asked, [mapping](UpnpClient &c) { Q_EMIT c.mapped(mapping); });
    }

    void pinhole(quint64 asked, const QHostAddress &inside, quint16 port,
                 std::chrono::seconds lease)
    {
        if (!findRouter() || !router->firewall6) {
            fail(asked, {});
            return;
        }
        const Service &firewall = *router->firewall6;
        const std::string leaseText = number(lease.count());
        Answer result;
        if (!heldPinhole.empty())
            result = command(firewall, "UpdatePinhole",
                             {{"UniqueID", heldPinhole}, {"NewLeaseTime", leaseText}});
        if (result.outcome != Answer::Outcome::Done) {
            // Any remote host and port; protocol 6 is TCP.
            result = command(firewall, "AddPinhole",
                             {{"RemoteHost", ""},
                              {"RemotePort", "0"},
                              {"InternalClient", inside.toString().toStdString()},
                              {"InternalPort", number(port)},
                              {"Protocol", "6"},
                              {"LeaseTime", leaseText}},
                             {"UniqueID"});
            heldPinhole = result.outcome == Answer::Outcome::Done ? result.value("UniqueID")
                                                                  : std::string();
        }
        if (result.outcome != Answer::Outcome::Done) {
            fail(asked, {result.outcome == Answer::Outcome::Refused ? RouterFailure::Kind::Refused
                                                                    : RouterFailure::Kind::NoRouter,
                         result.code,
                         {}});
            return;
        }
        answer(asked, [mapping = RouterMapping{inside, port, lease}](UpnpClient &c) {
            Q_EMIT c.mapped(mapping);
        });
    }

    void unmap()
    {
        if (router && router->connection && heldPort != 0)
            deleteMapping(*router->connection, heldPort);
        if (router && router->firewall6 && !heldPinhole.empty())
            command(*router->firewall6, "DeletePinhole", {{"UniqueID", heldPinhole}});
        heldPinhole.clear();
        const std::lock_guard lock(mutex);
        heldPort = 0;
        removalAsked = false;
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

void UpnpClient::letGo()
{
    if (m_goneBy)
        return;
    m_goneBy = std::chrono::steady_clock::now() + ShutdownWait;
    const std::lock_guard lock(m_worker->mutex);
    m_worker->receiver = nullptr;
    m_worker->quit = true;
    m_worker->wake.notify_one();
}

UpnpClient::~UpnpClient()
{
    letGo();
    std::unique_lock lock(m_worker->mutex);
    // What was asked of the router (a removal) gets its chance, bounded.
    const auto done = [this] {
        return !m_worker->started || (!m_worker->running && m_worker->jobs.empty());
    };
    if (m_worker->idle.wait_until(lock, *m_goneBy, done))
        return;
    // The worker is still held by the router, perhaps in the very request
    // that maps the port. The removal asked for is sent from here, on a
    // connection of its own, bounded alike; the worker, if the program
    // outlives it, removes it again.
    if (!m_worker->removalAsked || !m_worker->mappedAt)
        return;
    const Service at = *m_worker->mappedAt;
    std::vector<quint16> ports;
    for (const quint16 port : {m_worker->heldPort, m_worker->askedPort}) {
        if (port != 0)
            ports.push_back(port);
    }
    lock.unlock();
    for (const quint16 port : ports)
        deleteMapping(at, port,
                      std::chrono::duration_cast<std::chrono::milliseconds>(ShutdownWait));
}

void UpnpClient::discover()
{
    const quint64 asked = m_generation;
    m_worker->post([asked](Worker &w) {
        // Looked for afresh: a router that failed before, or was replaced,
        // is asked again.
        if (w.heldPort == 0 && w.heldPinhole.empty())
            w.router.reset();
        if (w.findRouter())
            w.answer(asked, [](UpnpClient &c) { Q_EMIT c.found(); });
        else
            w.fail(asked, {});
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
    {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->removalAsked = true;
    }
    m_worker->post([](Worker &w) { w.unmap(); });
}

void UpnpClient::forgetAnswers()
{
    const std::lock_guard lock(m_worker->mutex);
    m_worker->generation = ++m_generation;
}

} // namespace zentavo
