// Tor as the game uses it, against a private Tor network of the test's own
// (tests/tor/privatetor.h): the host's tor started by the game, the guest's a
// tor the user runs, each behind a NAT with no way in. One network for the
// whole binary.

#include "net/sockets.h"
#include "net/tor/tor.h"
#include "platform/announcer.h"
#include "play/duel.h"
#include "play/invitation.h"
#include "privatetor.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>

using namespace zentavo;
using namespace std::chrono_literals;

namespace {

QString reason;

sockets::SocketEndpoint toSocket(const tor::Endpoint &endpoint)
{
    return {endpoint.path, endpoint.address, endpoint.port};
}

// A client socket that joins `serviceId` through `tor`'s SOCKS port alone.
void routeThrough(TClientSocket &client, tor::Tor &tor, const QByteArray &serviceId)
{
    client.Host.clear();
    client.Addresses.clear();
    client.Proxy = TClientSocket::ProxyRoute{
        QString::fromLatin1(serviceId) + QStringLiteral(".onion"), 8888,
        [&tor](std::function<void(const sockets::SocketEndpoint &)> ready,
               std::function<void(int)> failed) {
            if (tor.state() == tor::Tor::State::Ready)
                ready(toSocket(tor.socksEndpoint()));
            else
                failed(ENETUNREACH);
        }};
}

bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

} // namespace

class TestTor : public QObject {
    Q_OBJECT
public:
    static void initMain()
    {
        reason = test::PrivateTor::enter();
        // The remembered choice goes to a test folder, not the user's.
        QStandardPaths::setTestModeEnabled(true);
    }

private:
    std::unique_ptr<test::PrivateTor> m_network;
    std::unique_ptr<tor::Tor> m_host;     // the game's own tor, at home
    std::unique_ptr<tor::Tor> m_guest;    // the user's tor, in the guest's home
    std::unique_ptr<tor::Tor> m_stranger; // another tor there, without the key
    std::optional<tor::Settings> m_guestSettings;
    QTcpServer m_game;

    void needNetwork()
    {
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        QVERIFY2(m_network, "the private Tor network did not come up");
    }

