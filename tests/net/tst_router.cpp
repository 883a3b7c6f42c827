// The host's router opened for the game, with real routers: the test process
// is a machine at home behind a router that translates addresses and runs
// miniupnpd, and a guest joins from the internet beyond it
// (tests/net/homerouter.h). Runs as root.

#include "homerouter.h"
#include "net/router/portmapping.h"
#include "play/duel.h"
#include "play/internetaddress.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include <sys/resource.h>

using namespace zentavo;
using namespace zentavo::test;

Q_DECLARE_METATYPE(zentavo::PortMapping::Via)
Q_DECLARE_METATYPE(zentavo::PortMapping::State)

namespace {

// The context menu's command that copies the internet address, among the
// game panel's others.
QAction *copyCommand(const TForm1 &window)
{
    for (QAction *action : window.Panel3->actions()) {
        if (qobject_cast<CopyInternetAddress *>(action))
            return action;
    }
    return nullptr;
}

constexpr int Answered = 10'000; // a router on the local network answers in well under a second

WindowOptions gameOptions()
{
    WindowOptions options;
    options.port = GamePort;
    options.showSplash = false;
    return options;
}

PortMapping &routerOf(TForm1 &w)
{
    auto *mapping = w.findChild<PortMapping *>();
    Q_ASSERT(mapping);
    return *mapping;
}

// What the host tells of where it can be reached, as both of its widgets
// say it, tooltip and screen reader alike; empty if they disagree.
QString told(const TForm1 &w)
{
    const QString text = w.Panel3->toolTip();
    for (const QString &other : {w.Panel3->accessibleDescription(), w.StatusBar1->toolTip(),
                                 w.StatusBar1->accessibleDescription()}) {
        if (other != text)
            return {};
    }
    return text;
}

// Plays until the game ends, each side taking its first legal move or
// skipping when it has none.
void playWholeGame(TForm1 &host, TForm1 &guest)
{
    for (int turn = 0; turn < 200; ++turn) {
        QVERIFY(QTest::qWaitFor(
            [&] { return host.game.YourTurn || guest.game.YourTurn || !host.game.GameStarted; }));
        if (!host.game.GameStarted || !guest.game.GameStarted)
            break;
        TForm1 &mover = host.game.YourTurn ? host : guest;
        if (const auto cell = legalMove(mover.game))
            pressCell(mover, *cell);
        else
            mover.Button4->click();
        QVERIFY(!mover.game.YourTurn);
    }
    QTRY_VERIFY(!host.game.GameStarted && !guest.game.GameStarted);
    QVERIFY(mirrored(host.game, guest.game));
}

// Another machine at home (192.168.13.9) has the router forward `port` to
// it, over UPnP (the router must not be in secure mode for that).
bool takenByAnother(quint16 port)
{
    int error = 0;
    UPNPDev *devices = upnpDiscover(500, nullptr, nullptr, 0, 0, 2, &error);
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = {};
    const int valid = devices ? UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan) : -1;
    const bool found = valid == 1;
    freeUPNPDevlist(devices);
    if (!found)
        return false;
    const QByteArray text = QByteArray::number(port);
    const int result = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype,
                                           text.constData(), text.constData(), "192.168.13.9",
                                           "another", "TCP", nullptr, "0");
    FreeUPNPUrls(&urls);
    return result == 0;
}

// The processor time this process has used.
std::chrono::milliseconds cpuTime()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::chrono::milliseconds((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
                                     + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000);
}

const QString WrongAnswer = QStringLiteral(
    "Players on the internet cannot reach this machine over IPv4: the router gave a wrong answer "
    "to the request to forward port 8888. Forward TCP port 8888 to this machine in the router's "
    "settings; ");
const QString NoRouter = QStringLiteral(
    "Players on the internet cannot reach this machine over "
    "IPv4: no router answered the request to forward port 8888");

} // namespace

