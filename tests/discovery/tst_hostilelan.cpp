// Finding games on a local network that works against the player: a daemon
// that hangs (stopped with SIGSTOP: alive, but silent), four hundred services of
// our type that are not games we can play, names made to mislead, and a game
// withdrawn while it is being picked; a neighbour announcing and withdrawing
// again and again. Real copies of the game, with a D-Bus
// system bus and an Avahi daemon of the test's own in a private network
// (so the test runs as root); the services are the daemon's static ones.

#include "net/discovery.h"
#include "play/duel.h"
#include "privatelan.h"
#include "staticservices.h"

#include <QElapsedTimer>

#include <csignal>
#include <cstdio>

using namespace zentavo;
using namespace zentavo::test;

namespace {

constexpr int Seconds = 1000;
constexpr int Listed = 30 * Seconds;
constexpr int Gone = 10 * Seconds;
// A daemon that answers again announces the game within seconds.
constexpr int Resumed = 10 * Seconds;
// The longest the window may go without handling its events, here. The goal
// is 100 ms (bench_discovery measures it); a daemon that blocks the window
// does so for 25 s.
constexpr qint64 Unresponsive = 500;

const QByteArray Hosts = "127.0.0.1 localhost\n";
const QByteArray HostsOnly = "hosts: files\n";

// More than the 256 instances the list keeps, which before were taken by
// whatever service of our type came first. (bench_hostilelan has 1,000: a
// daemon with a cold cache may lose some of the answers to that many
// queries on loopback, and takes its time.)
constexpr int ForeignServices = 400;

// Names of games of our version, made to mislead; and what the list shows.
struct Misleading {
    const char *xml; // as written in the service file
    const char *shown;
};
const Misleading Names[] = {
    {"two&#10;rows", "two\\nrows"},
    {"&#x202E;txt evil", "\\u202Etxt evil"},
    {"mallory on desk&#x200B;", "mallory on desk\\u200B"},
};

// The longest stretch the window's thread went without handling a 5 ms
// timer's tick: how long a player waits for the window to answer.
class Liveness {
public:
    Liveness()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_tick.start(5);
    }
    [[nodiscard]] qint64 longest() { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// The games a Join box offers: its entries but the computer's.
QStringList gamesOffered(const OpenBox &box)
{
    QStringList games = box.offers();
    games.removeIf(
        [](const QString &entry) { return entry.startsWith(QLatin1String("Computer, level ")); });
    return games;
}

// A copy that browses without a window.
struct Observer {
    GameDiscovery discovery;
    GameDiscovery::Browsing browsing = discovery.browse();

    [[nodiscard]] bool lists(quint16 port) const
    {
        const FoundGames &games = *discovery.games();
        for (int row = 0; row < games.rowCount(); ++row) {
            if (games.index(row).data(FoundGames::PortRole).toUInt() == port)
                return true;
        }
        return false;
    }
    [[nodiscard]] QString nameOn(quint16 port) const
    {
        const FoundGames &games = *discovery.games();
        for (int row = 0; row < games.rowCount(); ++row) {
            if (games.index(row).data(FoundGames::PortRole).toUInt() == port)
                return games.index(row).data().toString();
        }
        return {};
    }
};

} // namespace

class TestHostileLan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void foreignServicesHideNoGame();
    void hungDaemonNeverFreezesTheWindow();
    void gamePickedThenWithdrawn();
    void churningNeighbour();

private:
    void stopDaemon() { QVERIFY(m_avahiPid > 0 && ::kill(pid_t(m_avahiPid), SIGSTOP) == 0); }
    void continueDaemon()
    {
        if (m_avahiPid > 0)
            ::kill(pid_t(m_avahiPid), SIGCONT);
    }

    std::unique_ptr<PrivateLan> m_lan;
    StaticServices m_services;
    qint64 m_avahiPid = 0;
};

