// A peer that floods, played by a raw socket against a real copy whose
// synchronous clicks take their time, as a real sound device's do. A burst far
// beyond what a game sends ends the connection with one box; a slower stream
// of boxes leaves the player a way out after each one; and between two of the
// peer's messages the window goes back to its event loop.

#include "duel.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

using namespace zentavo;
using namespace zentavo::test;

namespace {

const QString FloodBox = QStringLiteral(
    "The other side sent more messages than a game allows. The connection was closed.");

// Records the cues, and lets a synchronous one hold the caller for 25 ms.
class SlowSound final : public SoundDevice {
public:
    SlowSound() { SetSoundDevice(this); }
    ~SlowSound() override { SetSoundDevice(nullptr); }
    SlowSound(const SlowSound &) = delete;
    SlowSound &operator=(const SlowSound &) = delete;

    void play(const QString &fileName, SoundMode mode) override
    {
        cues << Cue{fileName, mode};
        if (onPlay)
            onPlay(fileName);
        if (mode == SoundMode::Synchronous)
            QThread::msleep(25);
    }

    QList<Cue> cues;
    std::function<void(const QString &)> onPlay;
};

// A board the guest might send: the start with the guest's move on (2, 3).
QByteArray aGuestMove()
{
    Game guest;
    guest.SetupGame(Role::Guest);
    guest.TryMove(2, 3);
    return QByteArray::fromStdString(MoveMessage(guest, 2, 3));
}

// A click on a button as a person makes it: through the window, where a
// modal box keeps it from the window it blocks.
void clickAsAPerson(QPushButton *button)
{
    QWidget *window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(window, button->rect().center()));
}

} // namespace

class TestFlood : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void burstEndsTheConnection_data();
    void burstEndsTheConnection();
    void wayOutAfterEachBox_data();
    void wayOutAfterEachBox();
    void eventLoopRunsBetweenMessages();

private:
    // The host copy with a raw guest in a game, the host's opening move made.
    bool hostWithRawGuest();
    // The guest copy joined to a raw host.
    bool guestWithRawHost();

    std::unique_ptr<Duel> d;
    std::unique_ptr<SlowSound> m_sound;
    std::unique_ptr<QTcpSocket> m_raw;
    std::unique_ptr<QTcpServer> m_rawHost;
};

void TestFlood::init()
{
    d = std::make_unique<Duel>();
    m_sound = std::make_unique<SlowSound>();
}

void TestFlood::cleanup()
{
    m_raw.reset();
    m_rawHost.reset();
    m_sound.reset();
    d.reset();
}

bool TestFlood::hostWithRawGuest()
{
    d->host.Button1->click();
    m_raw = std::make_unique<QTcpSocket>();
    m_raw->connectToHost(QHostAddress::LocalHost, d->host.ServerSocket1->ListeningPort());
    if (!m_raw->waitForConnected(5000)
        || !QTest::qWaitFor([&] { return d->host.game.GameStarted; }))
        return false;
    pressCell(d->host, QPoint(4, 2));
    m_sound->cues.clear();
    d->boxes.take();
    return true;
}

bool TestFlood::guestWithRawHost()
{
    m_rawHost = std::make_unique<QTcpServer>();
    if (!m_rawHost->listen(QHostAddress::LocalHost, 0))
        return false;
    d->guest.ClientSocket1->Port = m_rawHost->serverPort();
    d->guest.Button2->click();
    if (!m_rawHost->waitForNewConnection(5000))
        return false;
    m_raw.reset(m_rawHost->nextPendingConnection());
    m_raw->setParent(nullptr);
    if (!QTest::qWaitFor([&] { return d->guest.game.GameStarted; }))
        return false;
    m_sound->cues.clear();
    d->boxes.take();
    return true;
}

void TestFlood::burstEndsTheConnection_data()
{
    QTest::addColumn<QByteArray>("burst");

    QByteArray boards;
    for (int i = 0; i < 3000; ++i)
        boards += aGuestMove();
    QByteArray noise(1 << 20, Qt::Uninitialized);
    QRandomGenerator rng(20261215);
    for (char &c : noise)
        c = static_cast<char>(rng.bounded(256));

    QTest::newRow("3,000 boards") << boards;
    QTest::newRow("1,000 New") << QByteArray("New").repeated(1000);
    QTest::newRow("17 New") << QByteArray("New").repeated(17);
    QTest::newRow("a megabyte of noise") << noise;
}

