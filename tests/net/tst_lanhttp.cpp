// One bounded HTTP exchange with a device on the local network, against a
// device of the test's own on 127.0.0.1 that answers whole, chunked, without
// a length, too long, endlessly, a byte at a time, or not in HTTP at all; and
// the URLs a router may give, of which only literal addresses on this
// machine's own networks are taken.

#include "net/router/lanhttp.h"

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace zentavo;
using namespace std::chrono_literals;

// Runs LanExchange over real loopback sockets, and LanUrl::parse over a table of addresses. For
// each row, answers starts a Device, puts its port into a URL and calls exchange, which runs the
// client on a worker thread. The test's own thread meanwhile keeps its event loop turning, without
// which the Device could neither accept nor answer. The reply and the request the Device gathered
// are compared once the worker has ended. The URL table needs no Device.
Q_DECLARE_METATYPE(zentavo::LanReply::Outcome)

namespace {

// The size limit handed to LanExchange. The TooLong rows go far beyond it, and the other answers
// stay well below.
constexpr std::size_t Limit = 4096;

// What the device does once it has read the request.
enum class Way { Whole, Endless, Dribble };

// A server that answers a single request: m_answering belongs to the whole device, not to a
// connection. It does its work in signal handlers, so it moves only while the thread that made it
// runs an event loop.
class Device : public QObject {
public:
    Device(QByteArray text, Way way) : m_answer(std::move(text)), m_way(way)
    {
        // With no port named, the system picks a free one, which port() then reports.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The request may arrive in pieces, so they are gathered until the blank line that
                // ends the headers.
                m_request += socket->readAll();
                if (m_request.contains("\r\n\r\n") && !m_answering) {
                    m_answering = true;
                    answer(socket);
                }
            });
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QByteArray request() const { return m_request; }

private:
    void answer(QTcpSocket *socket)
    {
        switch (m_way) {
        case Way::Whole:
            socket->write(m_answer);
            // Closes only after the pending bytes are written, so the answer arrives complete. The
            // close is also what ends a body without a length, and with an empty answer it is all
            // the client sees.
            socket->disconnectFromHost();
            break;
        case Way::Endless: {
            // This first write sets off the bytesWritten signals that keep the sending going, so
            // the answer must not be empty here.
            socket->write(m_answer);
            // Sends on while the other side reads, up to 8 MB.
            auto *sent = new qint64(0);
            // The count is on the heap because it must outlive this call. It is freed when the
            // socket is destroyed.
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket, sent](qint64 bytes) {
                *sent += bytes;
                // Refilling below 64 KB keeps less than 128 KB waiting in the socket. The 8 MB are
                // 2048 times Limit, so the client has to stop by its own bound long before the
                // device does.
                if (socket->bytesToWrite() < 65536 && *sent < 8 * 1024 * 1024)
                    socket->write(QByteArray(65536, 'x'));
            });
            connect(socket, &QObject::destroyed, [sent] { delete sent; });
            break;
        }
        // One byte every 200 ms: a timeout on each single read would keep being renewed, so only a
        // deadline for the whole exchange ends this.
        case Way::Dribble: {
            auto *timer = new QTimer(socket);
            auto *at = new qsizetype(0);
            connect(timer, &QTimer::timeout, socket, [this, socket, at] {
                // The modulo starts the answer over after its last byte, so it must not be empty.
                socket->write(m_answer.mid(*at % m_answer.size(), 1));
                ++*at;
            });
            connect(socket, &QObject::destroyed, [at] { delete at; });
            timer->start(200);
            break;
        }
        }
    }

    QTcpServer m_server;
    QByteArray m_answer;
    Way m_way;
    QByteArray m_request;
    bool m_answering = false;
};

