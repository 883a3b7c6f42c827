#include "net/sockets.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include <sys/socket.h>

using namespace Qt::StringLiterals;
using namespace zentavo;

namespace {

QString nameOf(SocketErrorEvent event)
{
    switch (event) {
    case SocketErrorEvent::General:
        return u"General"_s;
    case SocketErrorEvent::Send:
        return u"Send"_s;
    case SocketErrorEvent::Receive:
        return u"Receive"_s;
    case SocketErrorEvent::Connect:
        return u"Connect"_s;
    case SocketErrorEvent::Disconnect:
        return u"Disconnect"_s;
    case SocketErrorEvent::Accept:
        return u"Accept"_s;
    }
    return {};
}

// The text of the SocketError `action` throws; empty when it throws none.
template <typename Action>
QString errorOf(Action &&action)
{
    try {
        action();
    } catch (const SocketError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Ends a connection with a reset instead of an orderly close.
void resetConnection(QTcpSocket &socket)
{
    const linger abortive{1, 0};
    ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                 sizeof abortive);
    socket.abort();
}

} // namespace

// Every test gets a server and a client whose events, and the errors they
// report unhandled, are written one line each into one log, in the order they
// happen:
//   "client connect active", "server read 0 New", "unhandled Asynchronous socket error 111" ...
// A client line tells whether the client was Active during the event; a
// server line tells how many connections its list held (and, for a read,
// the index of the connection that read).
class TestSockets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void connectionMadeOnBothSides_data();
    void connectionMadeOnBothSides();
    void remoteHostNamesThePeer_data();
    void remoteHostNamesThePeer();
    void textTravelsBothWays();
    void messageInPiecesIsPeekedAndSkipped();
    void clientDeactivationDisconnectsInsideTheCall();
    void serverDeactivationClosesConnectionsQuietly();
    void connectionsKeepAcceptOrder();
    void connectionLimitRefusesQuietly();
    void failedAttemptIsAnErrorEvent_data();
    void failedAttemptIsAnErrorEvent();
    void attemptFailingAtOnceThrows_data();
    void attemptFailingAtOnceThrows();
    void abandonedAttemptsStaySilent();
    void portInUseFailsToListen();
    void resetOnGuestIsAnErrorThenDisconnect();
    void resetOnHostIsAnErrorThenDisconnect();
    void heldEventsWaitForRelease();
    void heldConnectionStaysListed();
    void releaseOffersUnreadBytesAgain();
    void closingDuringReplayEndsIt();
    void sendOnEndedConnectionFails_data();
    void sendOnEndedConnectionFails();
    void readEventsNeverNest();
    void handlerErrorIsReportedAndDeliveryGoesOn();
    void floodStaysWithinReadBuffer();

private:
    void record(TClientSocket &client, const QString &name);
    void record(TServerSocket &server, const QString &name);
    void note(const QString &line) { m_log << line; }
    // The log lines of `sources` ("client", "unhandled", ...), without the source
    // when there is only one.
    [[nodiscard]] QStringList of(const QStringList &sources) const;
    [[nodiscard]] QStringList of(const QString &source) const { return of(QStringList{source}); }
    // Starts the server on a port of the system's choice and connects the
    // client to it through `host`; true once both have run their connect event.
    [[nodiscard]] bool join(const QString &host = u"127.0.0.1"_s);

    std::unique_ptr<TServerSocket> m_server;
    std::unique_ptr<TClientSocket> m_client;
    QStringList m_log;
    bool m_clearErrors = false; // whether error handlers set the code to 0
};

void TestSockets::init()
{
    m_log.clear();
    m_clearErrors = false;
    m_server = std::make_unique<TServerSocket>();
    m_client = std::make_unique<TClientSocket>();
    record(*m_server, u"server"_s);
    record(*m_client, u"client"_s);
    SetUnhandledErrorSink([this](const std::exception &error) {
        note(u"unhandled "_s + QString::fromUtf8(error.what()));
    });
}

