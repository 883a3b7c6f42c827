// A host with a game in progress against hostile peers, at scale: a thousand
// connections at once, ten megabytes of noise, ten thousand boards in one
// burst, a whole game sent one byte at a time, and a hundred resets in the
// middle of a message. The host turns away whom it must, ends floods, stays
// alive and bounded, plays every well-formed message of a game once and in
// order, and its window always tells its state.

#include "soak.h"

#include "play/reconnection.h"

#include <QDir>
#include <QHostInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>

#include <cerrno>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

using namespace zentavo;
using namespace zentavo::test;
using namespace zentavo::soak;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true; // freed memory waits in quarantine: RSS says little
#else
constexpr bool Sanitized = false;
#endif

// The bytes are fixed; only their timing varies from run to run.
constexpr quint32 Seed = 20260112;

// Bytes waiting in a socket's system queue: FIONREAD to read, SIOCOUTQNSD
// not yet sent. (Bytes sent and not yet acknowledged, SIOCOUTQ, would be no
// use: an acknowledgement wakes no event loop.)
int queued(qintptr descriptor, unsigned long request)
{
    int bytes = 0;
    return ::ioctl(static_cast<int>(descriptor), request, &bytes) == 0 ? bytes : -1;
}

// The status bar once a guest on the loopback address has been named (a
// moment after it connected: names are looked up in the background).
QString connectedToLoopback()
{
    static const QString text = QStringLiteral("Connected to ")
                                + QHostInfo::fromName(QStringLiteral("127.0.0.1")).hostName();
    return text;
}

const QString FloodBox = QStringLiteral(
    "The other side sent more messages than a game allows. The connection was closed.");

// Raises the soft limit on open descriptors to the hard one; returns it.
rlim_t raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

QByteArray randomBytes(QRandomGenerator &rng, qsizetype size)
{
    std::vector<quint32> words(static_cast<std::size_t>(size + 3) / 4);
    rng.fillRange(words.data(), static_cast<qsizetype>(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), size);
}

// What the host holds and shows, to tell that nothing changed.
struct Face {
    Game::Board map;
    std::int32_t yours, enemy;
    bool yourTurn, started;
    QString counters, turn, panel, status;
    int connections;
    friend bool operator==(const Face &, const Face &) = default;
};

Face faceOf(const TForm1 &w)
{
    return {w.game.Map,         w.game.YourBlocks,
            w.game.EnemyBlocks, w.game.YourTurn,
            w.game.GameStarted, caption(w.YourPanel) + u':' + caption(w.EnemyPanel),
            caption(w.Panel5),  caption(w.Panel3),
            status(w),          w.ServerSocket1->ActiveConnections()};
}

// A guest without a window: a plain socket that plays by the rules when
// asked to, and does whatever else it is told.
class RawGuest {
public:
    explicit RawGuest(quint16 port)
    {
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket.connectToHost(QHostAddress::LocalHost, port);
        game.SetupGame(Role::Guest);
    }

    // Reads the host's next move or skip and takes its board.
    bool receive()
    {
        if (!waitUntil([&] { return socket.bytesAvailable() >= qint64(BoardMessageLength); }))
            return false;
        const QByteArray text = socket.read(qint64(BoardMessageLength));
        DecodeBoard(game, text.toStdString());
        game.YourTurn = true;
        return true;
    }

    // Its reply by the rules: the first legal move, or a skip without one.
    QByteArray reply()
    {
        game.YourTurn = false;
        const auto cell = legalMove(game);
        if (!cell)
            return QByteArray::fromStdString(SkipMessage(game));
        game.TryMove(cell->x(), cell->y());
        return QByteArray::fromStdString(MoveMessage(game, cell->x(), cell->y()));
    }

    bool send(const QByteArray &bytes)
    {
        socket.write(bytes);
        return socket.flush() || socket.bytesToWrite() == 0;
    }

    // Everything sent has been taken by `host`: nothing waits in this
    // socket, in the system's queues on either side or unread in the host's
    // connection. Over loopback a sent byte is in the receiver's queue by the
    // time the send returns.
    [[nodiscard]] bool takenBy(const TSocketConnection &host) const
    {
        return socket.bytesToWrite() == 0 && queued(socket.socketDescriptor(), SIOCOUTQNSD) == 0
               && queued(host.Descriptor(), FIONREAD) == 0 && host.BytesAvailable() == 0;
    }

