#pragma once

// A home behind a router and the internet beyond it, in namespaces of the
// test's own (as root): the test process is the home machine (192.168.13.2,
// tests/netns.h's private network), linked to a router (192.168.13.1 inside)
// whose outside link (60.13.0.1 by default: a public-looking range, with no
// route out of the machine) leads to the internet's namespace (60.13.0.2),
// and over IPv6 from 2a13:13:0:1::2 at home through the router's firewall to
// 2a13:13:0:2::2,
// where a guest's sockets are made. The router translates addresses with
// nftables rules written here, and runs Debian's miniupnpd with a
// configuration written here; the rules it adds are read from its chains.
// In its place the router may run a hostile one of the tests' own
// (tests/net/hostilerouter.py), whose answers lie or dribble.

#include "discovery/privatelan.h"
#include "netns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QtCore/qtestsupport_core.h>

#include <miniupnpc/miniupnpc.h>

#include <algorithm>
#include <functional>

namespace zentavo::test {

inline constexpr char RouterNs[] = "zentavo-router";
inline constexpr char InternetNs[] = "zentavo-internet";

// Enters the home network, with a /run of its own where `ip netns` keeps
// the router's and the internet's namespaces: they go with the process. To be
// called from initMain(), while the process has one thread.
inline void EnterHomeNetwork()
{
    EnterPrivateNetwork();
    if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        netns_detail::fail("mounting a tmpfs over /run");
}

class HomeRouter {
public:
    // The rules of the router: everything from home goes out with the
    // router's outside address; from the internet only what miniupnpd lets
    // in, through the chains it fills.
    static QByteArray rules()
    {
        return "table inet filter {\n"
               "  chain forward {\n"
               "    type filter hook forward priority 0; policy drop;\n"
               "    ct state established,related accept\n"
               "    iifname \"lan1\" accept\n"
               "    jump miniupnpd\n"
               "  }\n"
               "  chain miniupnpd {\n  }\n"
               "  chain prerouting {\n"
               "    type nat hook prerouting priority -100; policy accept;\n"
               "    jump prerouting_miniupnpd\n"
               "  }\n"
               "  chain postrouting {\n"
               "    type nat hook postrouting priority 100; policy accept;\n"
               "    jump postrouting_miniupnpd\n"
               "    oifname \"wan1\" masquerade\n"
               "  }\n"
               "  chain prerouting_miniupnpd {\n  }\n"
               "  chain postrouting_miniupnpd {\n  }\n"
               "}\n";
    }

    // Builds the three networks; `outside` is the router's outside address
    // and the internet's, as "60.13.0.1/24" "60.13.0.2".
    bool build(const QString &outside = QStringLiteral("60.13.0.1/24"),
               const QString &internet = QStringLiteral("60.13.0.2"))
    {
        const QString router = QString::fromLatin1(RouterNs);
        const QString net = QString::fromLatin1(InternetNs);
        const QString prefix = outside.section(u'/', 1);
        m_outside = outside.section(u'/', 0, 0);
        const bool built
            = ip({"netns", "add", router}) && ip({"netns", "add", net})
              && ip({"-n", router, "link", "set", "lo", "up"})
              && ip({"-n", net, "link", "set", "lo", "up"})
              && ip(
                  {"link", "add", "lan0", "type", "veth", "peer", "name", "lan1", "netns", router})
              && ip({"-n", router, "link", "add", "wan1", "type", "veth", "peer", "name", "wan0",
                     "netns", net})
              && ip({"address", "add", "192.168.13.2/24", "dev", "lan0"})
              && ip({"link", "set", "lan0", "up"})
              && ip({"route", "add", "default", "via", "192.168.13.1"})
              && ip({"-n", router, "address", "add", "192.168.13.1/24", "dev", "lan1"})
              && ip({"-n", router, "link", "set", "lan1", "up"})
              && ip({"-n", router, "address", "add", outside, "dev", "wan1"})
              && ip({"-n", router, "link", "set", "wan1", "up"})
              && ip({"-n", net, "address", "add", internet + u'/' + prefix, "dev", "wan0"})
              && ip({"-n", net, "link", "set", "wan0", "up"})
              && inRouter({QStringLiteral("sysctl"), QStringLiteral("-qw"),
                           QStringLiteral("net.ipv4.ip_forward=1")})
              // IPv6: a global prefix on each side, no translation,
              // the router's firewall in between.
              && inRouter({QStringLiteral("sysctl"), QStringLiteral("-qw"),
                           QStringLiteral("net.ipv6.conf.all.forwarding=1")})
              && ip({"address", "add", "2a13:13:0:1::2/64", "dev", "lan0", "nodad"})
              && ip({"route", "add", "default", "via", "2a13:13:0:1::1"})
              && ip({"-n", router, "address", "add", "2a13:13:0:1::1/64", "dev", "lan1", "nodad"})
              && ip({"-n", router, "address", "add", "2a13:13:0:2::1/64", "dev", "wan1", "nodad"})
              && ip({"-n", net, "address", "add", "2a13:13:0:2::2/64", "dev", "wan0", "nodad"})
              && ip({"-n", net, "route", "add", "default", "via", "2a13:13:0:2::1"})
              && writeFile(QStringLiteral("rules.nft"), rules())
              && inRouter({QStringLiteral("nft"), QStringLiteral("-f"),
                           m_dir.filePath(QStringLiteral("rules.nft"))});
        if (!built)
            return false;
        m_home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        m_internet = ::open(qPrintable(QStringLiteral("/run/netns/") + net), O_RDONLY | O_CLOEXEC);
        return m_home >= 0 && m_internet >= 0;
    }