void TestSockets::cleanup()
{
    SetUnhandledErrorSink({});
    m_client.reset();
    m_server.reset();
}

void TestSockets::record(TClientSocket &client, const QString &name)
{
    const auto line = [this, &client, name](const QString &event) {
        note(u"%1 %2 %3"_s.arg(name, event, client.Active() ? u"active"_s : u"inactive"_s));
    };
    client.OnConnect = [line](TSocketConnection &) { line(u"connect"_s); };
    client.OnDisconnect = [line](TSocketConnection &) { line(u"disconnect"_s); };
    client.OnRead = [line](TSocketConnection &socket) {
        line(u"read "_s + QString::fromLatin1(socket.ReceiveText()));
    };
    client.OnError = [this, line](TSocketConnection &, SocketErrorEvent event, int &code) {
        line(u"error %1 %2"_s.arg(nameOf(event)).arg(code));
        if (m_clearErrors)
            code = 0;
    };
}

void TestSockets::record(TServerSocket &server, const QString &name)
{
    const auto line = [this, name](const QString &event) { note(u"%1 %2"_s.arg(name, event)); };
    server.OnClientConnect = [line, &server](TSocketConnection &) {
        line(u"connect %1"_s.arg(server.ActiveConnections()));
    };
    server.OnClientDisconnect = [line, &server](TSocketConnection &) {
        line(u"disconnect %1"_s.arg(server.ActiveConnections()));
    };
    server.OnClientRead = [line, &server](TSocketConnection &socket) {
        int index = 0;
        while (server.Connections(index) && server.Connections(index) != &socket)
            ++index;
        line(u"read %1 %2"_s.arg(index).arg(QString::fromLatin1(socket.ReceiveText())));
    };
    server.OnClientError = [this, line](TSocketConnection &, SocketErrorEvent event, int &code) {
        line(u"error %1 %2"_s.arg(nameOf(event)).arg(code));
        if (m_clearErrors)
            code = 0;
    };
}

QStringList TestSockets::of(const QStringList &sources) const
{
    QStringList lines;
    for (const QString &line : m_log) {
        const QString source = line.section(u' ', 0, 0);
        if (sources.contains(source))
            lines << (sources.size() == 1 ? line.section(u' ', 1) : line);
    }
    return lines;
}

bool TestSockets::join(const QString &host)
{
    m_server->Port = 0;
    m_server->SetActive(true);
    m_client->Host = host;
    m_client->Port = m_server->ListeningPort();
    m_client->SetActive(true);
    return QTest::qWaitFor([this] {
        return of(u"client"_s) == QStringList{u"connect active"_s}
               && of(u"server"_s) == QStringList{u"connect 1"_s};
    });
}

void TestSockets::connectionMadeOnBothSides_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address"); // the other side's, as each side sees it

    QTest::newRow("IPv4") << u"127.0.0.1"_s << u"127.0.0.1"_s;
    QTest::newRow("IPv6") << u"::1"_s << u"::1"_s;
}

void TestSockets::connectionMadeOnBothSides()
{
    QFETCH(QString, host);
    QFETCH(QString, address);

    m_server->Port = 0;
    m_server->SetActive(true);
    QVERIFY(m_server->Active());
    QVERIFY(m_server->ListeningPort() != 0);

    m_client->Host = host;
    m_client->Port = m_server->ListeningPort();
    m_client->SetActive(true);
    // Under way: there is a connection, but the client is not active yet.
    QVERIFY(!m_client->Active());
    QVERIFY(m_client->Socket());
    QVERIFY(!m_client->Socket()->Connected());

    QTRY_COMPARE(of(u"client"_s), QStringList{u"connect active"_s});
    QTRY_COMPARE(of(u"server"_s), QStringList{u"connect 1"_s});
    QVERIFY(m_client->Socket()->Connected());
    QCOMPARE(m_client->Socket()->RemoteAddress(), address);
    QCOMPARE(m_server->Connections(0)->RemoteAddress(), address);
    QVERIFY(!m_server->Connections(1));
    QVERIFY(!m_server->Connections(-1));
}

