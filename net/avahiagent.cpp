#include "net/avahiagent.h"

#include "net/avahipoll.h"
#include "net/foundgames.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <QByteArray>
#include <QHostAddress>
#include <QSysInfo>
#include <QTimer>
#include <QtEndian>

#include <net/if.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace zentavo {

namespace {

constexpr char ServiceType[] = "_zentavo._tcp";
// The version of the game's protocol, in the TXT record of its service.
constexpr char VersionKey[] = "v";
constexpr char Version[] = "1";
constexpr char VersionRecord[] = "v=1";

// A service name is one DNS label: at most 63 bytes of UTF-8.
constexpr qsizetype MaxNameBytes = 63;
// Alternatives tried at once for a name that is taken on this machine.
constexpr int MaxNameTries = 100;

// What the network announces is untrusted. Services of our type are resolved
// a few at a time; only those that turn out to be games we can play are
// followed on, up to the number of instances the list keeps. The others are
// remembered (up to MaxKnown in all) so that they are not resolved again
// while they stay announced.
constexpr std::size_t MaxFollowed = FoundGames::MaxInstances;
constexpr std::size_t MaxResolving = 64;
constexpr std::size_t MaxKnown = 4096;

// What was wanted but could not be done is tried again this often.
constexpr std::chrono::seconds RetryInterval{2};

QString loginName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
        && found->pw_name[0] != '\0')
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

// "alice on laptop": whose game it is (the user, unless `who` says), on
// which machine; cut, between two characters, to the length a name may have.
QByteArray serviceName(const QString &who, const char *hostName)
{
    const QString user = who.isEmpty() ? loginName() : who;
    const QString host = hostName ? QString::fromUtf8(hostName) : QSysInfo::machineHostName();
    QByteArray name = (user.isEmpty() ? host : QStringLiteral("%1 on %2").arg(user, host)).toUtf8();
    if (name.size() > MaxNameBytes) {
        qsizetype size = MaxNameBytes;
        while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80)
            --size; // a continuation byte: the character began before
        name.truncate(size);
    }
    return name;
}

// "alice on laptop #2" for "alice on laptop", "... #3" for that, and so on.
QByteArray alternativeName(const QByteArray &name)
{
    char *next = avahi_alternative_service_name(name.constData());
    QByteArray alternative(next);
    avahi_free(next);
    return alternative;
}

// The address to join, as text; an IPv6 link-local one with the interface it
// was found on, without which it cannot be reached.
QString joinAddress(const AvahiAddress &address, AvahiIfIndex interface)
{
    switch (address.proto) {
    case AVAHI_PROTO_INET:
        return QHostAddress(qFromBigEndian(address.data.ipv4.address)).toString();
    case AVAHI_PROTO_INET6: {
        QHostAddress ipv6(address.data.ipv6.address);
        if (ipv6.isLinkLocal()) {
            std::array<char, IF_NAMESIZE> name{};
            if (interface < 0 || !::if_indextoname(static_cast<unsigned>(interface), name.data()))
                return {};
            ipv6.setScopeId(QString::fromLocal8Bit(name.data()));
        }
        return ipv6.toString();
    }
    default:
        return {};
    }
}

// The service's TXT record says it plays this version of the protocol.
bool playsOurVersion(AvahiStringList *txt)
{
    AvahiStringList *version = avahi_string_list_find(txt, VersionKey);
    char *key = nullptr;
    char *value = nullptr;
    if (!version || avahi_string_list_get_pair(version, &key, &value, nullptr) < 0)
        return false;
    const bool ours = value && qstrcmp(value, Version) == 0;
    avahi_free(key);
    avahi_free(value);
    return ours;
}

} // namespace

// The client of the daemon and everything made from it. Avahi calls back into
// it from the event loop, and from inside some of its own calls (noted where
// it matters).
struct AvahiAgent::Avahi {
    explicit Avahi(AvahiAgent &owner) : q(owner)
    {
        retry.setSingleShot(true);
        QObject::connect(&retry, &QTimer::timeout, &q, [this] {
            if (client)
                sync();
            else
                start();
        });
    }
    ~Avahi() { dropClient(); }
    Avahi(const Avahi &) = delete;
    Avahi &operator=(const Avahi &) = delete;

    // --- The client --------------------------------------------------------