class TestRouter : public QObject {
    Q_OBJECT
public:
    static void initMain() { EnterHomeNetwork(); }

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void joinedFromTheInternet_data();
    void joinedFromTheInternet();
    void goneAfterQuit_data();
    void goneAfterQuit();
    void noRouter_data();
    void noRouter();
    void portTakenOnTheRouter_data();
    void portTakenOnTheRouter();
    void refused();
    void leaseRenewed();
    void stalledRouter();
    void carrierGradeNat();
    void ipv6Pinhole();
    void lyingNatPmp_data();
    void lyingNatPmp();
    void shortLease();
    void lyingUpnp_data();
    void lyingUpnp();
    void quitWhileMappingUnanswered_data();
    void quitWhileMappingUnanswered();

private:
    HomeRouter m_net;
};

void TestRouter::initTestCase()
{
    QVERIFY(m_net.build());
    // Names are looked up in the test's own hosts file alone.
    QVERIFY(ReplaceFile("/etc/hosts", "127.0.0.1 localhost\n"));
    QVERIFY(ReplaceFile("/etc/nsswitch.conf", "hosts: files\n"));
}

void TestRouter::cleanup()
{
    if (QTest::currentTestFailed())
        std::fputs(m_net.log().constData(), stderr);
    m_net.stop();
}

void TestRouter::joinedFromTheInternet_data()
{
    QTest::addColumn<bool>("natPmp");
    QTest::addColumn<bool>("upnp");
    QTest::addColumn<PortMapping::Via>("via");
    QTest::newRow("NAT-PMP and UPnP: NAT-PMP answers first")
        << true << true << PortMapping::Via::NatPmp;
    QTest::newRow("NAT-PMP only") << true << false << PortMapping::Via::NatPmp;
    QTest::newRow("UPnP only") << false << true << PortMapping::Via::Upnp;
}

// Create Server has the router forward port 8888 to the host; the host shows
// the router's outside address first and copies it; a guest on the internet
// types it, plays a whole game, and Close Server removes the forwarding.
void TestRouter::joinedFromTheInternet()
{
    QFETCH(bool, natPmp);
    QFETCH(bool, upnp);
    QVERIFY2(m_net.start(natPmp, upnp), m_net.log().constData());

    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    PortMapping &router = routerOf(host);
    QCOMPARE(router.state(), PortMapping::State::Off);
    QVERIFY(!m_net.forwards(GamePort));

    host.Button1->click();
    QCOMPARE(caption(host.Panel3), QStringLiteral("Waiting Player"));
    QTRY_COMPARE_WITH_TIMEOUT(router.state(), PortMapping::State::Mapped, Answered);
    QTEST(router.via(), "via");
    QCOMPARE(router.internetAddress(), QStringLiteral("60.13.0.1"));
    QVERIFY(m_net.forwards(GamePort));
    QVERIFY2(told(host).startsWith(QStringLiteral("Internet address: 60.13.0.1 ")),
             qPrintable(told(host)));
    QVERIFY2(told(host).contains(QStringLiteral("\nHost addresses: 192.168.13.2")),
             qPrintable(told(host)));

    // Ctrl+C in the window, or the context menu's command.
    QGuiApplication::clipboard()->clear();
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    QTest::keyClick(&host, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("60.13.0.1"));
    QCOMPARE(host.Panel3->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction *copy = copyCommand(host);
    QVERIFY(copy);
    QVERIFY(host.StatusBar1->actions().contains(copy));
    QCOMPARE(copy->text(), QStringLiteral("Copy internet address"));
    QVERIFY(copy->isVisible());

    TForm1 guest(gameOptions());
    guest.show();
    boxes.hostToType = QStringLiteral("60.13.0.1");
    m_net.fromInternet([&] { guest.Button2->click(); });
    QTRY_VERIFY(guest.ClientSocket1->Active() && host.game.GameStarted && guest.game.GameStarted);
    QTRY_COMPARE(status(host), QStringLiteral("Connected to 60.13.0.2"));
    playWholeGame(host, guest);
    if (QTest::currentTestFailed())
        return;

    host.Button1->click(); // Close Server
    QTRY_VERIFY(!m_net.forwards(GamePort));
    QCOMPARE(router.state(), PortMapping::State::Off);
    QVERIFY(!copy->isVisible());
    QVERIFY(!told(host).contains(QStringLiteral("Internet")));
}

void TestRouter::goneAfterQuit_data()
{
    QTest::addColumn<bool>("natPmp");
    QTest::newRow("NAT-PMP") << true;
    QTest::newRow("UPnP") << false;
}

// Quit removes the forwarding, and the window goes at once.
void TestRouter::goneAfterQuit()
{
    QFETCH(bool, natPmp);
    QVERIFY2(m_net.start(natPmp, !natPmp), m_net.log().constData());
    RecordingSound sound;
    BoxScript boxes;
    {
        TForm1 host(gameOptions());
        host.show();
        host.Button1->click();
        QTRY_COMPARE_WITH_TIMEOUT(routerOf(host).state(), PortMapping::State::Mapped, Answered);
        QVERIFY(m_net.forwards(GamePort));
        host.close(); // what Quit does
    }
    QTRY_VERIFY(!m_net.forwards(GamePort));
}

void TestRouter::noRouter_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("a router that runs no daemon") << false;
    QTest::newRow("a router that drops every request") << true;
}