    static void waitReady(tor::Tor &tor, const char *who)
    {
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return tor.state() == tor::Tor::State::Ready
                                || tor.state() == tor::Tor::State::Failed;
                     },
                     120'000),
                 who);
        QVERIFY2(tor.state() == tor::Tor::State::Ready,
                 qPrintable(QString::fromLatin1(who) + QStringLiteral(": ") + tor.failureText()));
    }

    // Publishes the game's port on the host's tor and waits for the upload.
    void publish()
    {
        QSignalSpy published(m_host.get(), &tor::Tor::published);
        m_host->publish(m_game.serverPort(), 8888);
        QVERIFY2(published.wait(90'000)
                     || m_host->publication() == tor::Tor::Publication::Published,
                 qPrintable(m_host->failureText()));
        QCOMPARE(m_host->serviceId().size(), tor::ServiceIdLength);
        QCOMPARE(m_host->clientKey().bytes().size(), tor::KeySize);
    }

    // Gives the guest's tor the key of the host's service and waits for its
    // answer, which must be a yes. The answer is kept in shared state: tor
    // may still give it after a failed case has returned.
    void authorizeGuest(const QByteArray &id)
    {
        const auto answer = std::make_shared<std::optional<QString>>();
        m_guest->authorize(id, m_host->clientKey(),
                           [answer](const QString &text) { *answer = text; });
        QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 10'000);
        QCOMPARE(**answer, QString());
    }

private Q_SLOTS:
    // Every case starts with no connection waiting at the game's port.
    void init()
    {
        while (m_game.hasPendingConnections())
            delete m_game.nextPendingConnection();
    }

    void initTestCase()
    {
        if (!reason.isEmpty())
            return;
        QVERIFY(m_game.listen(QHostAddress::LocalHost));
        auto network = std::make_unique<test::PrivateTor>();
        QVERIFY2(network->build(), network->log().constData());
        const auto guest = network->startRunning(QStringLiteral("guest"),
                                                 QStringLiteral("zt-guest"));
        const auto stranger = network->startRunning(QStringLiteral("stranger"),
                                                    QStringLiteral("zt-guest"));
        QVERIFY2(guest && stranger, network->log().constData());
        m_host = std::make_unique<tor::Tor>(network->privateSettings(QStringLiteral("host")));
        m_guest = std::make_unique<tor::Tor>(*guest);
        m_guestSettings = guest;
        m_stranger = std::make_unique<tor::Tor>(*stranger);
        // Progress is told as it goes.
        QList<int> percents;
        connect(m_host.get(), &tor::Tor::progressed, this,
                [&] { percents.append(m_host->percent()); });
        for (tor::Tor *tor : {m_host.get(), m_guest.get(), m_stranger.get()})
            tor->start();
        waitReady(*m_host, "the host's tor");
        waitReady(*m_guest, "the guest's tor");
        waitReady(*m_stranger, "the stranger's tor");
        m_host->disconnect(this);
        QVERIFY(m_host->isPrivate());
        QVERIFY(!m_guest->isPrivate());
        QVERIFY2(percents.size() >= 3 && percents.back() == 100,
                 qPrintable(QStringLiteral("%1 steps").arg(percents.size())));
        QVERIFY(m_host->socksEndpoint().isLocal());
        m_network = std::move(network);
    }

    // The holder of the key joins through the onion; a stranger who has the
    // address alone is turned away by its own tor.
    void holderJoinsStrangerCannot()
    {
        needNetwork();
        publish();
        if (QTest::currentTestFailed())
            return;
        const QByteArray id = m_host->serviceId();
        authorizeGuest(id);
        if (QTest::currentTestFailed())
            return;

        TClientSocket client;
        routeThrough(client, *m_guest, id);
        bool connected = false;
        int errorCode = 0;
        client.OnConnect = [&](TSocketConnection &) { connected = true; };
        client.OnError = [&](TSocketConnection &, SocketErrorEvent, int &code) {
            errorCode = std::exchange(code, 0);
        };
        // On a loaded machine the descriptor may not have reached the
        // directory the guest's tor asks first (SOCKS 0xF0): asked again a
        // moment later, as a player would join again.
        for (int attempt = 0; attempt < 3 && !connected; ++attempt) {
            if (attempt > 0)
                QTest::qWait(3000);
            errorCode = 0;
            client.SetActive(true);
            QVERIFY2(QTest::qWaitFor([&] { return connected || errorCode != 0; }, 90'000),
                     "the guest's tor never answered");
            if (client.ProxyReply() != 0xF0)
                break;
        }
        QVERIFY2(connected, qPrintable(QStringLiteral("error %1, SOCKS reply 0x%2")
                                           .arg(errorCode)
                                           .arg(client.ProxyReply(), 0, 16)));
        QVERIFY(client.Active());
        QCOMPARE(client.Socket()->RemoteAddress(),
                 QString::fromLatin1(id) + QStringLiteral(".onion"));
        QTRY_VERIFY_WITH_TIMEOUT(m_game.hasPendingConnections(), 30'000);
        std::unique_ptr<QTcpSocket> arrived(m_game.nextPendingConnection());
        // It comes from the host's own tor.
        QCOMPARE(arrived->peerAddress(), QHostAddress(QHostAddress::LocalHost));
        arrived->write("New");
        QTRY_COMPARE_WITH_TIMEOUT(client.Socket()->BytesAvailable(), 3, 30'000);
        QCOMPARE(client.Socket()->ReceiveText(), QByteArray("New"));
        client.Socket()->SendText("New");
        QTRY_COMPARE_WITH_TIMEOUT(arrived->bytesAvailable(), 3, 30'000);
        client.SetActive(false);

        TClientSocket stranger;
        routeThrough(stranger, *m_stranger, id);
        connected = false;
        errorCode = 0;
        stranger.OnConnect = [&](TSocketConnection &) { connected = true; };
        stranger.OnError = [&](TSocketConnection &, SocketErrorEvent, int &code) {
            errorCode = std::exchange(code, 0);
        };
        stranger.SetActive(true);
        QVERIFY2(QTest::qWaitFor([&] { return connected || errorCode != 0; }, 90'000),
                 "the stranger's tor never answered");
        QVERIFY(!connected);
        // Tor's own word: the service wants a key this tor does not have.
        QCOMPARE(stranger.ProxyReply(), 0xF4);
        QCOMPARE(errorCode, EACCES);
        QVERIFY(!m_game.hasPendingConnections());
    }

    // Joining by an invitation: a direct address that answers wins and tor
    // is never asked; one that fails at once or stays silent leaves the way
    // to the onion, at once or after the delay.
    void invitationRace_data()
    {
        QTest::addColumn<QString>("direct");
        QTest::addColumn<bool>("viaOnion");
        QTest::addColumn<bool>("delayed");
        QTest::newRow("the direct path answers") << QStringLiteral("127.0.0.1") << false << false;
        QTest::newRow("refused at once") << QStringLiteral("127.0.0.1:1") << true << false;
        QTest::newRow("a router that drops it") << QStringLiteral("60.21.2.1") << true << true;
    }
    void invitationRace()
    {
        needNetwork();
        QFETCH(QString, direct);
        QFETCH(bool, viaOnion);
        QFETCH(bool, delayed);
        if (m_host->publication() != tor::Tor::Publication::Published)
            publish();
        if (QTest::currentTestFailed())
            return;
        const QByteArray id = m_host->serviceId();
        authorizeGuest(id);
        if (QTest::currentTestFailed())
            return;

        TClientSocket client;
        routeThrough(client, *m_guest, id);
        const QString address = direct.section(u':', 0, 0);
        const quint16 port = direct.contains(u':') ? quint16(direct.section(u':', 1).toUInt())
                             : address == QStringLiteral("127.0.0.1") ? m_game.serverPort()
                                                                      : 8888;
        client.Addresses = {{QHostAddress(address), port}};
        QElapsedTimer asked;
        auto prepare = client.Proxy->prepare;
        qint64 askedAfter = -1;
        client.Proxy->prepare = [&, prepare](auto ready, auto failed) {
            askedAfter = asked.elapsed();
            prepare(ready, failed);
        };
        bool connected = false;
        int errorCode = 0;
        client.OnConnect = [&](TSocketConnection &) { connected = true; };
        client.OnError = [&](TSocketConnection &, SocketErrorEvent, int &code) {
            errorCode = std::exchange(code, 0);
        };
        asked.start();
        client.SetActive(true);
        QVERIFY(QTest::qWaitFor([&] { return connected || errorCode != 0; }, 90'000));
        QVERIFY2(connected, qPrintable(QString::number(errorCode)));
        QCOMPARE(client.Socket()->RemoteAddress(),
                 viaOnion ? QString::fromLatin1(id) + QStringLiteral(".onion") : address);
        QCOMPARE(askedAfter >= 0, viaOnion);
        if (viaOnion) {
            QVERIFY2((askedAfter >= 900) == delayed, qPrintable(QString::number(askedAfter)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_game.hasPendingConnections(), 30'000);
    }

    // The host's invitation made and copied, the guest's join by it: both in
    // a game through the onion.
    void joinByInvitation(test::Duel &duel, const QString &name)
    {
        duel.host.setTorSettings(m_network->privateSettings(name));
        duel.guest.setTorSettings(*m_guestSettings);
        duel.host.invite()->setAsked(true);
        duel.host.Button1->click();
        QVERIFY(duel.host.ServerSocket1->Active());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return duel.host.invite()->ready()
                       || duel.host.invite()->tor()->state() == tor::Tor::State::Failed;
            },
            120'000));
        QVERIFY2(duel.host.invite()->ready(), qPrintable(duel.host.invite()->tor()->failureText()));
        duel.boxes.hostToType = InvitationText(duel.host.invite()->invitation());
        duel.guest.Button2->click();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return duel.guest.ClientSocket1->Active() && duel.host.game.GameStarted
                                && duel.guest.game.GameStarted;
                     },
                     90'000),
                 qPrintable(duel.boxes.texts().join(u'|')));
    }

    // One move or pass by whoever has the turn; waits until the other has it.
    static void playTurn(test::Duel &duel, int timeout = 30'000)
    {
        TForm1 &mover = duel.host.game.YourTurn ? duel.host : duel.guest;
        TForm1 &other = &mover == &duel.host ? duel.guest : duel.host;
        if (const auto cell = test::legalMove(mover.game))
            test::pressCell(mover, *cell);
        else
            mover.Button4->click();
        QVERIFY(QTest::qWaitFor([&] { return other.game.YourTurn || !other.game.GameStarted; },
                                timeout));
    }

    // The guest's link is cut for a while in the middle of a game over Tor:
    // once it is back the game goes on where it was, on both sides.
    void survivesACutOfTheGuestsLink()
    {
        needNetwork();
        test::Duel duel;
        joinByInvitation(duel, QStringLiteral("cut"));
        if (QTest::currentTestFailed())
            return;
        for (int turn = 0; turn < 4; ++turn) {
            playTurn(duel);
            if (QTest::currentTestFailed())
                return;
        }
        const auto inGuestRouter = [](const QString &command) {
            return QProcess::execute(QStringLiteral("ip"),
                                     {QStringLiteral("netns"), QStringLiteral("exec"),
                                      QStringLiteral("zt-guestrouter"), QStringLiteral("nft"),
                                      command})
                   == 0;
        };
        QVERIFY(inGuestRouter(QStringLiteral("add table inet cut"))
                && inGuestRouter(QStringLiteral(
                    "add chain inet cut forward { type filter hook forward priority -10 ; }"))
                && inGuestRouter(QStringLiteral("add rule inet cut forward drop")));
        // A move made while the link is down arrives once it is back.
        TForm1 &mover = duel.host.game.YourTurn ? duel.host : duel.guest;
        TForm1 &other = &mover == &duel.host ? duel.guest : duel.host;
        const auto cell = test::legalMove(mover.game);
        QVERIFY(cell);
        test::pressCell(mover, *cell);
        QTest::qWait(15'000);
        QVERIFY(!other.game.YourTurn);
        QVERIFY(inGuestRouter(QStringLiteral("delete table inet cut")));
        QVERIFY2(QTest::qWaitFor([&] { return other.game.YourTurn; }, 60'000),
                 qPrintable(test::status(other)));
        QVERIFY(test::mirrored(duel.host.game, duel.guest.game));
        for (int turn = 0; turn < 2; ++turn)
            playTurn(duel);
        QVERIFY(test::mirrored(duel.host.game, duel.guest.game));
        QVERIFY(duel.guest.ClientSocket1->Active());
        duel.host.invite()->setAsked(false);
    }

    // An invitation with an address that answers: the direct path is taken,
    // and the guest never starts a tor.
    void directPathPreferred()
    {
        needNetwork();
        test::Duel duel;
        duel.guest.setTorSettings(*m_guestSettings);
        duel.host.Button1->click();
        Invitation invitation{
            {{QHostAddress(QHostAddress::LocalHost), duel.host.ServerSocket1->ListeningPort()}},
            "aebagbafaydqqcikbmga2dqpcaireeyuculbogazdinryhi6d4qcmeqd",
            QByteArray(32, 'k')};
        duel.boxes.hostToType = InvitationText(invitation);
        duel.guest.Button2->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return duel.guest.ClientSocket1->Active() && duel.host.game.GameStarted; },
            10'000));
        QCOMPARE(duel.guest.ClientSocket1->Socket()->RemoteAddress(), QStringLiteral("127.0.0.1"));
        QTest::qWait(int(TClientSocket::ProxyDelay.count()) + 500);
        QVERIFY(!duel.guest.guestTor());
    }

    // A damaged invitation pasted in the Join box: a box says what is wrong,
    // and nothing is joined. No Tor is needed for that.
    void damagedInvitationJoinsNothing()
    {
        test::Duel duel;
        duel.guest.setTorSettings(m_network ? *m_guestSettings : tor::Settings{});
        const QString good = InvitationText(
            {{{QHostAddress(QStringLiteral("127.0.0.1")), 8888}},
             "aebagbafaydqqcikbmga2dqpcaireeyuculbogazdinryhi6d4qcmeqd",
             QByteArray(32, 'k')});
        QString damaged = good;
        damaged[30] = damaged[30] == u'a' ? u'b' : u'a';
        duel.boxes.hostToType = damaged;
        duel.guest.Button2->click();
        QCOMPARE(duel.boxes.shown.size(), 2); // the Join box, then the notice
        QVERIFY2(duel.boxes.shown.back().text.contains(QStringLiteral("changed on its way")),
                 qPrintable(duel.boxes.shown.back().text));
        QVERIFY(!duel.guest.ClientSocket1->Socket());
        QVERIFY(!duel.guest.guestTor());
        QCOMPARE(duel.guest.Button2->text(), QStringLiteral("Join Server"));
    }

    // The host asks for an invitation (Ctrl+I), copies it once it is ready
    // (Ctrl+C), the guest pastes it in the Join box: with no direct path
    // between their homes, a whole game goes through the onion while both
    // windows keep answering. Close Server ends the host's tor and service.
    void wholeGameThroughTheInvitation()
    {
        needNetwork();
        test::Duel duel;
        duel.host.setTorSettings(m_network->privateSettings(QStringLiteral("window")));
        duel.guest.setTorSettings(*m_guestSettings);
        // The event loop's longest stretch without a turn, throughout.
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this,
                [&] { longest = std::max(longest, sinceTick.restart()); });
        sinceTick.start();
        tick.start(10);

        QAction *invite = duel.host.invite()->action();
        QCOMPARE(invite->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
        QVERIFY(duel.host.Panel3->actions().contains(invite));
        invite->trigger(); // before hosting: it applies to the next Create Server
        QVERIFY(duel.host.invite()->asked());
        QVERIFY(!duel.host.invite()->tor()
                || duel.host.invite()->tor()->state() == tor::Tor::State::Off);
        duel.host.Button1->click();
        QVERIFY(duel.host.ServerSocket1->Active());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return duel.host.invite()->ready()
                       || duel.host.invite()->tor()->state() == tor::Tor::State::Failed;
            },
            120'000));
        QVERIFY2(duel.host.invite()->ready(), qPrintable(duel.host.invite()->tor()->failureText()));
        QVERIFY(duel.host.Panel3->toolTip().contains(QStringLiteral("Invitation ready")));
        QTRY_COMPARE(duel.host.announcer()->lastSpoken(),
                     QStringLiteral("Invitation ready: Ctrl+C copies it."));
        QAction *copy = nullptr;
        for (QAction *action : duel.host.Panel3->actions()) {
            if (action->shortcut() == QKeySequence(QKeySequence::Copy))
                copy = action;
        }
        QVERIFY(copy && copy->isVisible());
        QCOMPARE(copy->text(), QStringLiteral("Copy invitation"));
        copy->trigger();
        const QString invitation = QGuiApplication::clipboard()->text();
        QVERIFY2(LooksLikeInvitation(invitation), qPrintable(invitation));

        duel.boxes.hostToType = invitation;
        duel.guest.Button2->click();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return duel.guest.ClientSocket1->Active() && duel.host.game.GameStarted
                                && duel.guest.game.GameStarted;
                     },
                     90'000),
                 qPrintable(duel.boxes.texts().join(u'|')));
        QVERIFY(test::status(duel.guest).contains(QStringLiteral(".onion")));

        // The whole game, each side moving or passing in turn.
        for (int turn = 0; turn < 200 && duel.host.game.GameStarted; ++turn) {
            TForm1 &mover = duel.host.game.YourTurn ? duel.host : duel.guest;
            TForm1 &other = &mover == &duel.host ? duel.guest : duel.host;
            if (const auto cell = test::legalMove(mover.game))
                test::pressCell(mover, *cell);
            else
                mover.Button4->click();
            QVERIFY(QTest::qWaitFor([&] { return other.game.YourTurn || !other.game.GameStarted; },
                                    30'000));
        }
        QVERIFY(!duel.host.game.GameStarted);
        QVERIFY(test::mirrored(duel.host.game, duel.guest.game));
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));

        const qint64 pid = duel.host.invite()->tor()->processId();
        QVERIFY(pid > 0);
        duel.host.Button1->click(); // Close Server
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10'000);
        QVERIFY(duel.host.invite()->invitation().onion.isEmpty());
        duel.host.invite()->setAsked(false);
    }

    // Once hosting stops the service is gone: the key holder no longer gets
    // in, and the game's own tor ends with stop().
    void unpublishAndStopEndTheService()
    {
        needNetwork();
        if (m_host->publication() != tor::Tor::Publication::Published)
            publish();
        if (QTest::currentTestFailed())
            return;
        const QByteArray id = m_host->serviceId();
        authorizeGuest(id);
        if (QTest::currentTestFailed())
            return;
        m_host->unpublish();
        QVERIFY(m_host->serviceId().isEmpty());
        QVERIFY(m_host->clientKey().isEmpty());

        TClientSocket client;
        routeThrough(client, *m_guest, id);
        bool connected = false;
        client.OnConnect = [&](TSocketConnection &) { connected = true; };
        client.OnError = [&](TSocketConnection &, SocketErrorEvent, int &code) { code = 0; };
        client.SetActive(true);
        // A failure reply, or nothing at all: never a connection.
        QTest::qWait(20'000);
        QVERIFY(!connected);
        QVERIFY(!m_game.hasPendingConnections());
        client.SetActive(false);

        const qint64 pid = m_host->processId();
        QVERIFY(pid > 0);
        m_host->stop();
        QCOMPARE(m_host->state(), tor::Tor::State::Off);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10'000);
    }

    // No tor on the machine: a clear text at once.
    void torMissing()
    {
        QTemporaryDir empty;
        tor::Settings settings;
        settings.running = {};
        settings.programDirectories = {empty.path()};
        settings.directory = empty.filePath(QStringLiteral("tor"));
        tor::Tor tor(settings);
        QSignalSpy failed(&tor, &tor::Tor::failed);
        QString failure = QStringLiteral("no answer");
        tor.authorize(QByteArray(56, 'a'), tor::SecretBytes(QByteArray(32, 'k')),
                      [&](const QString &text) { failure = text; });
        QTRY_COMPARE_WITH_TIMEOUT(tor.state(), tor::Tor::State::Failed, 5'000);
        QCOMPARE(tor.failure(), tor::Tor::Failure::Missing);
        QVERIFY2(tor.failureText().contains(QStringLiteral("apt install tor")),
                 qPrintable(tor.failureText()));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failure, tor.failureText());
    }

    // A tor that cannot reach any relay fails within the bound, telling how
    // far it got and what to do.
    void networkUnreachable()
    {
        needNetwork();
        tor::Settings settings = m_network->privateSettings(QStringLiteral("island"));
        settings.stallBound = 8s;
        tor::Tor tor(settings);
        m_network->in("zt-island", [&] { tor.start(); });
        QElapsedTimer elapsed;
        elapsed.start();
        QTRY_COMPARE_WITH_TIMEOUT(tor.state(), tor::Tor::State::Failed, 20'000);
        QVERIFY2(elapsed.elapsed() < 15'000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(tor.failure(), tor::Tor::Failure::Stalled);
        QVERIFY2(tor.failureText().contains(QStringLiteral("%1 %").arg(tor.percent()))
                     && tor.failureText().contains(QStringLiteral("bridges")),
                 qPrintable(tor.failureText()));
    }

    void cleanupTestCase()
    {
        if (QTest::currentTestFailed() && m_network)
            qInfo().noquote() << m_network->log();
    }
};

QTEST_MAIN(TestTor)
#include "tst_tor.moc"