    // Makes the client unless there is one. Without a bus it fails at once,
    // without a daemon it waits for one (AVAHI_CLIENT_NO_FAIL).
    void start()
    {
        if (client || (!wanted && generation == 0))
            return;
        creating = true;
        AvahiClient *made = avahi_client_new(
            poll.api(), AVAHI_CLIENT_NO_FAIL,
            [](AvahiClient *c, AvahiClientState state, void *self) {
                static_cast<Avahi *>(self)->clientChanged(c, state);
            },
            this, nullptr);
        creating = false;
        client = made;
        if (client && avahi_client_get_state(client) == AVAHI_CLIENT_FAILURE)
            recoverLater();
        else
            sync();
    }

    // Called from inside avahi_client_new() too, before it has returned the
    // client: nothing is made from the client then (start() does it after),
    // since a client that fails there is freed by Avahi before it returns.
    void clientChanged(AvahiClient *c, AvahiClientState state)
    {
        if (dropping)
            return;
        client = c;
        if (creating)
            return;
        if (state == AVAHI_CLIENT_FAILURE)
            recoverLater();
        else
            sync();
    }

    // A failed client cannot be freed from inside its own callback.
    void recoverLater()
    {
        if (std::exchange(recovering, true))
            return;
        QMetaObject::invokeMethod(
            &q,
            [this] {
                recovering = false;
                recover();
            },
            Qt::QueuedConnection);
    }

    // Everything made from a failed client is dead. If the daemon went away,
    // a new client waits for the next one; the game is announced again and
    // browsing goes on once it is there.
    void recover()
    {
        if (!client || avahi_client_get_state(client) != AVAHI_CLIENT_FAILURE)
            return;
        const bool daemonLeft = avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED;
        dropClient();
        if (daemonLeft)
            start();
    }

    void dropClient()
    {
        if (!client)
            return;
        dropping = true;
        avahi_client_free(std::exchange(client, nullptr)); // and all made from it
        dropping = false;
        group = nullptr;
        groupPort = 0;
        name.clear();
        browser = nullptr;
        instances.clear(); // their resolvers went with the client
        waiting.clear();
        resolving = 0;
        followed = 0;
        if (generation != 0)
            Q_EMIT q.gamesCleared(generation);
        setEstablished({});
    }

    // Brings the announcement and the browsing in line with what is wanted,
    // as far as the client's state allows; what it cannot do now is tried
    // again later.
    void sync()
    {
        if (!client)
            return;
        switch (avahi_client_get_state(client)) {
        case AVAHI_CLIENT_S_RUNNING:
            syncAnnouncement();
            syncBrowsing();
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The machine's own name is being registered (anew): the game
            // waits until that is done, then goes by a name made from it.
            withdraw();
            name.clear();
            syncBrowsing();
            break;
        case AVAHI_CLIENT_CONNECTING:
        case AVAHI_CLIENT_FAILURE:
            break;
        }
        const bool announcing = !wanted || groupPort == port;
        const bool browsing = generation == 0 || browser;
        if (announcing && browsing)
            retry.stop();
        else if (!retry.isActive() && avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING)
            retry.start(RetryInterval);
    }

    // --- Announcing --------------------------------------------------------