    // Ends the connection with a reset rather than in order.
    void reset()
    {
        const linger abortive{1, 0};
        ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                     sizeof abortive);
        socket.abort();
    }

    QTcpSocket socket;
    Game game; // its own side of the board
};

// Passes every cue on to the duel's recorder, and tells `heard` first.
class SoundTap final : public SoundDevice {
public:
    SoundTap(SoundDevice &recorder, std::function<void(const QString &)> heard)
        : m_recorder(recorder)
        , m_heard(std::move(heard))
    {
        SetSoundDevice(this);
    }
    ~SoundTap() override { SetSoundDevice(&m_recorder); }
    SoundTap(const SoundTap &) = delete;
    SoundTap &operator=(const SoundTap &) = delete;

    void play(const QString &fileName, SoundMode mode) override
    {
        m_heard(fileName);
        m_recorder.play(fileName, mode);
    }

private:
    SoundDevice &m_recorder;
    std::function<void(const QString &)> m_heard;
};

} // namespace

class TestHostilePeer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { dropSizeHintWarnings(); }
    void init();
    void cleanup();

    void thousandConnectionsAtOnce();
    void tenMegabytesOfNoise();
    void tenThousandBoardsAreAFlood();
    void wholeGameInSingleBytes();
    void resetsMidMessage();

private:
    TForm1 &host() { return d->host; }
    TSocketConnection *hostConnection() { return host().ServerSocket1->Connections(0); }
    // The real guest leaves and a raw one takes its place in a new game.
    std::unique_ptr<RawGuest> replaceGuest();
    std::unique_ptr<RawGuest> joinRaw();

    std::unique_ptr<Duel> d;
};

// Fails the test function when the host's window contradicts its state.
#define VERIFY_HOST_TELLS_ITS_STATE()                                                              \
    do {                                                                                           \
        const QString problem = disagreement(host());                                              \
        QVERIFY2(problem.isEmpty(), qPrintable(problem + u'\n' + portrait(host()).join(u'\n')));   \
    } while (false)

void TestHostilePeer::init()
{
    d = std::make_unique<Duel>();
    QVERIFY(d->connect());
    // A game in progress: host, guest and host have moved; the guest is to move.
    for (TForm1 *mover : {&d->host, &d->guest, &d->host}) {
        TForm1 &other = mover == &d->host ? d->guest : d->host;
        pressCell(*mover, *legalMove(mover->game));
        QVERIFY(waitUntil([&] { return other.game.YourTurn; }));
    }
    QVERIFY(mirrored(d->host.game, d->guest.game));
    QVERIFY(waitUntil([&] { return status(host()) == connectedToLoopback(); }));
    d->sound.take();
    d->boxes.take();
}

void TestHostilePeer::cleanup()
{
    d.reset();
}

std::unique_ptr<RawGuest> TestHostilePeer::joinRaw()
{
    auto raw = std::make_unique<RawGuest>(host().ServerSocket1->ListeningPort());
    if (!waitUntil([&] {
            return raw->socket.state() == QAbstractSocket::ConnectedState
                   && host().ServerSocket1->ActiveConnections() == 1 && host().game.GameStarted
                   && status(host()) == connectedToLoopback();
        }))
        return nullptr;
    d->sound.take();
    d->boxes.take();
    return raw;
}

std::unique_ptr<RawGuest> TestHostilePeer::replaceGuest()
{
    d->guest.Button2->click(); // Disconnect
    if (!waitUntil([&] { return host().ServerSocket1->ActiveConnections() == 0; }))
        return nullptr;
    return joinRaw();
}