// The exchange, on a thread of its own while the device answers on this one.
LanReply exchange(const LanUrl &url, std::chrono::milliseconds time)
{
    LanReply reply;
    // Tells the waiting thread that the worker is finished. The reply itself is read only after
    // join.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        // The deadline is a point in time, not a span for each step, and the steady clock does not
        // jump when the system's time is set.
        reply = LanExchange(
            url, "GET / HTTP/1.1\r\nHost: " + url.hostAndPort + "\r\nConnection: close\r\n\r\n",
            Limit, std::chrono::steady_clock::now() + time);
        done = true;
    });
    // The exchange ends by its own deadline; this is only in case it does not.
    if (!QTest::qWaitFor([&] { return done.load(); }, 10'000))
        qWarning("the exchange is past its deadline");
    // Needed even after the warning: the worker writes to locals of this function, and destroying
    // a thread that was not joined ends the program.
    worker.join();
    return reply;
}

} // namespace

class TestLanHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_data();
    void answers();
    void urls_data();
    void urls();
};

// Rows that expect anything but Answered also expect status 0 and an empty body, so nothing of a
// half-read answer may show in the reply.
void TestLanHttp::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("way");
    QTest::addColumn<LanReply::Outcome>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    using Outcome = LanReply::Outcome;
    const int whole = int(Way::Whole);
    // Five bytes are announced, so the rest of what was sent must not reach the body.
    QTest::newRow("with its length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more") << whole
        << Outcome::Answered << 200 << QByteArray("hello");
    QTest::newRow("the length's header in other letters")
        << QByteArray("HTTP/1.0 500 Internal\r\ncontent-length:   3  \r\n\r\nabc") << whole
        << Outcome::Answered << 500 << QByteArray("abc");
    // Chunk sizes are hexadecimal and may carry an extension after a semicolon: 5 bytes, then A
    // for 10, then 0 for the end, 15 in all.
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "5;ext\r\nhello\r\nA\r\n, 10 bytes\r\n0\r\n\r\n")
                             << whole << Outcome::Answered << 200 << QByteArray("hello, 10 bytes");
    QTest::newRow("no length: until the device closes")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\nall of it") << whole << Outcome::Answered << 200
        << QByteArray("all of it");
    // The device closes right after these headers. A client that went on to wait for the body
    // would find it cut short and report Garbled instead.
    QTest::newRow("a length beyond the limit, refused before the body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n") << whole
        << Outcome::TooLong << 0 << QByteArray();
    QTest::newRow("no length and no end")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << int(Way::Endless) << Outcome::TooLong << 0
        << QByteArray();
    // The endless x's lengthen the value of the header X, so the limit has to hold for headers as
    // well as for the body.
    QTest::newRow("headers without end")
        << QByteArray("HTTP/1.0 200 OK\r\nX: ") << int(Way::Endless) << Outcome::TooLong << 0
        << QByteArray();
    // The answer has 43 bytes and would take over eight seconds, while the exchange is given 1.5.
    QTest::newRow("a byte at a time")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << int(Way::Dribble)
        << Outcome::TooSlow << 0 << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << whole
                              << Outcome::Garbled << 0 << QByteArray();
    // A negative length must not turn into a huge unsigned one, which would read as TooLong.
    QTest::newRow("a length that is no number")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello") << whole
        << Outcome::Garbled << 0 << QByteArray();
    // The chunk announces ten bytes and the connection closes after five.
    QTest::newRow("chunks cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\nhello") << whole
        << Outcome::Garbled << 0 << QByteArray();
    QTest::newRow("the body cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello") << whole
        << Outcome::Garbled << 0 << QByteArray();
    // The connection is made and the request read, yet a close without a single byte counts as
    // Unreachable, not as Garbled.
    QTest::newRow("closed before a word")
        << QByteArray() << whole << Outcome::Unreachable << 0 << QByteArray();
}

void TestLanHttp::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, way);
    QFETCH(LanReply::Outcome, outcome);
    Device device(answer, Way(way));
    const auto url = LanUrl::parse("http://127.0.0.1:" + std::to_string(device.port()) + "/desc");
    QVERIFY(url);
    QElapsedTimer clock;
    clock.start();
    const LanReply reply = exchange(*url, 1500ms);
    QCOMPARE(reply.outcome, outcome);
    // Bounded by the deadline whatever the device does.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QTEST(reply.status, "status");
    QTEST(QByteArray::fromStdString(reply.body), "body");
    // Holds for the failing rows too, since the device answers only after it has read a whole
    // request.
    QVERIFY(device.request().startsWith("GET / HTTP/1.1\r\nHost: 127.0.0.1:"));
    if (outcome != LanReply::Outcome::Unreachable)
        QCOMPARE(reply.local, QHostAddress(QHostAddress::LocalHost));
}