    // Each announcement is an entry group of its own, freed when it is
    // withdrawn: the daemon holds off the commits of a group committed many
    // times (20 s each from the 15th on), and a host announces again every
    // time a guest has left.
    void syncAnnouncement()
    {
        if (!wanted) {
            withdraw();
            return;
        }
        if (group && groupPort == port)
            return;
        withdraw();
        // Calls back from inside, before `group` is set; that first call
        // (the group is empty) needs nothing done.
        group = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup *g, AvahiEntryGroupState state, void *self) {
                static_cast<Avahi *>(self)->groupChanged(g, state);
            },
            this);
        if (!group)
            return;
        if (name.isEmpty())
            name = serviceName(hostedBy, avahi_client_get_host_name(client));
        // A name taken on this machine (another copy hosting) is refused at
        // once; one taken elsewhere on the network comes back later as a
        // collision of the group.
        int result = AVAHI_ERR_COLLISION;
        for (int tries = 0; result == AVAHI_ERR_COLLISION && tries < MaxNameTries; ++tries) {
            result = avahi_entry_group_add_service(
                group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{}, name.constData(),
                ServiceType, nullptr, nullptr, port, VersionRecord,
                static_cast<const char *>(nullptr));
            if (result == AVAHI_ERR_COLLISION)
                name = alternativeName(name);
        }
        if (result < 0 || avahi_entry_group_commit(group) < 0) {
            withdraw();
            return;
        }
        groupPort = port;
    }

    void withdraw()
    {
        if (group)
            avahi_entry_group_free(std::exchange(group, nullptr));
        groupPort = 0;
        setEstablished({});
    }

    // Not freed from inside its own callback: what the group needs is done
    // from the event loop.
    void groupChanged(AvahiEntryGroup *g, AvahiEntryGroupState state)
    {
        if (g != group)
            return;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            setEstablished(QString::fromUtf8(name));
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another host on the network has the name: announced again
            // under the next one.
            name = alternativeName(name);
            [[fallthrough]];
        case AVAHI_ENTRY_GROUP_FAILURE:
            // Not announced: announced again from the event loop.
            groupPort = 0;
            setEstablished({});
            QMetaObject::invokeMethod(
                &q, [this] { sync(); }, Qt::QueuedConnection);
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    void setEstablished(const QString &announced)
    {
        if (announced == established)
            return;
        established = announced;
        Q_EMIT q.announcedNameChanged(established);
    }

    // --- Browsing ----------------------------------------------------------

    void syncBrowsing()
    {
        if (generation == 0) {
            stopBrowsing();
        } else if (!browser) {
            browser = avahi_service_browser_new(
                client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, ServiceType, nullptr,
                AvahiLookupFlags{},
                [](AvahiServiceBrowser *b, AvahiIfIndex interface, AvahiProtocol protocol,
                   AvahiBrowserEvent event, const char *n, const char *, const char *domain,
                   AvahiLookupResultFlags, void *self) {
                    static_cast<Avahi *>(self)->browsed(b, interface, protocol, event, n, domain);
                },
                this);
        }
    }

    void stopBrowsing()
    {
        forgetInstances();
        if (browser)
            avahi_service_browser_free(std::exchange(browser, nullptr));
    }

    // An instance of a service: where it was seen, its name and its domain.
    using Instance = std::tuple<AvahiIfIndex, AvahiProtocol, QByteArray, QByteArray>;

    enum class Stage {
        Waiting,   // to be resolved once there is room
        Resolving, // its first answer is awaited
        Followed,  // a game of ours: its changes are followed
        Foreign,   // not a game we can play: left alone while it stays
    };
    struct Known {
        Stage stage = Stage::Waiting;
        AvahiServiceResolver *resolver = nullptr;
    };

    void forgetInstances()
    {
        for (auto &[instance, known] : std::exchange(instances, {})) {
            if (known.resolver)
                avahi_service_resolver_free(known.resolver);
        }
        waiting.clear();
        resolving = 0;
        followed = 0;
    }

    void browsed(AvahiServiceBrowser *b, AvahiIfIndex interface, AvahiProtocol protocol,
                 AvahiBrowserEvent event, const char *n, const char *domain)
    {
        if (b != browser)
            return;
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            Instance instance{interface, protocol, n, domain};
            if (instances.size() >= MaxKnown || !instances.emplace(instance, Known{}).second)
                return;
            waiting.push_back(std::move(instance));
            resolveWaiting();
            break;
        }
        case AVAHI_BROWSER_REMOVE:
            forget({interface, protocol, n, domain});
            Q_EMIT q.gameLost(generation, QString::fromUtf8(n), interface, protocol);
            resolveWaiting();
            break;
        case AVAHI_BROWSER_FAILURE:
            // The daemon cannot browse on: what was found may have gone.
            Q_EMIT q.gamesCleared(generation);
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
        case AVAHI_BROWSER_ALL_FOR_NOW:
            break;
        }
    }

    void forget(const Instance &instance)
    {
        const auto found = instances.find(instance);
        if (found == instances.end())
            return;
        release(found->second);
        instances.erase(found);
    }

    // Frees the instance's resolver, if any, and gives up its slot.
    void release(Known &known)
    {
        if (known.resolver)
            avahi_service_resolver_free(std::exchange(known.resolver, nullptr));
        if (known.stage == Stage::Resolving)
            --resolving;
        else if (known.stage == Stage::Followed)
            --followed;
    }

    // Starts resolving what waits, as far as there is room: a few at a
    // time, and no more than the games that could still be followed.
    void resolveWaiting()
    {
        while (!waiting.empty() && resolving < MaxResolving && resolving + followed < MaxFollowed) {
            const Instance instance = std::move(waiting.front());
            waiting.pop_front();
            const auto found = instances.find(instance);
            if (found == instances.end() || found->second.stage != Stage::Waiting)
                continue;
            const auto &[interface, protocol, n, domain] = instance;
            AvahiServiceResolver *resolver = avahi_service_resolver_new(
                client, interface, protocol, n.constData(), ServiceType, domain.constData(),
                AVAHI_PROTO_UNSPEC, AvahiLookupFlags{},
                [](AvahiServiceResolver *r, AvahiIfIndex i, AvahiProtocol p, AvahiResolverEvent e,
                   const char *game, const char *, const char *inDomain, const char *,
                   const AvahiAddress *a, uint16_t servicePort, AvahiStringList *txt,
                   AvahiLookupResultFlags, void *self) {
                    static_cast<Avahi *>(self)->resolved(r, i, p, e, game, inDomain, a, servicePort,
                                                         txt);
                },
                this);
            if (!resolver) {
                instances.erase(found); // seen again when it is announced anew
                continue;
            }
            found->second = Known{Stage::Resolving, resolver};
            ++resolving;
        }
    }

    void resolved(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                  AvahiResolverEvent event, const char *n, const char *domain,
                  const AvahiAddress *address, uint16_t servicePort, AvahiStringList *txt)
    {
        Instance instance{interface, protocol, n, domain};
        const auto found = instances.find(instance);
        if (found == instances.end() || found->second.resolver != resolver)
            return;
        Known &known = found->second;
        const QString game = QString::fromUtf8(n);
        const bool ours = event == AVAHI_RESOLVER_FOUND && address && playsOurVersion(txt);
        if (ours)
            Q_EMIT q.gameResolved(generation, game, interface, protocol,
                                  joinAddress(*address, interface), servicePort);
        else
            Q_EMIT q.gameLost(generation, game, interface, protocol);
        if (known.stage != Stage::Resolving)
            return;
        // The first answer: a game of ours is followed on; anything else (not
        // a game we can play, or not answering) is left alone until it is
        // announced anew, and its resolver is freed from the event loop, not
        // inside its own callback. Either way its slot goes to the next.
        --resolving;
        if (ours) {
            ++followed;
            known.stage = Stage::Followed;
        } else {
            known.stage = Stage::Foreign;
        }
        QMetaObject::invokeMethod(
            &q,
            [this, instance = std::move(instance)] {
                const auto left = instances.find(instance);
                if (left != instances.end() && left->second.stage == Stage::Foreign
                    && left->second.resolver)
                    avahi_service_resolver_free(std::exchange(left->second.resolver, nullptr));
                if (client && browser)
                    resolveWaiting();
            },
            Qt::QueuedConnection);
    }

    AvahiAgent &q;
    AvahiQtPoll poll; // outlives the client: declared first, destroyed last
    QTimer retry;

    AvahiClient *client = nullptr;
    bool creating = false;   // inside avahi_client_new()
    bool dropping = false;   // inside avahi_client_free()
    bool recovering = false; // recover() is on its way

    bool wanted = false;
    quint16 port = 0;
    AvahiEntryGroup *group = nullptr; // the announcement, while there is one
    quint16 groupPort = 0;            // the port it announces; 0: it failed
    QByteArray name;                  // chosen when first needed on this client
    QString hostedBy;                 // whose game: the login name when empty
    QString established;

    quint64 generation = 0; // of the browsing asked for; 0: none
    AvahiServiceBrowser *browser = nullptr;
    std::map<Instance, Known> instances;
    std::deque<Instance> waiting;
    std::size_t resolving = 0;
    std::size_t followed = 0;
};

AvahiAgent::AvahiAgent() = default;

AvahiAgent::~AvahiAgent() = default;

AvahiAgent::Avahi &AvahiAgent::avahi()
{
    // Made on the agent's thread, where its timers and notifiers belong.
    if (!d)
        d = std::make_unique<Avahi>(*this);
    return *d;
}

void AvahiAgent::setAnnounced(bool announced, quint16 port)
{
    Avahi &a = avahi();
    a.wanted = announced && port != 0;
    a.port = port;
    if (!a.wanted)
        a.withdraw();
    if (a.client)
        a.sync();
    else
        a.start();
}

void AvahiAgent::setHostedBy(const QString &who)
{
    avahi().hostedBy = who;
}

void AvahiAgent::setBrowsing(quint64 generation)
{
    Avahi &a = avahi();
    if (generation != a.generation)
        a.stopBrowsing();
    a.generation = generation;
    if (a.client)
        a.sync();
    else
        a.start();
}

} // namespace zentavo