void TestSockets::remoteHostNamesThePeer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("guestSees"); // the name of the server's address
    QTest::addColumn<QString>("hostSees");  // the name of the client's address

    // Only names the hosts file knows: an address without a name would send a
    // query to the name server, and tests send nothing beyond loopback.
    QTest::newRow("named") << u"127.0.0.1"_s << u"localhost"_s << u"localhost"_s;
}

void TestSockets::remoteHostNamesThePeer()
{
    QFETCH(QString, host);
    QFETCH(QString, guestSees);
    QFETCH(QString, hostSees);

    QVERIFY(join(host));
    QCOMPARE(m_client->Socket()->RemoteAddress(), host);
    // The names come later, from the event loop.
    std::optional<QString> guestFound;
    std::optional<QString> hostFound;
    m_client->Socket()->LookUpRemoteHost([&](const QString &name) { guestFound = name; });
    m_server->Connections(0)->LookUpRemoteHost([&](const QString &name) { hostFound = name; });
    QVERIFY(!guestFound && !hostFound);
    QTRY_COMPARE(guestFound, std::optional(guestSees));
    QTRY_COMPARE(hostFound, std::optional(hostSees));
}

void TestSockets::textTravelsBothWays()
{
    QVERIFY(join());

    m_client->Socket()->SendText("New");
    QTRY_COMPARE(of(u"server"_s), (QStringList{u"connect 1"_s, u"read 0 New"_s}));
    m_server->Connections(0)->SendText("SS");
    QTRY_COMPARE(of(u"client"_s), (QStringList{u"connect active"_s, u"read SS active"_s}));
}

void TestSockets::messageInPiecesIsPeekedAndSkipped()
{
    QVERIFY(join());
    TSocketConnection *host = m_server->Connections(0);

    // A reader that takes five-byte messages only once they are whole.
    QByteArrayList seen;
    QByteArrayList taken;
    m_client->OnRead = [&](TSocketConnection &socket) {
        seen << socket.Peek(100);
        while (socket.BytesAvailable() >= 5) {
            taken << socket.Peek(5);
            socket.Skip(5);
        }
    };

    host->SendText("12");
    QTRY_COMPARE(seen, QByteArrayList{"12"});
    QVERIFY(taken.isEmpty());
    host->SendText("345ab");
    QTRY_COMPARE(taken, (QByteArrayList{"12345"}));
    // What the reader left after taking some is offered again, from the
    // event loop.
    QTRY_COMPARE(seen, (QByteArrayList{"12", "12345ab", "ab"}));

    TSocketConnection *guest = m_client->Socket();
    QCOMPARE(guest->BytesAvailable(), qint64{2});
    QCOMPARE(guest->Peek(0), QByteArray());
    QCOMPARE(guest->Peek(-1), QByteArray());
    QCOMPARE(guest->Peek(1000), "ab"_ba);
    guest->Skip(-3);
    QCOMPARE(guest->BytesAvailable(), qint64{2});
    guest->Skip(1000);
    QCOMPARE(guest->BytesAvailable(), qint64{0});
    QCOMPARE(guest->ReceiveText(), QByteArray());
}

void TestSockets::clientDeactivationDisconnectsInsideTheCall()
{
    QVERIFY(join());

    m_client->SetActive(false);
    QCOMPARE(of(u"client"_s), (QStringList{u"connect active"_s, u"disconnect inactive"_s}));
    QVERIFY(!m_client->Active());
    QVERIFY(!m_client->Socket());

    // The connection is still listed while the server's disconnect event runs.
    QTRY_COMPARE(of(u"server"_s), (QStringList{u"connect 1"_s, u"disconnect 1"_s}));
    QCOMPARE(m_server->ActiveConnections(), 0);
    QVERIFY(m_server->Active());
}

