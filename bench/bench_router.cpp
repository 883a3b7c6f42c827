// The host's router asked to forward the game's port, with real routers: this
// process is a machine at home behind a router of its own (nftables and
// miniupnpd in network namespaces, see tests/net/homerouter.h: run as root),
// and connections come from the internet beyond it. Measured:
//
//  1. Create Server -> the first connection from the internet that reaches the
//     game (the host's game started): with NAT-PMP and UPnP, with UPnP alone.
//     Connections are tried from the internet every 5 ms; those made before
//     the forwarding exists are dropped by the router.
//  2. The longest stretch the GUI thread is held, in which no repaint could
//     happen, while the router is asked and answers, while its web server
//     stalls, and while nothing answers: a timer every 2 ms notes its gaps.
//  3. No router: Create Server -> the attempt given up; then 10 s of hosting
//     left alone: the context switches (wake-ups) of every thread.
//  4. A stalled router: how long Quit takes.
//  5. Lying routers (tests/net/hostilerouter.py in the router's place): NAT-PMP
//     answers sent twice, late, for another port, cut, empty, with a
//     multicast address or port 0, a mapping never answered; UPnP with an
//     endless or dribbled description, a mapping never answered, a multicast
//     address. For each, the GUI thread's longest stretch from Create Server
//     until a second after the router's answer was given up or taken; then 5 s
//     of the hosting window left alone, from 3 s after the attempt ended: the
//     processor time and the wake-ups of the GUI thread (1: the end of the
//     wait). And Quit while the
//     router holds the mapping's request.
//
// The summary line at the end is for bench/run-all.sh.
//
//   bench_router [ROUNDS]        (default 5)

#include "copies.h"
#include "net/homerouter.h"
#include "net/routerport.h"
#include "play/form1.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace zentavo;
using namespace zentavo::bench;
using namespace zentavo::test;

