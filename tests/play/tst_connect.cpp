// Hosting, joining and leaving between real copies over loopback, and every
// way a connection can fail, with the texts, boxes and sounds of each.

#include "duel.h"

#include <QHostInfo>
#include <QTcpServer>

using namespace zentavo;
using namespace zentavo::test;

namespace {

// The name the status bar should show for a peer on the loopback address.
QString loopbackName()
{
    // Without a name the lookup answers with the address, which the status
    // bar then keeps showing.
    return QHostInfo::fromName(QStringLiteral("127.0.0.1")).hostName();
}

// What a guest turned away by a host that already has its player is told.
const QString HostBusy = QStringLiteral("The host is busy: it already has a player.");

// A port on which nothing listens (taken from the system, then freed).
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestConnect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void connectStartsBothSides();
    void buttonsRefusedInTheOtherRole();
    void joinCancelled();
    void joinFailures_data();
    void joinFailures();
    void portInUse();
    void guestLeaves_data();
    void guestLeaves();
    void hostLeaves_data();
    void hostLeaves();
    void secondGuestIsTurnedAway();

private:
    std::unique_ptr<Duel> d;
};

void TestConnect::init()
{
    d = std::make_unique<Duel>();
}

void TestConnect::cleanup()
{
    d.reset();
}

void TestConnect::connectStartsBothSides()
{
    d->host.Button1->click();
    QCOMPARE(d->host.Button1->text(), QStringLiteral("Close Server"));
    QCOMPARE(caption(d->host.Panel3), QStringLiteral("Waiting Player"));
    QCOMPARE(status(d->host), QStringLiteral("Not Connected"));

    QVERIFY(d->connect());
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Disconnect"));
    QCOMPARE(d->boxes.take(), QStringList{"Enter Host"});
    // The address shows at once, the name once the lookup has answered.
    const QString connected = QStringLiteral("Connected to ") + loopbackName();
    QTRY_COMPARE(status(d->host), connected);
    QTRY_COMPARE(status(d->guest), connected);
    for (TForm1 *w : {&d->host, &d->guest}) {
        QCOMPARE(caption(w->Panel3), QStringLiteral("Game Started"));
        QCOMPARE(caption(w->YourPanel), QStringLiteral("2"));
        QCOMPARE(caption(w->EnemyPanel), QStringLiteral("2"));
    }
    QCOMPARE(caption(d->host.Panel5), QStringLiteral("YourTurn"));
    QCOMPARE(caption(d->guest.Panel5), QStringLiteral("EnemyTurn"));
    QVERIFY(d->host.game.YourTurn && !d->guest.game.YourTurn);
    QVERIFY(mirrored(d->host.game, d->guest.game));
    QCOMPARE(d->sound.take(), (QStringList{"Connection.wav async", "Connection.wav async"}));
}

void TestConnect::buttonsRefusedInTheOtherRole()
{
    QVERIFY(d->connect());
    d->sound.take();
    d->boxes.take();
    d->guest.Button1->click(); // Create Server while joined
    d->host.Button2->click();  // Join Server while hosting
    QCOMPARE(d->sound.take(), (QStringList{"Error.wav sync", "Error.wav sync"}));
    QVERIFY(d->boxes.shown.isEmpty());
    QVERIFY(!d->guest.ServerSocket1->Active());
    QCOMPARE(d->host.ServerSocket1->ActiveConnections(), 1);
}

void TestConnect::joinCancelled()
{
    d->boxes.cancelInput = true;
    d->guest.Button2->click();
    QCOMPARE(d->boxes.take(), QStringList{"Enter Host"});
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Join Server"));
    QCOMPARE(status(d->guest), QStringLiteral("Not Connected"));
    QVERIFY(d->sound.take().isEmpty());
}