// (a) A thousand connections at once, while a game runs: every one is turned
// away without a word, the host keeps its one guest and its game, and that
// guest plays on.
void TestHostilePeer::thousandConnectionsAtOnce()
{
    constexpr int Attempts = 1000;
    const rlim_t limit = raiseDescriptorLimit();
    // Each attempt holds one descriptor here and, for a moment, one on the
    // host's side; more than the limit allows go in batches.
    const auto room = static_cast<qsizetype>(limit) - openDescriptors() - 64;
    const int batch = int(std::clamp<qsizetype>(room / 2, 1, Attempts));
    qInfo().noquote() << QStringLiteral("descriptor limit %1, batches of %2").arg(limit).arg(batch);

    const Face before = faceOf(host());
    const quint16 port = host().ServerSocket1->ListeningPort();
    int connected = 0;
    int turnedAway = 0;
    qint64 received = 0;
    int mostConnections = 0;
    for (int started = 0; started < Attempts; started += batch) {
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        const int count = std::min(batch, Attempts - started);
        for (int i = 0; i < count; ++i) {
            auto &peer = *peers.emplace_back(std::make_unique<QTcpSocket>());
            connect(&peer, &QTcpSocket::connected, this, [&] { ++connected; });
            connect(&peer, &QTcpSocket::readyRead, this,
                    [&] { received += peer.readAll().size(); });
            connect(&peer, &QTcpSocket::disconnected, this,
                    [&] { turnedAway += peer.error() == QAbstractSocket::RemoteHostClosedError; });
        }
        for (auto &peer : peers)
            peer->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY2(waitUntil(
                     [&] {
                         mostConnections = std::max(mostConnections,
                                                    host().ServerSocket1->ActiveConnections());
                         return turnedAway == started + count || mostConnections > 1;
                     },
                     60'000),
                 qPrintable(
                     QStringLiteral("%1 of %2 turned away").arg(turnedAway).arg(started + count)));
    }
    QCOMPARE(connected, Attempts);
    QCOMPARE(turnedAway, Attempts);
    QCOMPARE(received, qint64(0));
    QCOMPARE(mostConnections, 1);
    QVERIFY(faceOf(host()) == before);
    QVERIFY(d->boxes.shown.isEmpty());
    QVERIFY(d->sound.cues.isEmpty()); // not even a "Connection.wav"
    VERIFY_HOST_TELLS_ITS_STATE();

    // The guest in the game still plays.
    pressCell(d->guest, *legalMove(d->guest.game));
    QVERIFY(waitUntil([&] { return host().game.YourTurn; }));
    QVERIFY(mirrored(host().game, d->guest.game));
    QCOMPARE(d->sound.take(), (QStringList{"Click.wav async", "Click.wav sync"}));
    VERIFY_HOST_TELLS_ITS_STATE();
}

// (b) Ten megabytes of random bytes from the guest's place: far more than a
// game ever sends, so the host ends the connection with one box (after at
// most one error box for a first piece too small to tell), runs its
// disconnect steps and takes the next guest.
//
// The bound: unread bytes wait in the host's connection up to its read buffer
// (TSocketConnection::ReadBufferSize, 64 KiB, checked at every look and every
// box), and a read copies at most the buffer once more; beyond that TCP flow
// control holds the sender back, and a closing connection reads and drops at
// most a megabyte more. The process, which also holds the sender's queue (up
// to 1 MiB here), may grow by 8 MiB of resident memory at most, peak included
// (not under the sanitizers, whose quarantine keeps freed memory: there only
// the read buffer is checked).
void TestHostilePeer::tenMegabytesOfNoise()
{
    constexpr qint64 Flood = 10 << 20;
    constexpr qint64 Chunk = 64 << 10;
    constexpr qint64 Queued = 1 << 20;
    constexpr qint64 ResidentGrowthKb = 8 << 10;

    const auto raw = replaceGuest();
    QVERIFY(raw);
    const QPointer<TSocketConnection> connection = hostConnection();
    qint64 mostUnread = 0;
    auto sample = [&] {
        if (connection)
            mostUnread = std::max(mostUnread, connection->BytesAvailable());
    };
    d->boxes.hook = [&](OpenBox &) {
        sample();
        return false;
    };

    const qint64 residentBefore = statusKb("VmRSS");
    const qint64 peakBefore = statusKb("VmHWM");
    QRandomGenerator rng(Seed);
    qint64 sent = 0;
    auto topUp = [&] {
        while (sent < Flood && raw->socket.state() == QAbstractSocket::ConnectedState
               && raw->socket.bytesToWrite() < Queued) {
            const QByteArray chunk = randomBytes(rng, std::min(Chunk, Flood - sent));
            raw->socket.write(chunk);
            sent += chunk.size();
        }
    };
    const auto feeding = connect(&raw->socket, &QTcpSocket::bytesWritten, this, topUp);
    const auto stopFeeding = qScopeGuard([&] { disconnect(feeding); });
    topUp();
    QVERIFY(waitUntil(
        [&] {
            sample();
            return host().ServerSocket1->ActiveConnections() == 0 && !d->boxes.shown.isEmpty()
                   && raw->socket.state() == QAbstractSocket::UnconnectedState;
        },
        60'000));
    const qint64 residentAfter = statusKb("VmRSS");
    const qint64 peakAfter = statusKb("VmHWM");

    const QStringList boxes = d->boxes.take();
    qInfo().noquote() << QStringLiteral("%1 bytes sent, %2 boxes; at most %3 bytes unread; "
                                        "VmRSS %4 -> %5 kB, VmHWM %6 -> %7 kB")
                             .arg(sent)
                             .arg(boxes.size())
                             .arg(mostUnread)
                             .arg(residentBefore)
                             .arg(residentAfter)
                             .arg(peakBefore)
                             .arg(peakAfter);
    QVERIFY2(boxes.size() <= 2 && boxes.constLast() == FloodBox, qPrintable(boxes.join(u'\n')));
    const QRegularExpression conversion(QStringLiteral(R"(^'.?' is not a valid integer value\.$)"),
                                        QRegularExpression::DotMatchesEverythingOption);
    if (boxes.size() == 2)
        QVERIFY2(conversion.match(boxes.constFirst()).hasMatch(), qPrintable(boxes.constFirst()));
    QCOMPARE(d->sound.take(), QStringList{"Disconnect.wav sync"});
    QVERIFY2(mostUnread <= TSocketConnection::ReadBufferSize,
             qPrintable(QString::number(mostUnread)));
    if (!Sanitized) {
        QVERIFY2(
            residentAfter - residentBefore <= ResidentGrowthKb,
            qPrintable(QStringLiteral("VmRSS grew by %1 kB").arg(residentAfter - residentBefore)));
        QVERIFY2(peakAfter - peakBefore <= ResidentGrowthKb,
                 qPrintable(QStringLiteral("VmHWM grew by %1 kB").arg(peakAfter - peakBefore)));
    }
    QCOMPARE(caption(host().Panel3), QStringLiteral("Waiting Player"));
    QCOMPARE(host().game.Map, Game().Map);
    VERIFY_HOST_TELLS_ITS_STATE();

    // The next guest plays.
    const auto next = joinRaw();
    QVERIFY(next);
    pressCell(host(), QPoint(4, 2));
    QVERIFY(next->receive());
    QVERIFY(mirrored(host().game, next->game));
    VERIFY_HOST_TELLS_ITS_STATE();
}

// (c) Ten thousand well-formed boards in one burst: no game sends that, so
// the host ends the connection with one box. What it played before it could
// tell (at most a few boards) was played once each, in the order sent.
void TestHostilePeer::tenThousandBoardsAreAFlood()
{
    constexpr int Boards = 10'000;

    const auto raw = replaceGuest();
    QVERIFY(raw);
    pressCell(host(), QPoint(4, 2));
    QVERIFY(raw->receive());
    d->sound.take();

    QRandomGenerator rng(Seed + 1);
    std::vector<Game> expected(Boards); // each board as the host should hold it
    QByteArray burst;
    for (int i = 0; i < Boards; ++i) {
        QByteArray text(qsizetype(BoardFieldLength), '0');
        for (char &c : text)
            c = "012"[rng.bounded(3)];
        text[0] = '0'; // some of each: no board ends the game
        text[1] = '1';
        text[2] = '2';
        text += QByteArray::number(rng.bounded(BoardSize))
                + QByteArray::number(rng.bounded(BoardSize));
        DecodeBoard(expected[std::size_t(i)], text.toStdString());
        burst += text;
    }

    int played = 0;
    int firstWrong = -1;
    const SoundTap tap(d->sound, [&](const QString &file) {
        if (file != QStringLiteral("Click.wav"))
            return;
        const Game &board = expected[std::size_t(std::min(played, Boards - 1))];
        if (firstWrong < 0
            && (host().game.Map != board.Map || host().game.YourBlocks != board.YourBlocks))
            firstWrong = played;
        ++played;
    });
    QVERIFY(raw->send(burst));
    QVERIFY(waitUntil([&] {
        return host().ServerSocket1->ActiveConnections() == 0 && !d->boxes.shown.isEmpty();
    }));

    QCOMPARE(firstWrong, -1);
    QVERIFY2(played < 16, qPrintable(QString::number(played)));
    QCOMPARE(d->boxes.take(), QStringList{FloodBox});
    QCOMPARE(d->sound.take().count(QStringLiteral("Disconnect.wav sync")), 1);
    QCOMPARE(caption(host().Panel3), QStringLiteral("Waiting Player"));
    QCOMPARE(status(host()), QStringLiteral("No Connection"));
    VERIFY_HOST_TELLS_ITS_STATE();
}

// (d) A raw guest plays a whole game, a "New" first, every message written
// one byte at a time: the host takes each byte as it comes, plays nothing of
// a message before its last byte and each message exactly once.
void TestHostilePeer::wholeGameInSingleBytes()
{
    const auto raw = replaceGuest();
    QVERIFY(raw);
    const QPointer<TSocketConnection> connection = hostConnection();
    int bytes = 0;
    // Writes `message` a byte at a time, each but the last taken by the host
    // before the next; nothing may change before the last.
    auto trickle = [&](const QByteArray &message) {
        const Face before = faceOf(host());
        for (qsizetype i = 0; i < message.size(); ++i) {
            QVERIFY(raw->send(message.mid(i, 1)));
            ++bytes;
            if (i + 1 == message.size())
                break;
            QVERIFY2(waitUntil([&] { return connection && raw->takenBy(*connection); }),
                     qPrintable(
                         QStringLiteral("byte %1 of %2 not taken").arg(i + 1).arg(message.size())));
            QVERIFY2(faceOf(host()) == before,
                     qPrintable(QStringLiteral("played at byte %1").arg(i + 1)));
            QVERIFY(d->sound.cues.isEmpty() && d->boxes.shown.isEmpty());
        }
    };

    trickle("New");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return !d->boxes.shown.isEmpty(); }));
    QCOMPARE(d->boxes.take(), QStringList{"Enemy start new game!"});
    QVERIFY(d->sound.take().isEmpty());
    QVERIFY(host().game.GameStarted && host().game.YourTurn);

    QRandomGenerator dice(Seed + 2);
    int messages = 1;
    int skipsInARow = 0;
    while (host().game.GameStarted && skipsInARow < 4) {
        const QList<QPoint> cells = legalCells(host().game);
        if (cells.isEmpty())
            host().Button4->click();
        else
            pressCell(host(), cells.at(dice.bounded(int(cells.size()))));
        skipsInARow = cells.isEmpty() ? skipsInARow + 1 : 0;
        QVERIFY(raw->receive());
        QVERIFY(mirrored(host().game, raw->game));
        d->sound.take();
        if (!host().game.GameStarted)
            break; // the host's move ended it

        const QByteArray reply = raw->reply();
        const bool skipped = reply.endsWith("SS");
        skipsInARow = skipped ? skipsInARow + 1 : 0;
        trickle(reply);
        if (QTest::currentTestFailed())
            return;
        ++messages;
        QVERIFY(waitUntil([&] { return host().game.YourTurn; }));
        QVERIFY(mirrored(host().game, raw->game));
        const QStringList cues = d->sound.take();
        QCOMPARE(cues.value(0), QStringLiteral("Click.wav sync"));
        const bool silentEnd = host().game.GameStarted || host().game.GameResult() == Outcome::Draw;
        QCOMPARE(cues.size(), qsizetype(silentEnd ? 1 : 2));
        QCOMPARE(d->boxes.take(), skipped ? QStringList{"Enemy Skiped This Turn!"} : QStringList{});
        VERIFY_HOST_TELLS_ITS_STATE();
    }
    qInfo().noquote() << QStringLiteral("%1 messages in %2 single bytes").arg(messages).arg(bytes);
    QVERIFY(mirrored(host().game, raw->game));
    VERIFY_HOST_TELLS_ITS_STATE();
}