void TestHostileLan::initTestCase()
{
    QVERIFY(ReplaceFile("/etc/hosts", Hosts));
    QVERIFY(ReplaceFile("/etc/nsswitch.conf", HostsOnly));
    // Addresses that are no game's, for the daemon to publish.
    QVERIFY(ReplaceFile("/etc/avahi/hosts", "0.0.0.0 zero.local\n224.0.0.251 multicast.local\n"
                                            "255.255.255.255 broadcast.local\n"));

    // The daemon's static services: hundreds of another version, and
    // games of ours with misleading names or addresses.
    for (int i = 0; i < ForeignServices; ++i)
        QVERIFY(m_services.add("foreign " + QByteArray::number(i), 20000 + i, "v=2"));
    int port = 7000;
    for (const Misleading &name : Names)
        QVERIFY(m_services.add(name.xml, port++, "v=1"));
    for (const char *host : {"zero.local", "multicast.local", "broadcast.local"})
        QVERIFY(m_services.add(QByteArray("trap at ") + host, port++, "v=1", host));
    QVERIFY(m_services.install());

    m_lan = std::make_unique<PrivateLan>();
    QVERIFY2(m_lan->startBus() && m_lan->startAvahi(), m_lan->log().constData());
    m_avahiPid = m_lan->avahiProcessId();
    // The static services are on the network before the tests look for them.
    const int services = ForeignServices + int(std::size(Names));
    QVERIFY2(
        QTest::qWaitFor([&] { return m_lan->log().count("successfully established.") >= services; },
                        120 * Seconds),
        m_lan->log().right(2000).constData());
}

void TestHostileLan::cleanup()
{
    continueDaemon();
    if (QTest::currentTestFailed())
        std::fputs(m_lan->log().right(4000).constData(), stderr);
}

void TestHostileLan::cleanupTestCase()
{
    m_lan.reset();
}

// Hundreds of services of our type and another version take none of the
// room kept for games: the game hosted here is listed, the Join box opens at
// once and lists the games of our version only, each on one line of its own.
void TestHostileLan::foreignServicesHideNoGame()
{
    Duel d;
    d.host.Button1->click();
    const quint16 port = d.host.ServerSocket1->ListeningPort();

    QElapsedTimer opening;
    qint64 opened = -1;
    QStringList offered;
    d.boxes.hook = [&](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Input)
            return false;
        opened = opening.elapsed();
        (void)QTest::qWaitFor(
            [&] {
                const QStringList now = gamesOffered(box);
                return std::ranges::any_of(
                           now,
                           [](const QString &o) { return o.startsWith(QLatin1String("mallory")); })
                       && now.size() >= 4;
            },
            Listed);
        offered = gamesOffered(box);
        box.reject();
        return true;
    };
    Liveness window;
    opening.start();
    d.guest.Button2->click();
    QVERIFY2(opened >= 0 && opened < Unresponsive, qPrintable(QString::number(opened)));
    QVERIFY2(window.longest() < Unresponsive, qPrintable(QString::number(window.longest())));

    QStringList expected;
    for (const Misleading &name : Names)
        expected << QString::fromUtf8(name.shown);
    QStringList others = offered;
    for (const QString &shown : std::as_const(expected)) {
        QVERIFY2(others.removeOne(shown), qPrintable(offered.join(QLatin1Char('|'))));
    }
    // The one left is the game hosted here; no foreign service, no trap.
    QCOMPARE(others.size(), 1);
    Observer observer;
    QTRY_VERIFY_WITH_TIMEOUT(observer.lists(port), Listed);
    QCOMPARE(others.first(), observer.nameOn(port));
    for (const QString &shown : std::as_const(offered)) {
        for (const QChar c : shown)
            QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format,
                     qPrintable(shown));
    }
}