void TestConnect::joinFailures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<QString>("panel");

    QTest::newRow("nothing listening")
        << QStringLiteral("127.0.0.1")
        << QStringList{"Enter Host", "Can`t find server!", "Asynchronous socket error 111."}
        << QStringList{} << QStringLiteral("Game Stoped");
    QTest::newRow("empty host") << QString() << QStringList{"Enter Host", "No address specified."}
                                << QStringList{"Disconnect.wav sync"}
                                << QStringLiteral("Game Stopped");
    // A mistyped name the resolver refuses without asking any server (tests
    // send nothing beyond loopback).
    QTest::newRow("unknown host") << QStringLiteral("no such host")
                                  << QStringList{"Enter Host", "Can`t find server!",
                                                 "Asynchronous socket error"}
                                  << QStringList{} << QStringLiteral("Game Stoped");
}

void TestConnect::joinFailures()
{
    QFETCH(QString, host);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, cues);
    QFETCH(QString, panel);

    d->guest.ClientSocket1->Port = closedPort();
    d->boxes.hostToType = host;
    d->guest.Button2->click();
    QVERIFY(QTest::qWaitFor([&] { return d->boxes.shown.size() >= boxes.size(); }));
    const QStringList shown = d->boxes.take();
    QCOMPARE(shown.size(), boxes.size());
    for (qsizetype i = 0; i < boxes.size(); ++i)
        QVERIFY2(shown.at(i).startsWith(boxes.at(i)), qPrintable(shown.at(i)));

    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Join Server"));
    QCOMPARE(caption(d->guest.Panel3), panel);
    QVERIFY(!d->guest.ClientSocket1->Active());
    QVERIFY(!d->guest.game.GameStarted);
    QCOMPARE(d->sound.take(), cues);

    // And the copy can try again, this time with a host that listens.
    d->boxes.hostToType = QStringLiteral("127.0.0.1");
    QVERIFY(d->connect());
}

void TestConnect::portInUse()
{
    d->host.Button1->click();
    QVERIFY(d->host.ServerSocket1->Active());

    WindowOptions options = Duel::options();
    options.port = d->host.ServerSocket1->ListeningPort();
    TForm1 second(options);
    second.Button1->click();
    const QStringList shown = d->boxes.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(QStringLiteral("Windows socket error: ")),
             qPrintable(shown.first()));
    QVERIFY2(shown.first().endsWith(QStringLiteral("(98), on API 'bind'"))
                 || shown.first().endsWith(QStringLiteral("(98), on API 'listen'")),
             qPrintable(shown.first()));
    QVERIFY(!second.ServerSocket1->Active());
    QCOMPARE(second.Button1->text(), QStringLiteral("Close Server"));
    QCOMPARE(caption(second.Panel3), QStringLiteral("Waiting Player"));
}

void TestConnect::guestLeaves_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("Disconnect") << false;
    QTest::newRow("window closed") << true;
}

void TestConnect::guestLeaves()
{
    QFETCH(bool, closeWindow);
    QVERIFY(d->connect());
    pressCell(d->host, QPoint(4, 2));
    QVERIFY(Duel::waitForTurn(d->guest));
    d->sound.take();

    if (closeWindow)
        QVERIFY(d->guest.close());
    else
        d->guest.Button2->click();
    // The guest's steps all ran inside the click, its sound included.
    QCOMPARE(d->sound.take(), QStringList{"Disconnect.wav sync"});
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Join Server"));
    QCOMPARE(status(d->guest), QStringLiteral("No Connection"));
    QCOMPARE(caption(d->guest.Panel3), QStringLiteral("Game Stopped"));
    QVERIFY(!d->guest.ClientSocket1->Active());
    QCOMPARE(d->guest.game.Map, Game().Map);

    QVERIFY(QTest::qWaitFor([&] { return d->host.ServerSocket1->ActiveConnections() == 0; }));
    QCOMPARE(d->sound.take(), QStringList{"Disconnect.wav sync"});
    QCOMPARE(status(d->host), QStringLiteral("No Connection"));
    QCOMPARE(caption(d->host.Panel3), QStringLiteral("Waiting Player"));
    QCOMPARE(d->host.game.Map, Game().Map);
    QVERIFY(!d->host.game.GameStarted);
    // The last game's counters and turn stay as they were.
    QCOMPARE(caption(d->host.YourPanel), QStringLiteral("4"));
    QCOMPARE(caption(d->host.Panel5), QStringLiteral("EnemyTurn"));
    QVERIFY(d->host.ServerSocket1->Active());

    // A new guest can join at once and the host's game starts again.
    if (closeWindow)
        d->guest.show();
    QVERIFY(d->connect());
    QVERIFY(d->host.game.YourTurn);
}

