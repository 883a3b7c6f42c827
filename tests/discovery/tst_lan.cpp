// Finding a game on the local network, between real copies of the game, with
// a real D-Bus system bus and Avahi daemon of the test's own, in a network and
// mount namespace of its own (so the test runs as root); and with a copy on
// another machine: a process with namespaces, a bus and a daemon of its own,
// linked to this one.

#include "net/discovery.h"
#include "play/duel.h"
#include "privatelan.h"

#include <pwd.h>

#include <array>
#include <cstdio>

using namespace zentavo;
using namespace zentavo::test;

namespace {

constexpr int Seconds = 1000;
// A game announced is listed within about a second, and one withdrawn goes
// within about a second; these leave room for a busy machine.
constexpr int Listed = 30 * Seconds;
constexpr int Gone = 10 * Seconds;
// Well under the 20 s the daemon holds back a much-repeated announcement.
constexpr int Prompt = 10 * Seconds;

// A copy of the game that browses without a window: what every guest's Join
// box sees.
struct Observer {
    GameDiscovery discovery;
    GameDiscovery::Browsing browsing = discovery.browse();

    [[nodiscard]] const FoundGames &games() const { return *discovery.games(); }

    // The game listed with `port`, if any.
    [[nodiscard]] std::optional<FoundGame> onPort(quint16 port) const
    {
        for (int row = 0; row < games().rowCount(); ++row) {
            const QModelIndex index = games().index(row);
            if (index.data(FoundGames::PortRole).toUInt() == port)
                return games().find(index.data().toString());
        }
        return std::nullopt;
    }
};

// Every connection ends only once both sides have looked up their peer's
// name (in the test's own hosts file): a lookup still under way when its
// connection goes is never freed (Qt 6.4's QHostInfo with a context object).
const QByteArray Hosts = "127.0.0.1 localhost\n10.77.0.2 elsewhere\nfe80::1 link-local\n";
const QByteArray HostsOnly = "hosts: files\n";

bool namesShown(const TForm1 &w, const char *name)
{
    return QTest::qWaitFor(
        [&] { return status(w) == QStringLiteral("Connected to ") + QLatin1String(name); });
}

// The name of the game hosted on `port` here, once announced (empty if it
// is not listed in time).
QString hostedGame(quint16 port)
{
    Observer observer;
    (void)QTest::qWaitFor([&] { return observer.onPort(port).has_value(); }, Listed);
    const auto game = observer.onPort(port);
    return game ? game->name : QString();
}

WindowOptions testOptions()
{
    return Duel::options();
}

// A pair of linked interfaces, both up, with no address of their own.
bool addLink(const QString &name, const QString &peer)
{
    return ip({"link", "add", name, "type", "veth", "peer", "name", peer})
           && ip({"link", "set", name, "addrgenmode", "none"})
           && ip({"link", "set", peer, "addrgenmode", "none"}) && ip({"link", "set", name, "up"})
           && ip({"link", "set", peer, "up"});
}

QString loginName()
{
    const passwd *user = ::getpwuid(::geteuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

// Takes over the next Join box: waits there until the list offers `wanted`
// (or, without it, anything), then lets `answer` answer it; records what the
// box showed. (A game withdrawn by the test before can still be listed for a
// second: a test waits for the game it means.)
struct JoinBox {
    QString wanted;
    QString title;
    QString prompt;
    QStringList offeredAtOnce;
    QStringList offered;
    bool answered = false;
    std::function<void(OpenBox &)> answer;

    std::function<bool(OpenBox &)> hook(bool waitForOffers = true)
    {
        return [this, waitForOffers](OpenBox &box) {
            if (box.kind() != OpenBox::Kind::Input)
                return false;
            title = box.title();
            prompt = box.text();
            offeredAtOnce = box.offers();
            if (waitForOffers) {
                (void)QTest::qWaitFor(
                    [&] {
                        return wanted.isEmpty() ? !box.offers().isEmpty()
                                                : box.offers().contains(wanted);
                    },
                    Listed);
            }
            offered = box.offers();
            answered = true;
            answer(box);
            return true;
        };
    }
};

// Another machine on the local network: a copy of this program in network,
// mount and host-name namespaces of its own (the machine "elsewhere"), linked
// to this one by a pair of veth interfaces (IPv4 only), with a bus and an
// Avahi daemon of its own, hosting a game on port 8888.
class OtherMachine {
public:
    static constexpr char Address[] = "10.77.0.2";

    OtherMachine() = default;
    ~OtherMachine()
    {
        if (m_linked)
            ip({"link", "delete", "wire0"}); // and its other end, over there
        m_process.stop();
    }
    OtherMachine(const OtherMachine &) = delete;
    OtherMachine &operator=(const OtherMachine &) = delete;

    bool start()
    {
        m_linked = ip({"link", "add", "wire0", "type", "veth", "peer", "name", "wire1"});
        if (!m_linked || !ip({"link", "set", "wire0", "addrgenmode", "none"})
            || !ip({"link", "set", "wire1", "addrgenmode", "none"})
            || !ip({"address", "add", "10.77.0.1/24", "dev", "wire0"})
            || !ip({"link", "set", "wire0", "up"}))
            return false;
        if (!m_process.start({QStringLiteral("--other-machine")}, "namespaces made")
            || !ip({"link", "set", "wire1", "netns", QString::number(m_process.processId())}))
            return false;
        m_process.write("linked\n");
        return m_process.waitFor("hosting");
    }

    [[nodiscard]] QByteArray log() const { return m_process.output(); }

private:
    Daemon m_process{QCoreApplication::applicationFilePath()};
    bool m_linked = false;
};

} // namespace

class TestLan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void joinByPicking_data();
    void joinByPicking();
    void typedTextIsNeverMapped_data();
    void typedTextIsNeverMapped();
    void pickedPortForThatJoinOnly();
    void announcementFollowsTheGuest();
    void announcedPromptlyTimeAfterTime();
    void leavesTheList_data();
    void leavesTheList();
    void twoHostsGetDistinctNames();
    void hostAddressesWhileListening();
    void gameOnAnotherMachine();
    void withoutDaemon_data();
    void withoutDaemon();
    void daemonRestart();

private:
    std::unique_ptr<PrivateLan> m_lan;
};

void TestLan::initTestCase()
{
    // A link beside loopback, for the host's addresses. Without multicast
    // on it, the daemon leaves it alone.
    QVERIFY(addLink("lan0", "lan1"));
    QVERIFY(ip({"link", "set", "lan0", "multicast", "off"}));
    QVERIFY(ip({"address", "add", "10.9.8.7/24", "dev", "lan0"}));
    QVERIFY(ip({"address", "add", "fd00::7/64", "dev", "lan0", "nodad"}));
    QVERIFY(ip({"address", "add", "fe80::7/64", "dev", "lan0", "nodad"}));
    QVERIFY(ReplaceFile("/etc/hosts", Hosts));
    QVERIFY(ReplaceFile("/etc/nsswitch.conf", HostsOnly));
    m_lan = std::make_unique<PrivateLan>();
}

// Every test starts with the bus and the daemon up, in the stock configuration.
void TestLan::init()
{
    QVERIFY2(m_lan->startBus() && m_lan->startAvahi(), m_lan->log().constData());
}

void TestLan::cleanup()
{
    if (QTest::currentTestFailed())
        std::fputs(m_lan->log().constData(), stderr);
}

void TestLan::cleanupTestCase()
{
    m_lan.reset();
}

void TestLan::joinByPicking_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");
    QTest::newRow("IPv4, on loopback") << false << "127.0.0.1"
                                       << "localhost";
    QTest::newRow("IPv6 link-local, with its interface") << true << "fe80::1%six0"
                                                         << "link-local";
}