// No one answers: hosting goes on as on the local network, the attempt is
// given up within two seconds, and the host is told plainly.
void TestRouter::noRouter()
{
    QFETCH(bool, silent);
    if (silent)
        QVERIFY(HomeRouter::inRouter(
            {QStringLiteral("nft"), QStringLiteral("add table inet silence; add chain inet silence "
                                                   "in { type filter hook input priority -10 ; }; "
                                                   "add rule inet silence in udp dport { 1900, "
                                                   "5351 } drop")}));
    const auto unsilence = qScopeGuard([&] {
        if (silent)
            HomeRouter::inRouter(
                {QStringLiteral("nft"), QStringLiteral("delete table inet silence")});
    });

    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    host.show();
    host.Button1->click();
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(caption(host.Panel3), QStringLiteral("Waiting Player"));
    QVERIFY(told(host).startsWith(QStringLiteral("Host addresses: ")));
    QTRY_COMPARE_WITH_TIMEOUT(routerOf(host).state(), PortMapping::State::NoRouter, 2000);
    QVERIFY2(told(host).startsWith(
                 QStringLiteral("Players on the internet cannot reach this machine over IPv4: no "
                                "router answered")),
             qPrintable(told(host)));
    QVERIFY(told(host).contains(QStringLiteral("Forward TCP port 8888 to this machine")));
    QVERIFY(told(host).contains(QStringLiteral("\nHost addresses: 192.168.13.2")));
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(!copyCommand(host)->isVisible());
}

// Another machine at home has 8888: the router gives another port outside,
// the host shows it with the address, and a guest joins as address:port.
void TestRouter::portTakenOnTheRouter_data()
{
    QTest::addColumn<bool>("natPmp");
    QTest::newRow("NAT-PMP answers another port") << true;
    QTest::newRow("UPnP: conflict (718), another port asked for") << false;
}

void TestRouter::portTakenOnTheRouter()
{
    QFETCH(bool, natPmp);
    QVERIFY2(m_net.start(natPmp, true, false), m_net.log().constData());
    QVERIFY(takenByAnother(GamePort));

    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    host.show();
    host.Button1->click();
    PortMapping &router = routerOf(host);
    QTRY_COMPARE_WITH_TIMEOUT(router.state(), PortMapping::State::Mapped, Answered);
    QVERIFY(router.outsidePort() != GamePort);
    const QString address = QStringLiteral("60.13.0.1:") + QString::number(router.outsidePort());
    QCOMPARE(router.internetAddress(), address);
    QVERIFY2(told(host).startsWith(QStringLiteral("Internet address: ") + address + u' '),
             qPrintable(told(host)));

    TForm1 guest(gameOptions());
    guest.show();
    boxes.hostToType = address;
    m_net.fromInternet([&] { guest.Button2->click(); });
    QTRY_VERIFY(guest.ClientSocket1->Active() && host.game.GameStarted);
    QCOMPARE(guest.ClientSocket1->Port, router.outsidePort());
}