    ~HomeRouter()
    {
        m_daemon.stop();
        for (const int fd : {m_home, m_internet}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    HomeRouter() = default;
    HomeRouter(const HomeRouter &) = delete;
    HomeRouter &operator=(const HomeRouter &) = delete;

    // Starts miniupnpd on the router with these protocols; in secure mode it
    // forwards to the machine that asks alone. Waits until it listens.
    // `denied` is refused any mapping (an address or a network, or nothing).
    bool start(bool natPmp, bool upnp, bool secure = true, const QByteArray &denied = {})
    {
        const QByteArray deny = denied.isEmpty() ? QByteArray()
                                                 : "deny 0-65535 " + denied + " 0-65535\n";
        const QByteArray config
            = "ext_ifname=wan1\nlistening_ip=lan1\nhttp_port=" + QByteArray::number(HttpPort)
              + "\nenable_natpmp=" + (natPmp ? "yes" : "no")
              + "\nenable_upnp=" + (upnp ? "yes" : "no")
              + "\nsecure_mode=" + (secure ? "yes" : "no") + "\nsystem_uptime=no\nlease_file="
              + m_dir.filePath(QStringLiteral("leases")).toLocal8Bit()
              + "\nuuid=6f1c2a4e-0d13-4c55-9a0e-13a5e1e0c0de\n" + deny
              + "allow 1024-65535 192.168.13.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n";
        if (!writeFile(QStringLiteral("miniupnpd.conf"), config))
            return false;
        // Every test starts from a router that forwards nothing: the rules
        // and leases a daemon before left go.
        m_daemon.stop();
        QFile::remove(m_dir.filePath(QStringLiteral("leases")));
        for (const char *chain : {"miniupnpd", "prerouting_miniupnpd", "postrouting_miniupnpd"}) {
            if (!inRouter({QStringLiteral("nft"), QStringLiteral("flush"), QStringLiteral("chain"),
                           QStringLiteral("inet"), QStringLiteral("filter"),
                           QString::fromLatin1(chain)}))
                return false;
        }
        const bool started = m_daemon.start(
            {QStringLiteral("netns"), QStringLiteral("exec"), QString::fromLatin1(RouterNs),
             QStringLiteral("miniupnpd"), QStringLiteral("-d"), QStringLiteral("-f"),
             m_dir.filePath(QStringLiteral("miniupnpd.conf")), QStringLiteral("-P"),
             m_dir.filePath(QStringLiteral("pid"))},
            natPmp ? "Listening for NAT-PMP" : "HTTP listening");
        // It says nothing once it answers searches: the test searches too.
        return started && (!upnp || QTest::qWaitFor(answersSearches, 5000));
    }

    // Whether a gateway on the home network answers a search.
    static bool answersSearches()
    {
        int error = 0;
        UPNPDev *devices = upnpDiscoverDevice("urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                              100, nullptr, nullptr, 0, 0, 2, &error);
        freeUPNPDevlist(devices);
        return devices != nullptr;
    }
    void stop()
    {
        m_daemon.stop();
        m_hostile.stop();
    }

    // Starts the router of tests/net/hostilerouter.py in place of miniupnpd,
    // answering NAT-PMP and UPnP as `natPmp` and `upnp` say ("none" for no
    // one listening). Waits until it listens.
    bool startHostile(const QString &natPmp, const QString &upnp)
    {
        stop();
        return m_hostile.start({QStringLiteral("netns"), QStringLiteral("exec"),
                                QString::fromLatin1(RouterNs), QStringLiteral("python3"),
                                QStringLiteral(ZENTAVO_HOSTILE_ROUTER), QStringLiteral("--natpmp"),
                                natPmp, QStringLiteral("--upnp"), upnp},
                               "hostile router ready");
    }
    // What the hostile router was asked, line by line.
    [[nodiscard]] QByteArray hostileLog() const { return m_hostile.output(); }
    // The ports the hostile router holds forwarded ("8888"), "-" for none.
    [[nodiscard]] QByteArray hostileHeld() const
    {
        const QByteArray output = m_hostile.output();
        const qsizetype at = output.lastIndexOf("held: ");
        if (at < 0)
            return "-";
        return output.mid(at + 6, output.indexOf('\n', at) - at - 6);
    }
    // How many of its lines start with `line`.
    [[nodiscard]] int hostileSaid(const QByteArray &line) const
    {
        const auto lines = m_hostile.output().split('\n');
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const QByteArray &l) { return l.startsWith(line); }));
    }