void TestLan::joinByPicking()
{
    QFETCH(bool, ipv6);
    if (ipv6) {
        // A link with no other address, and a daemon for IPv6 on it alone.
        QVERIFY(addLink("six0", "six1"));
        QVERIFY(ip({"address", "add", "fe80::1/64", "dev", "six0", "nodad"}));
        QVERIFY2(m_lan->startAvahi("[server]\nuse-ipv4=no\nuse-ipv6=yes\nallow-interfaces=six0\n"
                                   "[publish]\npublish-hinfo=no\npublish-workstation=no\n"),
                 m_lan->log().constData());
    }
    const auto removeLink = qScopeGuard([&] {
        if (ipv6)
            ip({"link", "delete", "six0"});
    });

    Duel d;
    d.host.Button1->click();
    const quint16 port = d.host.ServerSocket1->ListeningPort();
    QVERIFY(port != 0);

    JoinBox join;
    join.wanted = hostedGame(port);
    QVERIFY(join.wanted.startsWith(loginName() + QStringLiteral(" on ")));
    join.answer = [&](OpenBox &box) {
        box.pick(join.wanted);
        box.accept();
    };
    d.boxes.hook = join.hook();
    d.guest.Button2->click();

    QVERIFY(join.answered);
    QCOMPARE(join.title, QStringLiteral("Join Server"));
    QCOMPARE(join.prompt, QStringLiteral("Enter Host"));
    QVERIFY(join.offered.contains(join.wanted));
    QTRY_VERIFY(d.guest.ClientSocket1->Active() && d.host.game.GameStarted
                && d.guest.game.GameStarted);
    QFETCH(QString, name);
    QVERIFY(namesShown(d.host, qPrintable(name)) && namesShown(d.guest, qPrintable(name)));
    QTEST(d.guest.ClientSocket1->Host, "host");
    QCOMPARE(d.guest.ClientSocket1->Port, port); // from the announcement: the guest's own was 0
    QCOMPARE(caption(d.guest.Panel3), QStringLiteral("Game Started"));
}

