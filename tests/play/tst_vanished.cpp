// Peers that vanish without a word, as when the other machine loses power or
// its cable: in a private network the packets between two copies stop
// flowing (no FIN, no reset), and each copy notices within a minute through
// the error path with the system's code, then takes its role's disconnect
// steps once its wait for the peer to come back has run out (shortened here
// to a second); the host then takes the next guest. A peer whose program is
// stopped while its system still answers is only a slow opponent.

#include "duel.h"
#include "netns.h"

#include "play/reconnection.h"

#include <QScopeGuard>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zentavo;
using namespace zentavo::test;

namespace {

// Longer than the copies need (about half a minute), with room for a slow
// machine: how long they take is measured in bench/, not here.
constexpr int NoticeWithinMs = 120'000;

// A connected socket of the system's own, blocking, to 127.0.0.1:port.
int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

} // namespace

class TestVanished : public QObject {
    Q_OBJECT
public:
    static void initMain() { EnterPrivateNetwork(); }

private Q_SLOTS:
    void initTestCase();
    void vanishedPeersAreNoticed();

private:
    bool join(TForm1 &host, TForm1 &guest);

    RecordingSound m_sound;
    BoxScript m_boxes;
};

void TestVanished::initTestCase()
{
    Reconnection::SetTimings({.retryEvery = std::chrono::milliseconds(500),
                              .giveUpAfter = std::chrono::milliseconds(1000),
                              .resendWindow = std::chrono::milliseconds(1000)});
}

bool TestVanished::join(TForm1 &host, TForm1 &guest)
{
    if (!host.ServerSocket1->Active())
        host.Button1->click();
    guest.ClientSocket1->Port = host.ServerSocket1->ListeningPort();
    guest.Button2->click();
    return QTest::qWaitFor([&] { return host.game.GameStarted && guest.game.GameStarted; });
}

// Three games at once, so that the wait is paid once:
//  - idle: the guest is to move and does nothing, the host waits for it;
//  - unacknowledged: the guest's move goes out after the packets stopped;
//  - stopped: a raw guest in a child process that is stopped (SIGSTOP), on
//    a port whose packets flow.
void TestVanished::vanishedPeersAreNoticed()
{
    TForm1 idleHost(Duel::options()), idleGuest(Duel::options());
    TForm1 sendingHost(Duel::options()), sendingGuest(Duel::options());
    TForm1 patientHost(Duel::options());
    QVERIFY(join(idleHost, idleGuest));
    QVERIFY(join(sendingHost, sendingGuest));
    for (TForm1 *host : {&idleHost, &sendingHost})
        pressCell(*host, QPoint(4, 2));
    QVERIFY(QTest::qWaitFor([&] { return idleGuest.game.YourTurn && sendingGuest.game.YourTurn; }));

    patientHost.Button1->click();
    const int raw = connectTo(patientHost.ServerSocket1->ListeningPort());
    QVERIFY(raw >= 0);
    QVERIFY(QTest::qWaitFor([&] { return patientHost.game.GameStarted; }));
    pressCell(patientHost, QPoint(4, 2));
    const QByteArray reply = guestReply(patientHost);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Stopped at once; once continued, it plays its move and waits.
        ::raise(SIGSTOP);
        [[maybe_unused]] const ssize_t sent = ::write(raw, reply.constData(), size_t(reply.size()));
        for (;;)
            ::pause();
    }
    ::close(raw);
    const auto reap = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    int childState = 0;
    QCOMPARE(::waitpid(child, &childState, WUNTRACED), child);
    QVERIFY(WIFSTOPPED(childState));

    m_boxes.take();
    m_sound.take();
    QVERIFY(DropPort(idleHost.ServerSocket1->ListeningPort()));
    QVERIFY(DropPort(sendingHost.ServerSocket1->ListeningPort()));
    pressCell(sendingGuest, *legalMove(sendingGuest.game)); // never acknowledged

    QTRY_VERIFY_WITH_TIMEOUT(idleHost.ServerSocket1->ActiveConnections() == 0
                                 && sendingHost.ServerSocket1->ActiveConnections() == 0
                                 && !idleGuest.ClientSocket1->Active()
                                 && !sendingGuest.ClientSocket1->Active()
                                 && m_boxes.shown.size() == 4,
                             NoticeWithinMs);

    // Each guest through the error path with the system's code for a
    // timeout (its connection error box first), then its role's disconnect
    // steps; the hosts, whose guests never said a word of the game that
    // reached them, take their disconnect steps at once, with no box.
    const QString timedOut = QStringLiteral("Asynchronous socket error %1.").arg(ETIMEDOUT);
    QStringList boxes = m_boxes.texts();
    boxes.sort();
    QCOMPARE(boxes, (QStringList{timedOut, timedOut, "Can`t find server!", "Can`t find server!"}));
    for (TForm1 *host : {&idleHost, &sendingHost}) {
        QCOMPARE(caption(host->Panel3), QStringLiteral("Waiting Player"));
        QCOMPARE(status(*host), QStringLiteral("No Connection"));
        QVERIFY(host->ServerSocket1->Active());
        QVERIFY(!host->game.GameStarted);
    }
    for (TForm1 *guest : {&idleGuest, &sendingGuest}) {
        QCOMPARE(caption(guest->Panel3), QStringLiteral("Game Stopped"));
        QCOMPARE(guest->Button2->text(), QStringLiteral("Join Server"));
        QVERIFY(!guest->game.GameStarted);
    }
    QCOMPARE(m_sound.take().count(QStringLiteral("Disconnect.wav sync")), 4);

    // The stopped peer is still in its game, and plays once it goes on.
    QCOMPARE(patientHost.ServerSocket1->ActiveConnections(), 1);
    QVERIFY(patientHost.game.GameStarted && !patientHost.game.YourTurn);
    ::kill(child, SIGCONT);
    QTRY_VERIFY(patientHost.game.YourTurn);
    QCOMPARE(caption(patientHost.EnemyPanel), QStringLiteral("3"));

    // Once packets flow again, the host takes the next guest.
    QVERIFY(DropNothing());
    QVERIFY(join(idleHost, idleGuest));
    QVERIFY(mirrored(idleHost.game, idleGuest.game));
}

QTEST_MAIN(TestVanished)
#include "tst_vanished.moc"