    // The router's forwarding rules that miniupnpd added.
    QByteArray forwarded()
    {
        QProcess nft;
        nft.start(QStringLiteral("ip"),
                  {QStringLiteral("netns"), QStringLiteral("exec"), QString::fromLatin1(RouterNs),
                   QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("chain"),
                   QStringLiteral("inet"), QStringLiteral("filter"),
                   QStringLiteral("prerouting_miniupnpd")});
        nft.waitForFinished(10'000);
        return nft.readAllStandardOutput();
    }

    // Whether the router's firewall lets connections from the internet in to
    // the home machine's IPv6 address (miniupnpd's rule matches the address
    // in the packet as a number).
    bool pinholed()
    {
        QProcess nft;
        nft.start(QStringLiteral("ip"),
                  {QStringLiteral("netns"), QStringLiteral("exec"), QString::fromLatin1(RouterNs),
                   QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("chain"),
                   QStringLiteral("inet"), QStringLiteral("filter"), QStringLiteral("miniupnpd")});
        nft.waitForFinished(10'000);
        return nft.readAllStandardOutput().contains("0x2a130013000000010000000000000002");
    }

    static constexpr char HomeIPv6[] = "2a13:13:0:1::2";

    // Whether the router forwards `port` outside to the home machine.
    bool forwards(quint16 port)
    {
        const QByteArray rules = forwarded();
        return rules.contains("dport " + QByteArray::number(port) + " ")
               && rules.contains("192.168.13.2");
    }

    // Runs `f` with sockets made in the internet's namespace.
    void fromInternet(const std::function<void()> &f)
    {
        ::setns(m_internet, CLONE_NEWNET);
        f();
        ::setns(m_home, CLONE_NEWNET);
    }

    // Runs a command in the router's namespace; true when it succeeded.
    static bool inRouter(QStringList command)
    {
        command.prepend(QString::fromLatin1(RouterNs));
        command.prepend(QStringLiteral("exec"));
        command.prepend(QStringLiteral("netns"));
        return QProcess::execute(QStringLiteral("ip"), command) == 0;
    }

    [[nodiscard]] QString outside() const { return m_outside; }
    [[nodiscard]] QByteArray log() const
    {
        return "--- miniupnpd:\n" + m_daemon.output() + "--- hostile router:\n"
               + m_hostile.output();
    }

    static constexpr quint16 HttpPort = 5013;

private:
    bool writeFile(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        return m_dir.isValid() && file.open(QIODevice::WriteOnly)
               && file.write(text) == text.size();
    }

    QTemporaryDir m_dir;
    Daemon m_daemon{QStringLiteral("ip")};
    Daemon m_hostile{QStringLiteral("ip")};
    QString m_outside;
    int m_home = -1;
    int m_internet = -1;
};

} // namespace zentavo::test