// (e) A hundred guests each play a turn, then reset their connection in the
// middle of the next message: each time the host waits for the guest to come
// back (a moment here), then reports the reset in an error box, runs its
// disconnect steps and waits for the next player; the piece of a message is
// gone with its connection. A real guest joins and plays afterwards.
void TestHostilePeer::resetsMidMessage()
{
    constexpr int Rounds = 100;
    const Reconnection::Timings timings = Reconnection::CurrentTimings();
    Reconnection::SetTimings({.retryEvery = timings.retryEvery,
                              .giveUpAfter = std::chrono::milliseconds(20),
                              .resendWindow = timings.resendWindow});
    const auto restore = qScopeGuard([timings] { Reconnection::SetTimings(timings); });
    const QString resetBox = QStringLiteral("Asynchronous socket error %1.").arg(ECONNRESET);

    d->guest.Button2->click(); // Disconnect
    QVERIFY(waitUntil([&] { return host().ServerSocket1->ActiveConnections() == 0; }));
    QRandomGenerator rng(Seed + 3);
    // Where the host stood when each box came up.
    int connectionsAtBox = -1;
    qsizetype cuesAtBox = -1;
    d->boxes.hook = [&](OpenBox &) {
        connectionsAtBox = host().ServerSocket1->ActiveConnections();
        cuesAtBox = d->sound.cues.size();
        return false;
    };

    for (int round = 0; round < Rounds; ++round) {
        const QString where = QStringLiteral("round %1").arg(round);
        const auto raw = joinRaw();
        QVERIFY2(raw, qPrintable(where));
        const QPointer<TSocketConnection> connection = hostConnection();
        // One whole turn: the framer starts clean on every connection.
        pressCell(host(), QPoint(4, 2));
        QVERIFY(raw->receive());
        QVERIFY(raw->send(raw->reply()));
        QVERIFY2(waitUntil([&] { return host().game.YourTurn; }), qPrintable(where));
        QVERIFY2(mirrored(host().game, raw->game), qPrintable(where));
        pressCell(host(), *legalMove(host().game));
        QVERIFY(raw->receive());
        d->sound.take();

        // Part of the reply, taken by the host or still on its way, then a reset.
        const QByteArray reply = raw->reply();
        const auto cut = rng.bounded(1, int(BoardMessageLength));
        QVERIFY(raw->send(reply.left(cut)));
        if (rng.bounded(2))
            QVERIFY2(waitUntil([&] { return connection && raw->takenBy(*connection); }),
                     qPrintable(where));
        const Face before = faceOf(host());
        QVERIFY2(!before.yourTurn, qPrintable(where));
        raw->reset();
        QVERIFY2(waitUntil([&] {
                     return host().ServerSocket1->ActiveConnections() == 0
                            && !d->boxes.shown.isEmpty() && !host().game.GameStarted;
                 }),
                 qPrintable(where));

        QCOMPARE(d->boxes.take(), QStringList{resetBox});
        QCOMPARE(connectionsAtBox, 0); // the box when the wait ends, then the steps
        QCOMPARE(cuesAtBox, qsizetype(0));
        QCOMPARE(d->sound.take(), QStringList{"Disconnect.wav sync"});
        QCOMPARE(caption(host().Panel3), QStringLiteral("Waiting Player"));
        QCOMPARE(status(host()), QStringLiteral("No Connection"));
        QVERIFY(!host().game.GameStarted);
        QVERIFY(!host().game.YourTurn);
        QCOMPARE(host().game.Map, Game().Map);
        QCOMPARE(caption(host().Panel5), before.turn);
        VERIFY_HOST_TELLS_ITS_STATE();
    }

    // A real guest joins and a turn goes each way.
    QVERIFY(d->connect());
    QCOMPARE(d->boxes.take(), QStringList{"Enter Host"});
    for (TForm1 *mover : {&d->host, &d->guest}) {
        TForm1 &other = mover == &d->host ? d->guest : d->host;
        pressCell(*mover, *legalMove(mover->game));
        QVERIFY(waitUntil([&] { return other.game.YourTurn; }));
        QVERIFY(mirrored(d->host.game, d->guest.game));
    }
    QVERIFY(d->boxes.take().isEmpty());
    VERIFY_HOST_TELLS_ITS_STATE();
}

QTEST_MAIN(TestHostilePeer)
#include "tst_hostile_peer.moc"