void TestLan::typedTextIsNeverMapped_data()
{
    QTest::addColumn<bool>("typeTheName");
    QTest::newRow("an address typed while a game is offered") << false;
    QTest::newRow("a game's name typed, not picked") << true;
}

void TestLan::typedTextIsNeverMapped()
{
    QFETCH(bool, typeTheName);
    Duel d;
    d.host.Button1->click();
    const quint16 port = d.host.ServerSocket1->ListeningPort();
    const quint16 guestPort = 1; // nothing listens there, in this namespace
    d.guest.ClientSocket1->Port = typeTheName ? guestPort : port;

    JoinBox join;
    join.wanted = hostedGame(port);
    QVERIFY(!join.wanted.isEmpty());
    join.answer = [&](OpenBox &box) {
        box.setInput(typeTheName ? join.wanted : QStringLiteral("127.0.0.1"));
        box.accept();
    };
    d.boxes.hook = join.hook();
    d.guest.Button2->click();

    QVERIFY(join.offered.contains(join.wanted));
    QCOMPARE(d.guest.ClientSocket1->Host, typeTheName ? join.wanted : QStringLiteral("127.0.0.1"));
    QCOMPARE(d.guest.ClientSocket1->Port, typeTheName ? guestPort : port);
    if (typeTheName) {
        // A name that is not a host's: joining fails as it always has.
        QTRY_VERIFY(d.boxes.texts().contains(QStringLiteral("Can`t find server!")));
        QVERIFY(!d.guest.ClientSocket1->Active());
    } else {
        QTRY_VERIFY(d.guest.ClientSocket1->Active() && d.host.game.GameStarted);
        QVERIFY(namesShown(d.host, "localhost") && namesShown(d.guest, "localhost"));
    }
}