namespace {

WindowOptions gameOptions()
{
    WindowOptions options = CopyOptions();
    options.port = GamePort;
    return options;
}

RouterPort &routerOf(TForm1 &w)
{
    return *w.findChild<RouterPort *>();
}

// A connection attempt to the router's outside address, from the internet.
int knock(HomeRouter &net)
{
    int fd = -1;
    net.fromInternet([&] {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(GamePort);
        ::inet_pton(AF_INET, qPrintable(net.outside()), &to.sin_addr);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    });
    return fd;
}

long long switchesNow()
{
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const auto ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile status(tasks.filePath(id + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const auto lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("voluntary_ctxt_switches:")
                || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.split(':').constLast().trimmed().toLongLong();
        }
    }
    return total;
}

struct Reach {
    std::vector<double> ms;
    std::vector<double> mappedMs; // Create Server -> the router's answer
    qint64 longest = 0;
};

// Create Server -> a connection from the internet in the game, `rounds` times.
Reach reachFromInternet(HomeRouter &net, int rounds)
{
    Reach reach;
    for (int round = 0; round < rounds; ++round) {
        TForm1 host(gameOptions());
        host.show();
        WaitFor([] { return false; }, 200); // shown and painted: not the router's part
        std::vector<int> knocks;
        Stretch stretch;
        QElapsedTimer timer;
        timer.start();
        QObject::connect(&routerOf(host), &RouterPort::changed, [&] {
            if (routerOf(host).state() == PortMapping::State::Mapped
                && reach.mappedMs.size() == size_t(round))
                reach.mappedMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        });
        host.Button1->click();
        QTimer knocker;
        QObject::connect(&knocker, &QTimer::timeout, [&] { knocks.push_back(knock(net)); });
        knocker.start(5);
        knocks.push_back(knock(net));
        if (WaitFor([&] { return host.game.GameStarted; }, 10'000))
            reach.ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        knocker.stop();
        reach.longest = std::max(reach.longest, stretch.longest());
        for (const int fd : knocks)
            ::close(fd);
        host.Button1->click(); // Close Server
        WaitFor([&] { return !net.forwards(GamePort); }, 5000);
    }
    return reach;
}

// The context switches of the GUI thread (this one) so far.
long long guiSwitchesNow()
{
    QFile status(QStringLiteral("/proc/thread-self/status"));
    long long total = 0;
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("voluntary_ctxt_switches:")
            || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.split(':').constLast().trimmed().toLongLong();
    }
    return total;
}

// The processor time of the GUI thread (this one) so far.
double cpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

struct Lying {
    qint64 longest = 0;     // the GUI thread's longest stretch (ms)
    double idleCpuMs = 0;   // the GUI thread's, in 5 s of hosting left alone afterwards
    long long switches = 0; // the GUI thread's wake-ups in those 5 s
    PortMapping::State state = PortMapping::State::Asking;
};

// Create Server with a lying router, until a second after its answer was
// taken or given up; then the window left alone.
Lying withLyingRouter(HomeRouter &net, const QString &natPmp, const QString &upnp)
{
    Lying result;
    if (!net.startHostile(natPmp, upnp)) {
        std::fputs("bench_router: the lying router did not start\n", stderr);
        return result;
    }
    TForm1 host(gameOptions());
    host.show();
    WaitFor([] { return false; }, 200);
    {
        Stretch stretch;
        host.Button1->click();
        WaitFor([&] { return routerOf(host).state() != PortMapping::State::Asking; }, 15'000);
        WaitFor([] { return false; }, 1000);
        result.longest = stretch.longest();
    }
    result.state = routerOf(host).state();
    // The IPv6 pinhole's search (over two multicast groups) may end later
    // than the IPv4 attempt: its answer is no idle wake-up.
    WaitFor([] { return false; }, 2000);
    const double before = cpuMs();
    const long long switches = guiSwitchesNow();
    QEventLoop idle;
    QTimer::singleShot(5000, &idle, &QEventLoop::quit);
    idle.exec();
    result.switches = guiSwitchesNow() - switches;
    result.idleCpuMs = cpuMs() - before;
    host.Button1->click(); // Close Server
    WaitFor([] { return false; }, 300);
    return result;
}

const char *stateName(PortMapping::State state)
{
    switch (state) {
    case PortMapping::State::Off:
        return "off";
    case PortMapping::State::Asking:
        return "still asking";
    case PortMapping::State::Mapped:
        return "mapped";
    case PortMapping::State::SharedAddress:
        return "shared address";
    case PortMapping::State::Refused:
        return "refused";
    case PortMapping::State::NoRouter:
        return "no router";
    case PortMapping::State::WrongAnswer:
        return "wrong answer";
    }
    return "?";
}

bool nft(const QString &rules)
{
    return HomeRouter::inRouter({QStringLiteral("nft"), rules});
}

} // namespace

int main(int argc, char **argv)
{
    if (::geteuid() != 0) {
        std::fputs("bench_router: run as root (network namespaces of its own)\n", stderr);
        return 1;
    }
    EnterHomeNetwork();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    SilentSound sound;
    HomeRouter net;
    if (!net.build()) {
        std::fputs("bench_router: cannot build the networks\n", stderr);
        return 1;
    }

    std::printf("Create Server -> a connection from the internet in the game (median of %d)\n",
                rounds);
    net.start(true, true);
    const Reach natPmp = reachFromInternet(net, rounds);
    std::printf("  NAT-PMP and UPnP: %8.1f ms   (goal 100 ms; the router answered after %.1f ms)\n",
                median(natPmp.ms), median(natPmp.mappedMs));
    net.start(false, true);
    const Reach upnp = reachFromInternet(net, rounds);
    std::printf(
        "  UPnP alone:       %8.1f ms   (goal 1500 ms; the router answered after %.1f ms)\n",
        median(upnp.ms), median(upnp.mappedMs));

    // A router whose web server takes connections and never answers.
    nft(QStringLiteral("add table inet stall; add chain inet stall in { type filter hook input "
                       "priority -10 ; }; add rule inet stall in tcp dport %1 tcp flags & "
                       "(syn | ack) == ack drop")
            .arg(HomeRouter::HttpPort));
    qint64 stalled = 0;
    double quitMs = 0;
    {
        auto host = std::make_unique<TForm1>(gameOptions());
        host->show();
        Stretch stretch;
        host->Button1->click();
        WaitFor([] { return false; }, 4000);
        stalled = stretch.longest();
        QElapsedTimer timer;
        timer.start();
        host->close();
        host.reset();
        quitMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    nft(QStringLiteral("delete table inet stall"));

    // Nothing answers: no daemon, and the router drops what is asked.
    net.stop();
    nft(QStringLiteral("add table inet silence; add chain inet silence in { type filter hook "
                       "input priority -10 ; }; add rule inet silence in udp dport { 1900, 5351 } "
                       "drop"));
    double givenUp = -1;
    qint64 silent = 0;
    long long idleSwitches = 0;
    {
        TForm1 host(gameOptions());
        host.show();
        WaitFor([] { return false; }, 500);
        Stretch stretch;
        QElapsedTimer timer;
        timer.start();
        host.Button1->click();
        if (WaitFor([&] { return routerOf(host).state() == PortMapping::State::NoRouter; }))
            givenUp = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        silent = stretch.longest();
    }
    {
        // Hosting left alone, with nothing else of this program's waking up.
        TForm1 host(gameOptions());
        host.Button1->click();
        WaitFor([&] { return routerOf(host).state() == PortMapping::State::NoRouter; });
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
        const long long before = switchesNow();
        QEventLoop idle;
        QTimer::singleShot(10'000, &idle, &QEventLoop::quit);
        idle.exec();
        idleSwitches = switchesNow() - before; // 1: the wake-up that ends the wait
    }
    nft(QStringLiteral("delete table inet silence"));

    // Lying routers in miniupnpd's place.
    net.stop();
    struct Liar {
        const char *name;
        const char *natPmp;
        const char *upnp;
    };
    const Liar liars[] = {
        {"NAT-PMP: every answer twice", "twice", "none"},
        {"NAT-PMP: every answer 240 ms late", "late", "none"},
        {"NAT-PMP: the mapping for another port", "otherport", "none"},
        {"NAT-PMP: the address in 4 bytes", "truncated", "none"},
        {"NAT-PMP: an empty datagram", "empty", "none"},
        {"NAT-PMP: a multicast address", "address=224.0.0.1", "none"},
        {"NAT-PMP: outside port 0", "port0", "none"},
        {"NAT-PMP: the mapping never answered", "silent-mapping", "none"},
        {"UPnP: a description without end", "none", "endless"},
        {"UPnP: a description a byte a second", "none", "dribble"},
        {"UPnP: AddPortMapping never answered", "none", "silent-add"},
        {"UPnP: a multicast external address", "none", "address=224.0.0.1"},
    };
    std::printf(
        "Lying routers: the GUI thread's longest stretch (goal 50 ms); then 5 s of the "
        "hosting window alone: processor time and the GUI thread's wake-ups (goal 0; 1 is the "
        "end of the wait)\n");
    qint64 lyingLongest = 0;
    double lyingCpu = 0;
    long long lyingSwitches = 0;
    for (const Liar &liar : liars) {
        const Lying lying = withLyingRouter(net, QString::fromLatin1(liar.natPmp),
                                            QString::fromLatin1(liar.upnp));
        std::printf("  %-40s %-14s %4lld ms held; idle %5.1f ms, %lld wake-ups\n", liar.name,
                    stateName(lying.state), static_cast<long long>(lying.longest), lying.idleCpuMs,
                    lying.switches);
        lyingLongest = std::max(lyingLongest, lying.longest);
        lyingCpu = std::max(lyingCpu, lying.idleCpuMs);
        lyingSwitches = std::max(lyingSwitches, lying.switches);
    }
    // Quit while the router holds the request that maps the port.
    double quitHeldMs = -1;
    if (net.startHostile(QStringLiteral("none"), QStringLiteral("silent-add"))) {
        auto host = std::make_unique<TForm1>(gameOptions());
        host->show();
        host->Button1->click();
        WaitFor([&] { return net.hostileSaid("upnp add") > 0; }, 10'000);
        QElapsedTimer timer;
        timer.start();
        host->close();
        host.reset();
        quitHeldMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        WaitFor([&] { return net.hostileHeld() == "-"; }, 2000);
        std::printf("  Quit while AddPortMapping is unanswered: %.0f ms, the mapping %s\n",
                    quitHeldMs, net.hostileHeld() == "-" ? "removed" : "LEFT ON THE ROUTER");
    }
    net.stop();

    std::printf("Longest stretch of the GUI thread held (goal 50 ms)\n"
                "  asked and answered: %lld ms, web server stalling: %lld ms, silent: %lld ms\n",
                static_cast<long long>(std::max(natPmp.longest, upnp.longest)),
                static_cast<long long>(stalled), static_cast<long long>(silent));
    std::printf("No router: given up after %.0f ms (goal 2000 ms); then %lld wake-ups in 10 s "
                "(1: the end of the wait)\n",
                givenUp, idleSwitches);
    std::printf("A stalled router: Quit took %.0f ms\n", quitMs);
    std::printf(
        "summary natpmp_ms=%.1f upnp_ms=%.1f answered_stretch_ms=%lld stalled_stretch_ms=%lld "
        "silent_stretch_ms=%lld given_up_ms=%.0f idle_switches=%lld quit_stalled_ms=%.0f "
        "lying_stretch_ms=%lld lying_idle_cpu_ms=%.1f lying_idle_switches=%lld "
        "quit_unanswered_ms=%.0f\n",
        median(natPmp.ms), median(upnp.ms),
        static_cast<long long>(std::max(natPmp.longest, upnp.longest)),
        static_cast<long long>(stalled), static_cast<long long>(silent), givenUp, idleSwitches,
        quitMs, static_cast<long long>(lyingLongest), lyingCpu, lyingSwitches, quitHeldMs);
    return 0;
}