void TestSockets::serverDeactivationClosesConnectionsQuietly()
{
    QVERIFY(join());

    m_server->SetActive(false);
    QVERIFY(!m_server->Active());
    QCOMPARE(m_server->ActiveConnections(), 0);
    QCOMPARE(m_server->ListeningPort(), 0);

    QTRY_COMPARE(of(u"client"_s), (QStringList{u"connect active"_s, u"disconnect inactive"_s}));
    QCOMPARE(of(u"server"_s), QStringList{u"connect 1"_s});
}

void TestSockets::connectionsKeepAcceptOrder()
{
    QVERIFY(join());
    TClientSocket second;
    record(second, u"second"_s);
    second.Host = u"127.0.0.1"_s;
    second.Port = m_server->ListeningPort();
    second.SetActive(true);
    QTRY_COMPARE(of(u"server"_s), (QStringList{u"connect 1"_s, u"connect 2"_s}));

    second.Socket()->SendText("from second");
    QTRY_COMPARE(of(u"server"_s).last(), u"read 1 from second"_s);
    m_client->Socket()->SendText("from first");
    QTRY_COMPARE(of(u"server"_s).last(), u"read 0 from first"_s);

    // The first one leaves: the second moves up.
    m_client->SetActive(false);
    QTRY_COMPARE(of(u"server"_s).last(), u"disconnect 2"_s);
    QCOMPARE(m_server->ActiveConnections(), 1);
    second.Socket()->SendText("now first");
    QTRY_COMPARE(of(u"server"_s).last(), u"read 0 now first"_s);
}

void TestSockets::connectionLimitRefusesQuietly()
{
    m_server->MaxConnections = 1;
    QVERIFY(join());

    TClientSocket second;
    record(second, u"second"_s);
    second.Host = u"127.0.0.1"_s;
    second.Port = m_server->ListeningPort();
    second.SetActive(true);
    // Its connection is made, and ended at once by the server.
    QTRY_COMPARE(of(u"second"_s), (QStringList{u"connect active"_s, u"disconnect inactive"_s}));

    QCOMPARE(of(u"server"_s), QStringList{u"connect 1"_s});
    QCOMPARE(m_server->ActiveConnections(), 1);
    m_client->Socket()->SendText("still here");
    QTRY_COMPARE(of(u"server"_s), (QStringList{u"connect 1"_s, u"read 0 still here"_s}));
    QVERIFY(m_client->Active());
}

void TestSockets::failedAttemptIsAnErrorEvent_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("handled"); // the error handler sets the code to 0
    QTest::addColumn<int>("code");

    QTest::newRow("nobody listens") << u"127.0.0.1"_s << false << ECONNREFUSED;
    QTest::newRow("nobody listens, handled") << u"127.0.0.1"_s << true << ECONNREFUSED;
    // A name the resolver refuses before asking any server: tests send
    // nothing beyond loopback.
    QTest::newRow("unknown host") << u"no such host"_s << false << EADDRNOTAVAIL;
}

void TestSockets::failedAttemptIsAnErrorEvent()
{
    QFETCH(QString, host);
    QFETCH(bool, handled);
    QFETCH(int, code);

    QTcpSocket unheard; // holds a port on which nobody listens
    QVERIFY(unheard.bind(QHostAddress::LocalHost));
    m_clearErrors = handled;
    m_client->Host = host;
    m_client->Port = unheard.localPort();
    m_client->SetActive(true);
    QVERIFY(m_client->Socket());
    QVERIFY(m_log.isEmpty()); // the outcome comes later

    QStringList expected{u"client error Connect %1 inactive"_s.arg(code)};
    if (!handled)
        expected << u"unhandled Asynchronous socket error %1"_s.arg(code);
    QTRY_COMPARE(of({u"client"_s, u"unhandled"_s}), expected);
    QVERIFY(!m_client->Active());
    QVERIFY(!m_client->Socket());

    // Another try can follow.
    m_server->Port = 0;
    m_server->SetActive(true);
    m_client->Host = u"127.0.0.1"_s;
    m_client->Port = m_server->ListeningPort();
    m_client->SetActive(true);
    QTRY_VERIFY(m_client->Active());
}