// The port of a game picked from the list holds for that join alone: a join
// typed afterwards goes to the guest's own port again.
void TestLan::pickedPortForThatJoinOnly()
{
    Duel d;
    d.host.Button1->click();
    const quint16 port = d.host.ServerSocket1->ListeningPort();
    const quint16 guestPort = 1; // nothing listens there, in this namespace
    d.guest.ClientSocket1->Port = guestPort;

    JoinBox join;
    join.wanted = hostedGame(port);
    join.answer = [&](OpenBox &box) {
        box.pick(join.wanted);
        box.accept();
    };
    d.boxes.hook = join.hook();
    d.guest.Button2->click();
    QVERIFY(join.answered);
    QTRY_VERIFY(d.guest.ClientSocket1->Active() && d.host.game.GameStarted);
    QCOMPARE(d.guest.ClientSocket1->Port, port);
    QVERIFY(namesShown(d.host, "localhost") && namesShown(d.guest, "localhost"));
    d.guest.Button2->click(); // Disconnect

    JoinBox typed;
    typed.answer = [](OpenBox &box) {
        box.setInput(QStringLiteral("127.0.0.1"));
        box.accept();
    };
    d.boxes.hook = typed.hook(false);
    d.boxes.take();
    d.guest.Button2->click();
    QVERIFY(typed.answered);
    QCOMPARE(d.guest.ClientSocket1->Port, guestPort);
    QTRY_VERIFY(d.boxes.texts().contains(QStringLiteral("Can`t find server!")));
    QVERIFY(!d.guest.ClientSocket1->Active());
}

void TestLan::announcementFollowsTheGuest()
{
    Observer observer;
    Duel d;
    d.host.Button1->click();
    const quint16 port = d.host.ServerSocket1->ListeningPort();
    QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(port), Listed);
    const QString name = observer.onPort(port)->name;

    // One guest at a time: withdrawn while it plays...
    QVERIFY(d.connect());
    QVERIFY(namesShown(d.host, "localhost") && namesShown(d.guest, "localhost"));
    QTRY_VERIFY_WITH_TIMEOUT(!observer.onPort(port), Gone);

    // ... and back, under the same name, once it has left.
    d.guest.Button2->click(); // Disconnect
    QVERIFY(!d.guest.ClientSocket1->Active());
    QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(port), Listed);
    QCOMPARE(observer.onPort(port)->name, name);
    QTRY_COMPARE_WITH_TIMEOUT(observer.games().rowCount(), 1, Gone);
}

// A host announces its game again each time a guest has left, or its server
// has been closed and created again: the twentieth time as promptly as the
// first.
void TestLan::announcedPromptlyTimeAfterTime()
{
    Observer observer;
    RecordingSound sound;
    TForm1 host(testOptions());
    for (int times = 0; times < 20; ++times) {
        host.Button1->click(); // Create Server
        QVERIFY(host.ServerSocket1->Active());
        host.Button1->click(); // Close Server
    }
    host.Button1->click();
    const quint16 port = host.ServerSocket1->ListeningPort();
    QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(port), Prompt);
    QTRY_COMPARE_WITH_TIMEOUT(observer.games().rowCount(), 1, Gone);
}

enum class Leaving { CloseServer, Quit, Killed };
Q_DECLARE_METATYPE(Leaving)

void TestLan::leavesTheList_data()
{
    QTest::addColumn<Leaving>("leaving");
    QTest::newRow("Close Server") << Leaving::CloseServer;
    QTest::newRow("Quit") << Leaving::Quit;
    QTest::newRow("host process killed") << Leaving::Killed;
}

void TestLan::leavesTheList()
{
    QFETCH(Leaving, leaving);
    Observer observer;
    RecordingSound sound;

    std::optional<TForm1> host;
    Daemon process(QCoreApplication::applicationFilePath());
    quint16 port = 0;
    if (leaving == Leaving::Killed) {
        QVERIFY(process.start({QStringLiteral("--host-a-game")}, "listening on "));
        port = static_cast<quint16>(process.output().split(' ').constLast().trimmed().toUInt());
    } else {
        host.emplace(testOptions());
        host->show();
        host->Button1->click();
        port = host->ServerSocket1->ListeningPort();
    }
    QVERIFY(port != 0);
    QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(port), Listed);

    switch (leaving) {
    case Leaving::CloseServer:
        host->Button1->click();
        QVERIFY(!host->ServerSocket1->Active());
        break;
    case Leaving::Quit:
        host->Button3->click();
        QVERIFY(!host->isVisible());
        break;
    case Leaving::Killed:
        QVERIFY(::kill(static_cast<pid_t>(process.processId()), SIGKILL) == 0);
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!observer.onPort(port), Gone);
    QTRY_COMPARE_WITH_TIMEOUT(observer.games().rowCount(), 0, Gone);
}

