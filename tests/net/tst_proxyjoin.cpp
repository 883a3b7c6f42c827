// Joining through a SOCKS5 proxy, against a proxy of the test's own on
// loopback that answers as scripted: what the client asks for, the answers
// that connect (whatever address type the proxy names, the host's first bytes
// right behind the answer kept for the game), and every answer that refuses,
// is cut or is not SOCKS5, each failing with its own error.

#include "net/sockets.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cerrno>
#include <memory>

using namespace zentavo;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// A SOCKS5 proxy that answers the greeting and the request as told, then
// sends `after` and stays (or closes when `close`).
class ScriptedProxy : public QObject {
public:
    QByteArray greetingReply;
    QByteArray requestReply;
    QByteArray after;
    bool close = false;
    QByteArray greeting;
    QByteArray request;

    ScriptedProxy()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_peer.reset(m_server.nextPendingConnection());
            connect(m_peer.get(), &QTcpSocket::readyRead, this, [this] { read(); });
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    void read()
    {
        const QByteArray got = m_peer->readAll();
        if (greeting.isEmpty()) {
            greeting = got;
            m_peer->write(greetingReply);
            if (greetingReply.size() >= 2 && greetingReply[1] != 0)
                m_peer->disconnectFromHost();
            return;
        }
        request += got;
        m_peer->write(requestReply + after);
        if (close)
            m_peer->disconnectFromHost();
    }

    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_peer;
};

} // namespace

class TestProxyJoin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("greetingReply");
        QTest::addColumn<QByteArray>("requestReply");
        QTest::addColumn<bool>("close");
        QTest::addColumn<int>("error"); // 0: connected
        QTest::addColumn<int>("proxyReply");

        const QByteArray hello = bytes({5, 0});
        QTest::newRow("granted, IPv4")
            << hello << bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x22, 0xb8}) << false << 0 << 0;
        QTest::newRow("granted, a name")
            << hello << bytes({5, 0, 0, 3, 5, 'h', 'e', 'l', 'l', 'o', 0x22, 0xb8}) << false << 0
            << 0;
        QTest::newRow("granted, IPv6")
            << hello
            << bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x22, 0xb8})
            << false << 0 << 0;
        QTest::newRow("host unreachable")
            << hello << bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0}) << false << EHOSTUNREACH << 4;
        QTest::newRow("tor: the service wants a key")
            << hello << bytes({5, 0xF4, 0, 1, 0, 0, 0, 0, 0, 0}) << false << EACCES << 0xF4;
        QTest::newRow("tor: no such service")
            << hello << bytes({5, 0xF0, 0, 1, 0, 0, 0, 0, 0, 0}) << false << EHOSTUNREACH << 0xF0;
        QTest::newRow("a proxy that wants a password")
            << bytes({5, 2}) << QByteArray() << false << ECONNREFUSED << 0;
        QTest::newRow("not SOCKS5") << bytes({4, 0}) << QByteArray() << false << ECONNREFUSED << 0;
        QTest::newRow("cut in the middle of the answer")
            << hello << bytes({5, 0, 0}) << true << ECONNRESET << 0;
        QTest::newRow("an unknown address type")
            << hello << bytes({5, 0, 0, 7, 0, 0, 0, 0, 0, 0}) << false << EPROTO << 0;
        QTest::newRow("a reply of another version")
            << hello << bytes({6, 0, 0, 1, 0, 0, 0, 0, 0, 0}) << false << EPROTO << 0;
    }
    void answers()
    {
        QFETCH(QByteArray, greetingReply);
        QFETCH(QByteArray, requestReply);
        QFETCH(bool, close);
        QFETCH(int, error);
        QFETCH(int, proxyReply);

        ScriptedProxy proxy;
        proxy.greetingReply = greetingReply;
        proxy.requestReply = requestReply;
        proxy.close = close;
        // The host moves first: its first bytes may come right behind the
        // proxy's answer, and belong to the game.
        proxy.after = error == 0 ? QByteArray("New") : QByteArray();

        TClientSocket client;
        client.Proxy = TClientSocket::ProxyRoute{
            QStringLiteral("abcdefghijklmnop.onion"), 8888,
            [&proxy](std::function<void(const sockets::SocketEndpoint &)> ready,
                     std::function<void(int)>) {
                ready({{}, QHostAddress(QHostAddress::LocalHost), proxy.port()});
            }};
        bool connected = false;
        int code = 0;
        client.OnConnect = [&](TSocketConnection &) { connected = true; };
        client.OnError = [&](TSocketConnection &, SocketErrorEvent, int &errorCode) {
            code = std::exchange(errorCode, 0);
        };
        client.SetActive(true);
        QVERIFY(!connected); // never inside SetActive
        QTRY_VERIFY_WITH_TIMEOUT(connected || code != 0, 10'000);

        QCOMPARE(proxy.greeting, bytes({5, 1, 0}));
        if (!requestReply.isEmpty())
            QCOMPARE(proxy.request,
                     bytes({5, 1, 0, 3, 22}) + "abcdefghijklmnop.onion" + bytes({0x22, 0xb8}));
        QCOMPARE(code, error);
        QCOMPARE(client.ProxyReply(), proxyReply);
        QCOMPARE(connected, error == 0);
        if (!connected)
            return;
        QVERIFY(client.Active());
        QCOMPARE(client.Socket()->RemoteAddress(), QStringLiteral("abcdefghijklmnop.onion"));
        QTRY_COMPARE(client.Socket()->BytesAvailable(), 3);
        QCOMPARE(client.Socket()->ReceiveText(), QByteArray("New"));
    }

    // A proxy that cannot be readied fails the join with its code; a join
    // abandoned while the proxy is being readied never hears of it again.
    void proxyNotReady()
    {
        TClientSocket client;
        std::function<void(int)> later;
        client.Proxy = TClientSocket::ProxyRoute{
            QStringLiteral("x.onion"), 8888,
            [&](std::function<void(const sockets::SocketEndpoint &)>,
                std::function<void(int)> failed) { later = failed; }};
        int code = 0;
        int errors = 0;
        client.OnError = [&](TSocketConnection &, SocketErrorEvent, int &errorCode) {
            ++errors;
            code = std::exchange(errorCode, 0);
        };
        client.SetActive(true);
        QTRY_VERIFY(bool(later));
        later(ENETUNREACH);
        QTRY_COMPARE(errors, 1);
        QCOMPARE(code, ENETUNREACH);

        later = {};
        client.SetActive(true);
        QTRY_VERIFY(bool(later));
        client.SetActive(false); // abandoned
        later(ENETUNREACH);
        QTest::qWait(50);
        QCOMPARE(errors, 1);
    }
};

QTEST_GUILESS_MAIN(TestProxyJoin)
#include "tst_proxyjoin.moc"