void TestSockets::attemptFailingAtOnceThrows_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("error"); // a pattern

    QTest::newRow("no host") << QString() << u"^No address specified$"_s;
    // Linux refuses a broadcast address at once.
    QTest::newRow("refused") << u"255.255.255.255"_s
                             << u"^Windows socket error: \\D+ \\(\\d+\\), on API 'connect'$"_s;
}

void TestSockets::attemptFailingAtOnceThrows()
{
    QFETCH(QString, host);
    QFETCH(QString, error);

    m_client->Host = host;
    const QString thrown = errorOf([this] { m_client->SetActive(true); });
    QVERIFY2(QRegularExpression(error).match(thrown).hasMatch(), qPrintable(thrown));

    // The half-opened socket was closed, with its disconnect event, inside the call.
    QCOMPARE(of(u"client"_s), QStringList{u"disconnect inactive"_s});
    QVERIFY(!m_client->Active());
    QVERIFY(!m_client->Socket());
    QCoreApplication::processEvents();
    QCOMPARE(m_log, QStringList{u"client disconnect inactive"_s});
}

void TestSockets::abandonedAttemptsStaySilent()
{
    TServerSocket elsewhere;
    record(elsewhere, u"elsewhere"_s);
    elsewhere.Port = 0;
    elsewhere.SetActive(true);
    m_server->Port = 0;
    m_server->SetActive(true);

    m_client->Host = u"127.0.0.1"_s;
    m_client->Port = elsewhere.ListeningPort();
    m_client->SetActive(true);
    m_client->SetActive(false); // abandons the attempt
    QVERIFY(!m_client->Socket());
    m_client->SetActive(true);
    m_client->Port = m_server->ListeningPort();
    m_client->SetActive(true); // abandons the one under way for this one

    QTRY_COMPARE(of(u"server"_s), QStringList{u"connect 1"_s});
    m_server->Connections(0)->SendText("Hello");
    QTRY_COMPARE(of(u"client"_s), (QStringList{u"connect active"_s, u"read Hello active"_s}));
    // Whatever the abandoned attempts reached has been closed.
    QTRY_COMPARE(elsewhere.ActiveConnections(), 0);
    QCOMPARE(of(u"client"_s), (QStringList{u"connect active"_s, u"read Hello active"_s}));
}

void TestSockets::portInUseFailsToListen()
{
    m_server->Port = 0;
    m_server->SetActive(true);
    TServerSocket second;
    second.Port = m_server->ListeningPort();

    QCOMPARE(errorOf([&] { second.SetActive(true); }),
             u"Windows socket error: Address already in use (98), on API 'bind'"_s);
    QVERIFY(!second.Active());
    QCOMPARE(second.ListeningPort(), 0);

    // Once the port is free, the next try listens.
    m_server->SetActive(false);
    second.SetActive(true);
    QVERIFY(second.Active());
    QCOMPARE(second.ListeningPort(), second.Port);
}

void TestSockets::resetOnGuestIsAnErrorThenDisconnect()
{
    QTcpServer host;
    QVERIFY(host.listen(QHostAddress::LocalHost));
    m_client->Host = u"127.0.0.1"_s;
    m_client->Port = host.serverPort();
    m_client->SetActive(true);
    QTRY_VERIFY(host.hasPendingConnections());
    QTcpSocket *guest = host.nextPendingConnection();
    QTRY_VERIFY(m_client->Active());

    resetConnection(*guest);
    QTRY_COMPARE(of({u"client"_s, u"unhandled"_s}),
                 (QStringList{u"client connect active"_s,
                              u"client error General %1 active"_s.arg(ECONNRESET),
                              u"unhandled Asynchronous socket error %1"_s.arg(ECONNRESET),
                              u"client disconnect inactive"_s}));
    QVERIFY(!m_client->Socket());
}