// More than a real peer can ever have waiting: the connection is closed, the
// host's disconnect steps run, one box says why, and nothing of the burst is
// shown; the host takes the next guest.
void TestFlood::burstEndsTheConnection()
{
    QFETCH(QByteArray, burst);
    QVERIFY(hostWithRawGuest());
    const Game before = d->host.game;

    m_raw->write(burst);
    QVERIFY(
        QTest::qWaitFor([&] { return d->host.ServerSocket1->ActiveConnections() == 0; }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return !d->boxes.shown.isEmpty(); }));
    QCOMPARE(d->boxes.texts(), QStringList{FloodBox});
    QCOMPARE(d->host.game.Map, Game().Map);
    QCOMPARE(caption(d->host.Panel3), QStringLiteral("Waiting Player"));
    QCOMPARE(status(d->host), QStringLiteral("No Connection"));
    QCOMPARE(caption(d->host.YourPanel), QString::number(before.YourBlocks));
    QCOMPARE(m_sound->cues.size(), 1);
    QCOMPARE(toString(m_sound->cues.first()), QStringLiteral("Disconnect.wav sync"));
    QVERIFY(QTest::qWaitFor([&] { return m_raw->state() == QAbstractSocket::UnconnectedState; }));

    d->boxes.take();
    QVERIFY(d->connect());
    pressCell(d->host, QPoint(4, 2));
    QVERIFY(Duel::waitForTurn(d->guest));
    QVERIFY(mirrored(d->host.game, d->guest.game));
}

void TestFlood::wayOutAfterEachBox_data()
{
    QTest::addColumn<bool>("victimHosts");
    QTest::addColumn<QString>("wayOut");
    QTest::newRow("Close Server") << true << QStringLiteral("Button1");
    QTest::newRow("Disconnect") << false << QStringLiteral("Button2");
    QTest::newRow("Quit") << true << QStringLiteral("Button3");
    QTest::newRow("the window's close") << false << QString();
}

// The peer sends "New" five times a second, which a game never does but
// which stays below a flood. After the player closes the second notice and
// decides to leave a little later (when further "New" are already waiting),
// the way out takes effect before any other box, and everything still waiting
// is dropped.
void TestFlood::wayOutAfterEachBox()
{
    QFETCH(bool, victimHosts);
    QFETCH(QString, wayOut);
    QVERIFY(victimHosts ? hostWithRawGuest() : guestWithRawHost());
    TForm1 &victim = victimHosts ? d->host : d->guest;
    victim.show();
    QVERIFY(QTest::qWaitForWindowExposed(&victim));

    QTimer stream;
    connect(&stream, &QTimer::timeout, this, [&] {
        if (m_raw->state() == QAbstractSocket::ConnectedState)
            m_raw->write("New");
    });
    stream.start(200);

    int notices = 0;
    d->boxes.hook = [&](OpenBox &box) {
        if (box.text() != QStringLiteral("Enemy start new game!"))
            return false;
        if (++notices != 2)
            return false;
        // The player reads for a moment, presses OK, and 400 ms later leaves.
        QTimer::singleShot(300, &victim, [&] {
            OpenBox::current()->accept();
            QTimer::singleShot(400, &victim, [&] {
                if (wayOut.isEmpty())
                    victim.close();
                else
                    clickAsAPerson(victim.findChild<QPushButton *>(wayOut));
            });
        });
        return true;
    };
    const auto left = [&] {
        return victimHosts ? !victim.ServerSocket1->Active() : !victim.ClientSocket1->Active();
    };
    QVERIFY(QTest::qWaitFor(left, 15000));
    QTest::qWait(1500); // more "New" arrive, and nothing more shows
    stream.stop();

    QCOMPARE(notices, 2);
    QCOMPARE(d->boxes.texts(), QStringList(2, QStringLiteral("Enemy start new game!")));
    QVERIFY(QTest::qWaitFor([&] { return m_raw->state() == QAbstractSocket::UnconnectedState; }));
}

// Twelve boards in one write (fewer than a flood): each is played in a flow
// of its own, its click taking 25 ms, and between two of them the event loop
// runs: timers fire and the window can repaint and take input.
void TestFlood::eventLoopRunsBetweenMessages()
{
    QVERIFY(hostWithRawGuest());
    int turns = 0;
    QTimer loop;
    connect(&loop, &QTimer::timeout, this, [&] { ++turns; });
    loop.start(0);
    QList<int> turnAtClick;
    m_sound->onPlay = [&](const QString &file) {
        if (file == QStringLiteral("Click.wav"))
            turnAtClick << turns;
    };

    m_raw->write(aGuestMove().repeated(12));
    QVERIFY(QTest::qWaitFor([&] { return turnAtClick.size() == 12; }));
    for (qsizetype i = 1; i < turnAtClick.size(); ++i)
        QVERIFY2(turnAtClick[i] > turnAtClick[i - 1], qPrintable(QString::number(i)));
    QVERIFY(d->boxes.shown.isEmpty());
    QCOMPARE(d->host.ServerSocket1->ActiveConnections(), 1);
}

QTEST_MAIN(TestFlood)
#include "tst_flood.moc"