// A router that answers no (over UPnP, its rules deny this machine): hosting
// goes on, and the host is told why
// players on the internet cannot come in and what to do.
void TestRouter::refused()
{
    QVERIFY2(m_net.start(false, true, true, "192.168.13.2/32"), m_net.log().constData());
    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    host.Button1->click();
    QTRY_COMPARE_WITH_TIMEOUT(routerOf(host).state(), PortMapping::State::Refused, Answered);
    QVERIFY(!m_net.forwards(GamePort));
    QVERIFY2(told(host).startsWith(
                 QStringLiteral("Players on the internet cannot reach this machine over IPv4: the "
                                "router refused to forward port 8888 (error ")),
             qPrintable(told(host)));
    QVERIFY(told(host).contains(QStringLiteral("Forward TCP port 8888 to this machine")));
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(caption(host.Panel3), QStringLiteral("Waiting Player"));
}

// A short lease is renewed at half its life, and the forwarding and the
// pinhole stay.
void TestRouter::leaseRenewed()
{
    QVERIFY2(m_net.start(true, true), m_net.log().constData());
    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    PortMapping &router = routerOf(host);
    router.setLease(std::chrono::seconds(4));
    host.Button1->click();
    QTRY_COMPARE_WITH_TIMEOUT(router.state(), PortMapping::State::Mapped, Answered);
    QCOMPARE(router.renewals(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(router.renewals() >= 2, 10'000);
    QCOMPARE(router.state(), PortMapping::State::Mapped);
    QCOMPARE(router.outsidePort(), GamePort);
    // miniupnpd renews a mapping by replacing its rule: it may be missing for
    // an instant.
    QTRY_VERIFY2(m_net.forwards(GamePort), m_net.forwarded().constData());
    // The IPv6 pinhole, renewed alongside.
    QCOMPARE(router.pinholeAddress(), QHostAddress(QString::fromLatin1(HomeRouter::HomeIPv6)));
    QTRY_VERIFY(m_net.pinholed());
}

// A router whose web server takes the connection and never answers holds
// miniupnpc for seconds: the window goes on meanwhile, and Quit does not
// wait for it.
void TestRouter::stalledRouter()
{
    QVERIFY2(m_net.start(false, true), m_net.log().constData());
    QVERIFY(HomeRouter::inRouter(
        {QStringLiteral("nft"),
         QStringLiteral("add table inet stall; add chain inet stall in { type filter hook input "
                        "priority -10 ; }; add rule inet stall in tcp dport %1 tcp flags & "
                        "(syn | ack) == ack drop")
             .arg(HomeRouter::HttpPort)}));
    const auto unstall = qScopeGuard([] {
        HomeRouter::inRouter({QStringLiteral("nft"), QStringLiteral("delete table inet stall")});
    });

    RecordingSound sound;
    BoxScript boxes;
    auto host = std::make_unique<TForm1>(gameOptions());
    host->show();
    host->Button1->click();
    // The GUI thread turns over all along: a timer every 10 ms is never
    // held up for long.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(10);
    QTest::qWait(2500);
    tick.stop();
    QVERIFY2(longest < 500, qPrintable(QString::number(longest)));
    QCOMPARE(routerOf(*host).state(), PortMapping::State::Asking);

    clock.restart();
    host->close();
    host.reset();
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

// The router's own outside address is shared (carrier-grade NAT): it maps
// nothing, and the host is told why.
void TestRouter::carrierGradeNat()
{
    const auto readdress = [](const char *from, const char *to) {
        return HomeRouter::inRouter({QStringLiteral("ip"), QStringLiteral("address"),
                                     QStringLiteral("del"), QString::fromLatin1(from),
                                     QStringLiteral("dev"), QStringLiteral("wan1")})
               && HomeRouter::inRouter({QStringLiteral("ip"), QStringLiteral("address"),
                                        QStringLiteral("add"), QString::fromLatin1(to),
                                        QStringLiteral("dev"), QStringLiteral("wan1")});
    };
    QVERIFY(readdress("60.13.0.1/24", "100.64.13.1/24"));
    const auto restore = qScopeGuard([&] { readdress("100.64.13.1/24", "60.13.0.1/24"); });
    QVERIFY2(m_net.start(true, true), m_net.log().constData());

    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    host.Button1->click();
    QTRY_COMPARE_WITH_TIMEOUT(routerOf(host).state(), PortMapping::State::SharedAddress, Answered);
    QVERIFY(!m_net.forwards(GamePort));
    QVERIFY2(told(host).startsWith(QStringLiteral(
                 "Players on the internet cannot reach this machine over IPv4: the router's own "
                 "internet address")),
             qPrintable(told(host)));
    QVERIFY(told(host).contains(QStringLiteral("carrier-grade or double NAT")));
    QVERIFY(told(host).contains(QStringLiteral("IPv6 or the local network still work.")));
    QVERIFY(boxes.shown.isEmpty());
}

// With a global IPv6 address, the router's IPv6 firewall is asked (over
// IPv6, as a router in secure mode demands) to let players in; a guest on the
// internet joins the address, and Close Server closes the pinhole.
void TestRouter::ipv6Pinhole()
{
    QVERIFY2(m_net.start(true, true), m_net.log().constData());
    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    host.show();
    PortMapping &router = routerOf(host);
    QVERIFY(!m_net.pinholed());
    host.Button1->click();
    const QHostAddress home(QString::fromLatin1(HomeRouter::HomeIPv6));
    QTRY_COMPARE_WITH_TIMEOUT(router.pinholeAddress(), home, Answered);
    QVERIFY(m_net.pinholed());
    QTRY_COMPARE(router.state(), PortMapping::State::Mapped);
    QVERIFY2(told(host).contains(QStringLiteral("\nInternet address (IPv6): 2a13:13:0:1::2 ")),
             qPrintable(told(host)));

    TForm1 guest(gameOptions());
    guest.show();
    boxes.hostToType = QString::fromLatin1(HomeRouter::HomeIPv6);
    m_net.fromInternet([&] { guest.Button2->click(); });
    QTRY_VERIFY(guest.ClientSocket1->Active() && host.game.GameStarted);
    QTRY_COMPARE(status(host), QStringLiteral("Connected to 2a13:13:0:2::2"));

    host.Button1->click(); // Close Server
    QTRY_VERIFY(!m_net.pinholed());
    QVERIFY(router.pinholeAddress().isNull());
}

void TestRouter::lyingNatPmp_data()
{
    QTest::addColumn<QString>("answers");
    QTest::addColumn<PortMapping::State>("state");
    using State = PortMapping::State;
    QTest::newRow("every answer sent twice") << "twice" << State::Mapped;
    QTest::newRow("every answer 240 ms late") << "late" << State::Mapped;
    QTest::newRow("the mapping answered for another port") << "otherport" << State::WrongAnswer;
    QTest::newRow("the address answered in 4 bytes") << "truncated" << State::WrongAnswer;
    QTest::newRow("the address answered by an empty datagram") << "empty" << State::WrongAnswer;
    QTest::newRow("a multicast address") << "address=224.0.0.1" << State::WrongAnswer;
    QTest::newRow("the broadcast address") << "address=255.255.255.255" << State::WrongAnswer;
    QTest::newRow("a documentation address") << "address=192.0.2.7" << State::WrongAnswer;
    QTest::newRow("the unspecified address") << "address=0.0.0.0" << State::WrongAnswer;
    QTest::newRow("outside port 0") << "port0" << State::WrongAnswer;
    QTest::newRow("the mapping never answered") << "silent-mapping" << State::NoRouter;
}

// A router whose NAT-PMP answers come twice, late, cut, empty or wrong (and
// no UPnP): an answer is taken only when it is whole and says what was
// asked; the host tells plainly what went wrong; whatever the router may
// have mapped is dropped when the attempt is given up, and by Close Server;
// and nothing is left to spin on.
void TestRouter::lyingNatPmp()
{
    QFETCH(QString, answers);
    QFETCH(PortMapping::State, state);
    QVERIFY2(m_net.startHostile(answers, QStringLiteral("none")), m_net.log().constData());

    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    host.show();
    PortMapping &router = routerOf(host);
    host.Button1->click();
    QTRY_COMPARE_WITH_TIMEOUT(router.state(), state, Answered);
    if (state == PortMapping::State::Mapped) {
        QCOMPARE(router.via(), PortMapping::Via::NatPmp);
        QCOMPARE(router.internetAddress(), QStringLiteral("60.13.0.1"));
        QVERIFY2(told(host).startsWith(QStringLiteral("Internet address: 60.13.0.1 ")),
                 qPrintable(told(host)));
        QCOMPARE(m_net.hostileHeld(), QByteArray("8888"));
    } else {
        QVERIFY2(told(host).startsWith(state == PortMapping::State::WrongAnswer ? WrongAnswer
                                                                                : NoRouter),
                 qPrintable(told(host)));
        // Given up: what the router may hold is dropped at once.
        QTRY_COMPARE(m_net.hostileHeld(), QByteArray("-"));
        QVERIFY(!copyCommand(host)->isVisible());
    }
    QCOMPARE(caption(host.Panel3), QStringLiteral("Waiting Player"));
    QVERIFY(boxes.shown.isEmpty());

    // Answers still to come (repeated, late) are read and dropped: the
    // hosting window idles.
    QTest::qWait(300);
    const auto before = cpuTime();
    QTest::qWait(1000);
    const auto used = cpuTime() - before;
    QVERIFY2(used < std::chrono::milliseconds(200), qPrintable(QString::number(used.count())));
    QCOMPARE(router.state(), state);

    host.Button1->click(); // Close Server
    QTRY_COMPARE(m_net.hostileHeld(), QByteArray("-"));
    QCOMPARE(router.state(), PortMapping::State::Off);
}

// A router that grants a lease of one second is not asked again twice a
// second: the renewal waits its floor.
void TestRouter::shortLease()
{
    QVERIFY2(m_net.startHostile(QStringLiteral("lease1"), QStringLiteral("none")),
             m_net.log().constData());
    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    PortMapping &router = routerOf(host);
    host.Button1->click();
    QTRY_COMPARE_WITH_TIMEOUT(router.state(), PortMapping::State::Mapped, Answered);
    const int asked = m_net.hostileSaid("natpmp map 8888");
    QCOMPARE(asked, 1);
    QTest::qWait(3000);
    QCOMPARE(m_net.hostileSaid("natpmp map 8888"), asked);
    QCOMPARE(router.renewals(), 0);
    QCOMPARE(router.state(), PortMapping::State::Mapped);
}

void TestRouter::lyingUpnp_data()
{
    QTest::addColumn<QString>("answers");
    QTest::addColumn<PortMapping::State>("state");
    using State = PortMapping::State;
    QTest::newRow("an honest one, for the fixture's sake") << "good" << State::Mapped;
    QTest::newRow("a description without length or end") << "endless" << State::NoRouter;
    QTest::newRow("a description a byte a second") << "dribble" << State::NoRouter;
    QTest::newRow("AddPortMapping never answered") << "silent-add" << State::NoRouter;
    QTest::newRow("a multicast external address") << "address=224.0.0.1" << State::WrongAnswer;
}

// A UPnP router (and no NAT-PMP) that sends its description without end or
// a byte at a time, never answers the mapping, or tells a wrong address: what
// is read from it is bounded in size and time, the attempt ends, what it may
// have mapped is dropped, and the next Create Server asks it again.
void TestRouter::lyingUpnp()
{
    QFETCH(QString, answers);
    QFETCH(PortMapping::State, state);
    QVERIFY2(m_net.startHostile(QStringLiteral("none"), answers), m_net.log().constData());

    RecordingSound sound;
    BoxScript boxes;
    TForm1 host(gameOptions());
    host.show();
    PortMapping &router = routerOf(host);
    host.Button1->click();
    QTRY_COMPARE_WITH_TIMEOUT(router.state(), state, Answered);
    if (state == PortMapping::State::Mapped) {
        QCOMPARE(router.via(), PortMapping::Via::Upnp);
        QCOMPARE(router.internetAddress(), QStringLiteral("60.13.0.1"));
        QCOMPARE(m_net.hostileHeld(), QByteArray("8888"));
    } else {
        QVERIFY2(told(host).startsWith(state == PortMapping::State::WrongAnswer ? WrongAnswer
                                                                                : NoRouter),
                 qPrintable(told(host)));
        QTRY_COMPARE(m_net.hostileHeld(), QByteArray("-"));
    }
    if (answers == QStringLiteral("endless")) {
        // The router sent what it could until this machine closed: its
        // socket buffers' worth, not gigabytes.
        QTRY_VERIFY(m_net.hostileSaid("upnp description closed after") == 1);
        const QByteArray log = m_net.hostileLog();
        const qsizetype at = log.indexOf("closed after ") + 13;
        const qint64 sent = log.mid(at, log.indexOf(' ', at) - at).toLongLong();
        QVERIFY2(sent > 0 && sent < 16 * 1024 * 1024, qPrintable(QString::number(sent)));
    }
    QVERIFY(boxes.shown.isEmpty());

    // Close Server, Create Server: the router is asked again.
    const int described = m_net.hostileSaid("upnp description");
    host.Button1->click();
    QTRY_COMPARE(m_net.hostileHeld(), QByteArray("-"));
    host.Button1->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_net.hostileSaid("upnp description") > described, Answered);
    QTRY_COMPARE_WITH_TIMEOUT(router.state(), state, Answered);
}

void TestRouter::quitWhileMappingUnanswered_data()
{
    QTest::addColumn<QString>("natPmp");
    QTest::addColumn<QString>("upnp");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QByteArray>("removed");
    QTest::newRow("NAT-PMP") << "silent-mapping"
                             << "none" << QByteArray("natpmp map 8888 3600")
                             << QByteArray("natpmp map 8888 0");
    QTest::newRow("UPnP") << "none"
                          << "silent-add" << QByteArray("upnp add 8888")
                          << QByteArray("upnp delete 8888");
}

// Quit while the router has not answered the mapping (it holds the request):
// the window goes at once (each of the two UPnP clients, IPv4 and IPv6, waits
// 0.5 s at most), and the mapping the router may have made is dropped at
// once, not left for its lease.
void TestRouter::quitWhileMappingUnanswered()
{
    QFETCH(QString, natPmp);
    QFETCH(QString, upnp);
    QFETCH(QByteArray, asked);
    QFETCH(QByteArray, removed);
    QVERIFY2(m_net.startHostile(natPmp, upnp), m_net.log().constData());
    RecordingSound sound;
    BoxScript boxes;
    auto host = std::make_unique<TForm1>(gameOptions());
    host->show();
    host->Button1->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_net.hostileSaid(asked) == 1, Answered);
    QCOMPARE(m_net.hostileHeld(), QByteArray("8888"));
    QElapsedTimer clock;
    clock.start();
    host->close();
    host.reset();
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    // Sooner than UPnP's worker gives up the request it waits on.
    QTRY_COMPARE_WITH_TIMEOUT(m_net.hostileHeld(), QByteArray("-"), 1000);
    QCOMPARE(m_net.hostileSaid(removed), 1);
}

QTEST_MAIN(TestRouter)
#include "tst_router.moc"