// The daemon hangs: hosting, closing, a guest arriving and leaving, the Join
// box opening and closing with games listed, going away; the window answers
// throughout. Once the daemon answers again, the game is announced again.
void TestHostileLan::hungDaemonNeverFreezesTheWindow()
{
    Duel d;
    d.host.Button1->click();
    {
        Observer observer;
        QTRY_VERIFY_WITH_TIMEOUT(observer.lists(d.host.ServerSocket1->ListeningPort()), Listed);
    }

    // A Join box with games listed, closed while the daemon hangs.
    std::optional<Liveness> window;
    d.boxes.hook = [&](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Input)
            return false;
        (void)QTest::qWaitFor([&] { return gamesOffered(box).size() >= 4; }, Listed);
        stopDaemon();
        window.emplace();
        box.reject();
        return true;
    };
    d.guest.Button2->click();
    QVERIFY(window);
    d.boxes.hook = {};

    d.host.Button1->click(); // Close Server
    d.host.Button1->click(); // Create Server
    QVERIFY(d.host.ServerSocket1->Active());
    const quint16 port = d.host.ServerSocket1->ListeningPort();
    QVERIFY(d.connect());     // a guest arrives, through a Join box
    d.guest.Button2->click(); // and leaves
    QVERIFY(!d.guest.ClientSocket1->Active());
    {
        // A copy that goes away, as on Quit, while it announces and browses.
        QElapsedTimer going;
        auto gone = std::make_unique<TForm1>(Duel::options());
        gone->Button1->click();
        d.boxes.cancelInput = true;
        gone->Button2->click();
        going.start();
        gone.reset();
        QVERIFY2(going.elapsed() < Unresponsive, qPrintable(QString::number(going.elapsed())));
    }
    QTest::qWait(500); // what was asked of the daemon waits for it meanwhile
    QVERIFY2(window->longest() < Unresponsive, qPrintable(QString::number(window->longest())));

    // The daemon answers again: the waiting host is announced within seconds.
    continueDaemon();
    QElapsedTimer resuming;
    resuming.start();
    Observer observer;
    QVERIFY2(QTest::qWaitFor([&] { return observer.lists(port); }, Resumed),
             qPrintable(QString::number(resuming.elapsed())));
}

// A game picked in the Join box, then withdrawn by its host before OK: the
// box's OK says that the game is gone, and no host of that name is looked for.
void TestHostileLan::gamePickedThenWithdrawn()
{
    Duel d;
    d.host.Button1->click();
    const quint16 port = d.host.ServerSocket1->ListeningPort();
    Observer observer;
    QTRY_VERIFY_WITH_TIMEOUT(observer.lists(port), Listed);
    const QString name = observer.nameOn(port);

    d.boxes.hook = [&](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Input)
            return false;
        (void)QTest::qWaitFor([&] { return gamesOffered(box).contains(name); }, Listed);
        if (!box.pick(name))
            return false;
        d.host.Button1->click(); // Close Server
        (void)QTest::qWaitFor([&] { return !gamesOffered(box).contains(name); }, Gone);
        box.accept();
        return true;
    };
    d.guest.Button2->click();
    QCOMPARE(d.boxes.texts(),
             (QStringList{"Enter Host",
                          "That game is gone: its host has closed it or found a player."}));
    QVERIFY(!d.guest.ClientSocket1->Socket());
    QCOMPARE(d.guest.Button2->text(), QStringLiteral("Join Server"));
}

// A neighbour announces a game and withdraws it, forty times over, while the
// Join box is open: the window answers throughout, and the list ends with
// the games that stay, the host's among them, and nothing of the neighbour's.
void TestHostileLan::churningNeighbour()
{
    Duel d;
    d.host.Button1->click();
    const quint16 port = d.host.ServerSocket1->ListeningPort();
    QString hosted;
    {
        Observer observer;
        QTRY_VERIFY_WITH_TIMEOUT(observer.lists(port), Listed);
        hosted = observer.nameOn(port);
    }

    QStringList offered;
    qint64 longest = -1;
    d.boxes.hook = [&](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Input)
            return false;
        (void)QTest::qWaitFor([&] { return gamesOffered(box).contains(hosted); }, Listed);
        Liveness window;
        {
            GameDiscovery neighbour;
            for (int i = 0; i < 40; ++i) {
                neighbour.setAnnounced(true, quint16(30000 + i));
                QTest::qWait(i % 4 == 0 ? 300 : 20);
                neighbour.setAnnounced(false, 0);
            }
        }
        const int games = int(std::size(Names)) + 1;
        (void)QTest::qWaitFor(
            [&] { return gamesOffered(box).size() == games && gamesOffered(box).contains(hosted); },
            Gone);
        offered = gamesOffered(box);
        longest = window.longest();
        box.reject();
        return true;
    };
    d.guest.Button2->click();
    QVERIFY2(longest >= 0 && longest < Unresponsive, qPrintable(QString::number(longest)));
    QCOMPARE(offered.size(), int(std::size(Names)) + 1);
    QVERIFY(offered.contains(hosted));
}

int main(int argc, char *argv[])
{
    if (const QString failed = EnterPrivateLan(); !failed.isEmpty()) {
        std::fprintf(stderr, "tst_hostilelan: %s\n", qPrintable(failed));
        return 1;
    }
    QApplication app(argc, argv);
    TestHostileLan test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostilelan.moc"