void TestSockets::resetOnHostIsAnErrorThenDisconnect()
{
    m_server->OnClientError = nullptr; // as in the game: only the box shows
    m_server->Port = 0;
    m_server->SetActive(true);
    QTcpSocket guest;
    guest.connectToHost(QHostAddress::LocalHost, m_server->ListeningPort());
    QTRY_COMPARE(of(u"server"_s), QStringList{u"connect 1"_s});

    resetConnection(guest);
    QTRY_COMPARE(m_log, (QStringList{u"server connect 1"_s,
                                     u"unhandled Asynchronous socket error %1"_s.arg(ECONNRESET),
                                     u"server disconnect 1"_s}));
    QCOMPARE(m_server->ActiveConnections(), 0);
    QVERIFY(m_server->Active());
}

void TestSockets::heldEventsWaitForRelease()
{
    QVERIFY(join());
    TSocketConnection *guest = m_client->Socket();
    guest->Hold();
    guest->Hold();

    m_server->Connections(0)->SendText("Move");
    m_server->Connections(0)->Close();
    QTRY_VERIFY(!guest->Connected()); // the close has arrived, after the text
    QCOMPARE(guest->BytesAvailable(), qint64{4});
    QVERIFY(m_client->Active());
    QCOMPARE(m_client->Socket(), guest);

    guest->Release();
    QVERIFY(guest->Held());
    QCoreApplication::processEvents();
    QCOMPARE(of(u"client"_s), QStringList{u"connect active"_s});

    guest->Release();
    QVERIFY(!guest->Held());
    QCOMPARE(of(u"client"_s), QStringList{u"connect active"_s}); // not inside Release()
    QTRY_COMPARE(of(u"client"_s), (QStringList{u"connect active"_s, u"read Move active"_s,
                                               u"disconnect inactive"_s}));
}

void TestSockets::heldConnectionStaysListed()
{
    QVERIFY(join());
    TSocketConnection *guest = m_server->Connections(0);
    guest->Hold();

    m_client->Socket()->SendText("Bye");
    m_client->SetActive(false);
    QTRY_VERIFY(!guest->Connected());
    QCOMPARE(m_server->ActiveConnections(), 1);
    QCOMPARE(of(u"server"_s), QStringList{u"connect 1"_s});

    guest->Release();
    QTRY_COMPARE(of(u"server"_s),
                 (QStringList{u"connect 1"_s, u"read 0 Bye"_s, u"disconnect 1"_s}));
    QCOMPARE(m_server->ActiveConnections(), 0);
}

void TestSockets::releaseOffersUnreadBytesAgain()
{
    QVERIFY(join());
    // A reader that takes one message, then holds the connection while its
    // flow waits (on a box, say), leaving the next message unread.
    QByteArrayList taken;
    m_client->OnRead = [&](TSocketConnection &socket) {
        taken << socket.Peek(3);
        socket.Skip(3);
        socket.Hold();
    };
    m_server->Connections(0)->SendText("NewNew");
    QTRY_COMPARE(taken, QByteArrayList{"New"});

    m_client->Socket()->Release(); // nothing new has arrived, but "New" waits
    QTRY_COMPARE(taken, (QByteArrayList{"New", "New"}));
}

void TestSockets::closingDuringReplayEndsIt()
{
    QVERIFY(join());
    TSocketConnection *guest = m_client->Socket();
    guest->Hold();
    m_server->Connections(0)->SendText("Bye");
    m_server->Connections(0)->Close();
    QTRY_VERIFY(!guest->Connected());

    m_client->OnRead = [this](TSocketConnection &socket) {
        note(u"client read "_s + QString::fromLatin1(socket.ReceiveText()));
        m_client->SetActive(false);
    };
    guest->Release();
    // The disconnect that waited is not run a second time.
    QTRY_COMPARE(of(u"client"_s),
                 (QStringList{u"connect active"_s, u"read Bye"_s, u"disconnect inactive"_s}));
    QCoreApplication::processEvents();
    QCOMPARE(of(u"client"_s).size(), 3);
}