void TestConnect::hostLeaves_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("Close Server") << false;
    QTest::newRow("window closed") << true;
}

void TestConnect::hostLeaves()
{
    QFETCH(bool, closeWindow);
    QVERIFY(d->connect());
    pressCell(d->host, QPoint(4, 2));
    QVERIFY(Duel::waitForTurn(d->guest));
    const Game last = d->host.game;
    d->sound.take();

    if (closeWindow)
        QVERIFY(d->host.close());
    else
        d->host.Button1->click();
    QVERIFY(!d->host.ServerSocket1->Active());
    if (!closeWindow) {
        QVERIFY(!d->host.game.GameStarted);
        QCOMPARE(status(d->host), QStringLiteral("No Connection"));
        QCOMPARE(d->host.Button1->text(), QStringLiteral("Create Server"));
        QCOMPARE(caption(d->host.Panel3), QStringLiteral("Game Stoped"));
        QCOMPARE(d->host.game.Map, last.Map); // the last position stays on screen
    }

    QVERIFY(QTest::qWaitFor([&] { return !d->guest.ClientSocket1->Active(); }));
    QCOMPARE(d->sound.take(), QStringList{"Disconnect.wav sync"}); // the guest's; none on the host
    QCOMPARE(d->guest.Button2->text(), QStringLiteral("Join Server"));
    QCOMPARE(caption(d->guest.Panel3), QStringLiteral("Game Stopped"));
    QCOMPARE(d->guest.game.Map, Game().Map);

    // A press on the host's board is refused now.
    pressCell(d->host, QPoint(5, 1));
    QCOMPARE(d->sound.take(), QStringList{"Error.wav async"});
    // A host that has played is not mistaken for a busy one.
    QVERIFY(!d->boxes.texts().contains(HostBusy));
}

void TestConnect::secondGuestIsTurnedAway()
{
    QVERIFY(d->connect());
    pressCell(d->host, QPoint(4, 2));
    QVERIFY(Duel::waitForTurn(d->guest));
    const Game hostBefore = d->host.game;
    const QString statusBefore = QStringLiteral("Connected to ") + loopbackName();
    QTRY_COMPARE(status(d->host), statusBefore);

    TForm1 intruder(Duel::options());
    intruder.ClientSocket1->Port = d->host.ServerSocket1->ListeningPort();
    d->boxes.take();
    intruder.Button2->click();
    // The intruder's connection ends; it saw it open for a moment, and is
    // told why it is not in a game.
    QVERIFY(QTest::qWaitFor([&] {
        return !intruder.ClientSocket1->Active()
               && intruder.Button2->text() == QStringLiteral("Join Server");
    }));
    QTRY_COMPARE(d->boxes.texts(), (QStringList{"Enter Host", HostBusy}));
    QCOMPARE(d->boxes.shown.last().owner, &intruder);
    QCOMPARE(caption(intruder.Panel3), QStringLiteral("Game Stopped"));
    QCOMPARE(status(intruder), QStringLiteral("No Connection"));
    QTest::qWait(100);
    QCOMPARE(d->host.ServerSocket1->ActiveConnections(), 1);
    QCOMPARE(d->host.game.Map, hostBefore.Map);
    QCOMPARE(status(d->host), statusBefore);

    // The game goes on with the first guest.
    const auto cell = legalMove(d->guest.game);
    QVERIFY(cell);
    pressCell(d->guest, *cell);
    QVERIFY(Duel::waitForTurn(d->host));
    QVERIFY(mirrored(d->host.game, d->guest.game));
    QVERIFY(!intruder.game.GameStarted);
}

QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