void TestLan::twoHostsGetDistinctNames()
{
    Observer observer;
    RecordingSound sound;
    TForm1 first(testOptions());
    TForm1 second(testOptions());
    // Each copy talks to the daemon from a thread of its own: the copy
    // whose game is announced second is the one that hosted once the other
    // was listed.
    first.Button1->click();
    const quint16 firstPort = first.ServerSocket1->ListeningPort();
    QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(firstPort), Listed);
    second.Button1->click();
    const quint16 secondPort = second.ServerSocket1->ListeningPort();
    QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(firstPort) && observer.onPort(secondPort), Listed);

    // Same user, same machine: the copy that came second takes Avahi's
    // alternative of the name.
    QTRY_COMPARE_WITH_TIMEOUT(observer.games().rowCount(), 2, Gone);
    const QString taken = observer.onPort(firstPort)->name;
    const QString alternative = observer.onPort(secondPort)->name;
    QVERIFY(taken.startsWith(loginName() + QStringLiteral(" on ")));
    QCOMPARE(alternative, taken + QStringLiteral(" #2"));
}

void TestLan::hostAddressesWhileListening()
{
    RecordingSound sound;
    TForm1 host(testOptions());
    const QList<QWidget *> shown{host.Panel3, host.StatusBar1};
    const QString panelName = host.Panel3->accessibleName();
    const QString barName = host.StatusBar1->accessibleName();
    for (const QWidget *widget : shown) {
        QCOMPARE(widget->toolTip(), QString());
        QCOMPARE(widget->accessibleDescription(), QString());
    }

    host.Button1->click();
    // lan0's addresses, IPv4 first; loopback's are no use to another machine.
    const QString addresses = QStringLiteral("Host addresses: 10.9.8.7, fd00::7, fe80::7");
    for (const QWidget *widget : shown) {
        QCOMPARE(widget->toolTip(), addresses);
        QCOMPARE(widget->accessibleDescription(), addresses);
    }

    host.Button1->click(); // Close Server
    for (const QWidget *widget : shown) {
        QCOMPARE(widget->toolTip(), QString());
        QCOMPARE(widget->accessibleDescription(), QString());
    }
    QCOMPARE(host.Panel3->accessibleName(), panelName);
    QCOMPARE(host.StatusBar1->accessibleName(), barName);
}

void TestLan::gameOnAnotherMachine()
{
    OtherMachine other;
    QVERIFY2(other.start(), other.log().constData());
    RecordingSound sound;
    BoxScript boxes;
    TForm1 guest(testOptions());
    guest.show();

    JoinBox join;
    join.wanted = loginName() + QStringLiteral(" on elsewhere");
    join.answer = [&](OpenBox &box) {
        box.pick(join.wanted);
        box.accept();
    };
    boxes.hook = join.hook();
    guest.Button2->click();

    QVERIFY(join.offered.contains(join.wanted));
    QTRY_VERIFY(guest.ClientSocket1->Active() && guest.game.GameStarted);
    QVERIFY(namesShown(guest, "elsewhere"));
    QCOMPARE(guest.ClientSocket1->Host, QString::fromLatin1(OtherMachine::Address));
    QCOMPARE(guest.ClientSocket1->Port, GamePort);
}

void TestLan::withoutDaemon_data()
{
    QTest::addColumn<bool>("withBus");
    QTest::newRow("no Avahi daemon") << true;
    QTest::newRow("no system bus") << false;
}