void TestSockets::sendOnEndedConnectionFails_data()
{
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("error");

    QTest::newRow("unhandled") << false
                               << u"Windows socket error: Broken pipe (32), on API 'send'"_s;
    QTest::newRow("handled") << true << QString();
}

void TestSockets::sendOnEndedConnectionFails()
{
    QFETCH(bool, handled);
    QFETCH(QString, error);

    QVERIFY(join());
    TSocketConnection *guest = m_client->Socket();
    guest->Hold(); // keeps the end from being handled before the send
    m_server->Connections(0)->Close();
    QTRY_VERIFY(!guest->Connected());

    m_clearErrors = handled;
    QCOMPARE(errorOf([guest] { guest->SendText("Move"); }), error);
    QCOMPARE(of(u"client"_s), (QStringList{u"connect active"_s, u"error Send 32 active"_s,
                                           u"disconnect inactive"_s}));
    QVERIFY(!m_client->Active());
}

void TestSockets::readEventsNeverNest()
{
    QVERIFY(join());
    TSocketConnection *host = m_server->Connections(0);

    int depth = 0;
    int deepest = 0;
    QByteArray received;
    m_client->OnRead = [&](TSocketConnection &socket) {
        deepest = std::max(deepest, ++depth);
        received += socket.ReceiveText();
        if (received == "one") {
            // Waits, as a modal box would, while more arrives.
            host->SendText("two");
            QVERIFY(QTest::qWaitFor([&] { return socket.BytesAvailable() > 0; }));
        }
        --depth;
    };
    host->SendText("one");
    QTRY_COMPARE(received, "onetwo"_ba);
    QCOMPARE(deepest, 1);
}

void TestSockets::handlerErrorIsReportedAndDeliveryGoesOn()
{
    QVERIFY(join());
    m_client->OnRead = [](TSocketConnection &socket) {
        throw std::runtime_error("Bad character: " + socket.ReceiveText().toStdString());
    };
    TSocketConnection *host = m_server->Connections(0);
    host->SendText("x");
    QTRY_COMPARE(of(u"unhandled"_s), QStringList{u"Bad character: x"_s});
    host->SendText("y");
    QTRY_COMPARE(of(u"unhandled"_s), (QStringList{u"Bad character: x"_s, u"Bad character: y"_s}));
    QVERIFY(m_client->Active());
}

void TestSockets::floodStaysWithinReadBuffer()
{
    QVERIFY(join());
    constexpr qint64 total = 10 * 1024 * 1024;
    constexpr qint64 chunk = 1000;
    QByteArray flood(total, Qt::Uninitialized);
    for (qint64 i = 0; i < total; ++i)
        flood[i] = static_cast<char>('a' + i % 26);

    // Unread, the bytes fill the buffer and stop there.
    TSocketConnection *guest = m_client->Socket();
    guest->Hold();
    m_server->Connections(0)->SendText(flood.toStdString());
    QTRY_COMPARE(guest->BytesAvailable(), TSocketConnection::ReadBufferSize);

    // A reader that takes whole chunks only leaves part of one each time.
    qint64 consumed = 0;
    qint64 most = 0;
    bool intact = true;
    m_client->OnRead = [&](TSocketConnection &socket) {
        most = std::max(most, socket.BytesAvailable());
        while (socket.BytesAvailable() >= chunk) {
            intact = intact && socket.Peek(chunk) == flood.mid(consumed, chunk);
            socket.Skip(chunk);
            consumed += chunk;
        }
    };
    guest->Release();
    QTRY_COMPARE_WITH_TIMEOUT(consumed, total - total % chunk, 20000);
    QVERIFY(intact);
    QVERIFY(most <= TSocketConnection::ReadBufferSize);
    QTRY_COMPARE(guest->BytesAvailable(), total % chunk);
}

QTEST_MAIN(TestSockets)
#include "tst_sockets.moc"