// Refused rows leave the later columns blank, as urls returns before it compares them.
void TestLanHttp::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("hostAndPort");
    QTest::newRow("address, port and path")
        << "http://127.0.0.1:5013/rootDesc.xml" << true << "127.0.0.1" << 5013 << "/rootDesc.xml"
        << "127.0.0.1:5013";
    // The scheme is matched in capitals too. The missing port becomes 80 and the missing path a
    // slash, and hostAndPort names the port all the same.
    QTest::newRow("no port, no path") << "HTTP://127.0.0.1" << true << "127.0.0.1" << 80 << "/"
                                      << "127.0.0.1:80";
    // The brackets are dropped from the host but kept in hostAndPort, where they part the address
    // from the port. The query stays in the path.
    QTest::newRow("IPv6 in brackets")
        << "http://[::1]:49152/ctl?x" << true << "::1" << 49152 << "/ctl?x"
        << "[::1]:49152";
    QTest::newRow("a name is never looked up") << "http://localhost:5013/" << false << "" << 0 << ""
                                               << "";
    QTest::newRow("another scheme") << "https://127.0.0.1/" << false << "" << 0 << ""
                                    << "";
    QTest::newRow("an address off this machine's networks")
        << "http://198.51.100.1/" << false << "" << 0 << ""
        << "";
    // Link-local addresses are the same on every link, so without an interface it is open which
    // network is meant.
    QTest::newRow("a link-local address without its interface")
        << "http://[fe80::1]/" << false << "" << 0 << ""
        << "";
    QTest::newRow("IPv6 without brackets") << "http://::1/" << false << "" << 0 << ""
                                           << "";
    QTest::newRow("a user") << "http://me@127.0.0.1/" << false << "" << 0 << ""
                            << "";
    QTest::newRow("port 0") << "http://127.0.0.1:0/" << false << "" << 0 << ""
                            << "";
    // One past the highest port; cut to 16 bits it would become 0.
    QTest::newRow("a port too large") << "http://127.0.0.1:65536/" << false << "" << 0 << ""
                                      << "";
    QTest::newRow("a port that is no number") << "http://127.0.0.1:80a/" << false << "" << 0 << ""
                                              << "";
    QTest::newRow("multicast") << "http://239.255.255.250:1900/" << false << "" << 0 << ""
                               << "";
    QTest::newRow("nothing after the scheme") << "http://" << false << "" << 0 << ""
                                              << "";
}

void TestLanHttp::urls()
{
    QFETCH(QString, url);
    QFETCH(bool, taken);
    // The tag is a plain char pointer. Comparing it with a QByteArray compares the text and not
    // the address.
    if (QTest::currentDataTag() == QByteArrayLiteral("an address off this machine's networks")) {
        const auto entries = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &interface : entries) {
            for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
                // On a machine with an address in such a subnet, the URL would be on its own
                // network and the row's expectation would not hold.
                if (QHostAddress(QStringLiteral("198.51.100.1"))
                        .isInSubnet(entry.ip(), entry.prefixLength()))
                    QSKIP("this machine is on 198.51.100/24");
            }
        }
    }
    const auto parsed = LanUrl::parse(url.toStdString());
    QCOMPARE(parsed.has_value(), taken);
    // The comparison above returns on a mismatch, so only rows that expect a refusal leave here.
    if (!parsed)
        return;
    QTEST(parsed->host.toString(), "host");
    QTEST(int(parsed->port), "port");
    QTEST(QString::fromStdString(parsed->path), "path");
    QTEST(QString::fromStdString(parsed->hostAndPort), "hostAndPort");
}

QTEST_GUILESS_MAIN(TestLanHttp)
#include "tst_lanhttp.moc"