void TestLan::withoutDaemon()
{
    QFETCH(bool, withBus);
    m_lan->stopAvahi();
    if (!withBus)
        m_lan->stopBus();

    Duel d;
    d.host.Button1->click();
    QVERIFY(d.host.ServerSocket1->Active());
    d.guest.ClientSocket1->Port = d.host.ServerSocket1->ListeningPort();

    // The box opens with no game of the network offered (the computer on
    // this machine alone), and a typed address is joined.
    JoinBox join;
    join.answer = [](OpenBox &box) {
        box.setInput(QStringLiteral("127.0.0.1"));
        box.accept();
    };
    d.boxes.hook = join.hook(false);
    d.guest.Button2->click();
    QVERIFY(join.answered);
    QCOMPARE(join.offeredAtOnce.filter(QRegularExpression(QStringLiteral("^(?!Computer, level)"))),
             QStringList());
    QTRY_VERIFY(d.guest.ClientSocket1->Active() && d.host.game.GameStarted
                && d.guest.game.GameStarted);
    QVERIFY(namesShown(d.host, "localhost") && namesShown(d.guest, "localhost"));
    QCOMPARE(d.boxes.texts(), QStringList{"Enter Host"});
    d.guest.Button2->click(); // Disconnect

    // Once the daemon is there, the game is found. A host that has been
    // listening since before there was a bus announces its game from its next
    // Create Server; one that found the bus waits for the daemon.
    QVERIFY2(m_lan->startBus() && m_lan->startAvahi(), m_lan->log().constData());
    if (!withBus) {
        d.host.Button1->click();
        d.host.Button1->click();
    }
    join = {};
    join.wanted = hostedGame(d.host.ServerSocket1->ListeningPort());
    QVERIFY(!join.wanted.isEmpty());
    join.answer = [](OpenBox &box) { box.reject(); };
    d.boxes.hook = join.hook();
    d.guest.Button2->click();
    QVERIFY(join.offered.contains(join.wanted));
}

void TestLan::daemonRestart()
{
    Observer observer;
    RecordingSound sound;
    TForm1 host(testOptions());
    host.Button1->click();
    const quint16 port = host.ServerSocket1->ListeningPort();
    QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(port), Listed);

    // What was found goes with the daemon...
    m_lan->stopAvahi();
    QTRY_COMPARE_WITH_TIMEOUT(observer.games().rowCount(), 0, Gone);

    // ... and the game is announced and found again through the next one.
    QVERIFY2(m_lan->startAvahi(), m_lan->log().constData());
    QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(port), Listed);
    QTRY_COMPARE_WITH_TIMEOUT(observer.games().rowCount(), 1, Gone);
}

// The copy a test kills: it hosts a game, says on which port, and waits.
static int hostAGame()
{
    RecordingSound sound;
    TForm1 host(testOptions());
    host.show();
    host.Button1->click();
    std::printf("listening on %u\n", unsigned{host.ServerSocket1->ListeningPort()});
    std::fflush(stdout);
    return QApplication::exec();
}

// The other machine (see OtherMachine): runs in the test's namespaces until it
// makes its own.
static int otherMachine(int argc, char *argv[])
{
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname("elsewhere", 9) != 0)
        return 1;
    if (const QString failed = EnterPrivateLan(); !failed.isEmpty()) {
        std::fprintf(stderr, "other machine: %s\n", qPrintable(failed));
        return 1;
    }
    std::puts("namespaces made");
    std::fflush(stdout);
    std::array<char, 64> line{};
    if (!std::fgets(line.data(), line.size(), stdin)) // the link has come
        return 1;

    QApplication app(argc, argv);
    if (!ip({"address", "add", "10.77.0.2/24", "dev", "wire1"})
        || !ip({"link", "set", "wire1", "up"}))
        return 1;
    PrivateLan lan;
    if (!lan.startAvahi()) {
        std::fputs(lan.log().constData(), stderr);
        return 1;
    }
    RecordingSound sound;
    WindowOptions options = testOptions();
    options.port = GamePort;
    TForm1 host(options);
    host.Button1->click();
    std::puts(host.ServerSocket1->Active() ? "hosting" : "cannot host");
    std::fflush(stdout);
    return QApplication::exec();
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--other-machine") == 0)
        return otherMachine(argc, argv);
    const bool hosting = argc > 1 && qstrcmp(argv[1], "--host-a-game") == 0;
    // The copy that hosts runs in the test's namespaces already.
    if (!hosting) {
        if (const QString failed = EnterPrivateLan(); !failed.isEmpty()) {
            std::fprintf(stderr, "tst_lan: %s\n", qPrintable(failed));
            return 1;
        }
    }
    QApplication app(argc, argv);
    if (hosting)
        return hostAGame();
    TestLan test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lan.moc"
