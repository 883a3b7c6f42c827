// The computer run from the command line, with no window and no display, as
// a real process: hosting on the game's port (in a private network of the
// test's own, where port 8888 is free and nothing leaves the machine) and
// joining, each against a raw peer that checks every board it sends.

#include "computer/rawpeer.h"
#include "netns.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <utility>

using namespace zentavo;
using namespace zentavo::test;

namespace {

constexpr quint16 GamePort = 8888;

// The program as a headless computer: no display, and no system bus, so that
// nothing is announced through the machine's own daemon.
class Computer {
public:
    explicit Computer(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/zentavo-17b-bus"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(ZENTAVO_PROGRAM), arguments);
        m_process.waitForStarted();
    }
    ~Computer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Computer(const Computer &) = delete;
    Computer &operator=(const Computer &) = delete;

    // Waits until the program has written `text` to its standard output.
    bool said(const QString &text)
    {
        return QTest::qWaitFor(
            [&] {
                m_out += QString::fromLocal8Bit(m_process.readAllStandardOutput());
                return m_out.contains(text);
            },
            AnswerLimitMs);
    }

    // Waits until the program has written `text` to its standard error.
    bool complained(const QString &text)
    {
        return QTest::qWaitFor([&] { return err().contains(text); }, AnswerLimitMs);
    }

    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

    // The exit status once it has ended by itself, or -1.
    int exitCode()
    {
        if ((m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(AnswerLimitMs))
            || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    // All it has written to its standard error so far.
    QString err()
    {
        m_err += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_err;
    }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

Game hostStart()
{
    Game host;
    host.SetupGame(Role::Host);
    return host;
}

} // namespace

class TestHeadless : public QObject {
    Q_OBJECT
public:
    static void initMain() { EnterPrivateNetwork(); }

private Q_SLOTS:
    void hostsOnTheGamePort();
    void portTaken();
    void joinsUntilTheHostLeaves();
    void joinNoOneHosts();
    void joinAHostThatReadsLikeAPlaceholder();
    void peersControlCharactersWrittenOut();
    void leavesOnSignal_data();
    void leavesOnSignal();
};

// Hosts on 8888 and moves first; one guest at a time; the next guest once
// one has left; SIGTERM ends it in order.
void TestHeadless::hostsOnTheGamePort()
{
    Computer computer(
        {QStringLiteral("--computer"), QStringLiteral("--level"), QStringLiteral("1")});
    QVERIFY(computer.said(QStringLiteral("Hosting a game on port 8888")));

    RawPeer first;
    QVERIFY(first.connectTo(GamePort));
    const auto opening = first.receive();
    QVERIFY(opening);
    QVERIFY(checkedAnswer(hostStart(), *opening));
    QVERIFY(computer.said(QStringLiteral("A game with 127.0.0.1 has started.")));

    RawPeer intruder;
    QVERIFY(intruder.connectTo(GamePort));
    QVERIFY(intruder.closedByPeer());
    QCOMPARE(intruder.socket()->bytesAvailable(), 0);

    first.close();
    QVERIFY(computer.said(QStringLiteral("waiting for the next one")));
    RawPeer next;
    QVERIFY(next.connectTo(GamePort));
    const auto again = next.receive();
    QVERIFY(again);
    QVERIFY(checkedAnswer(hostStart(), *again));

    computer.signal(SIGTERM);
    QCOMPARE(computer.exitCode(), 0);
    QVERIFY(next.closedByPeer());
}

void TestHeadless::portTaken()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::Any, GamePort));
    Computer computer({QStringLiteral("--computer")});
    QCOMPARE(computer.exitCode(), 1);
    QCOMPARE(computer.err(), QStringLiteral("Zentavo: cannot host a game on port 8888: Windows "
                                            "socket error: Address already in use (98), on API "
                                            "'bind'.\n"));
}

// Joins, answers the host's move, and ends with status 0 when the host
// closes the connection.
void TestHeadless::joinsUntilTheHostLeaves()
{
    RawPeer host;
    const quint16 port = host.listen();
    Computer computer({QStringLiteral("--computer"), QStringLiteral("--level"), QStringLiteral("1"),
                       QStringLiteral("--join"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY(host.accept());
    Game board = hostStart();
    board.TryMove(4, 2);
    host.send(MoveMessage(board, 4, 2));
    const auto answer = host.receive();
    QVERIFY(answer);
    QVERIFY(checkedAnswer(mirror(board), *answer));

    host.close();
    QCOMPARE(computer.exitCode(), 0);
    QVERIFY(computer.said(QStringLiteral("The host has ended the game.")));
}

void TestHeadless::joinNoOneHosts()
{
    quint16 port = 0;
    {
        QTcpServer vacated;
        vacated.listen(QHostAddress::LocalHost, 0);
        port = vacated.serverPort();
    }
    Computer computer({QStringLiteral("--computer"), QStringLiteral("--join"),
                       QStringLiteral("127.0.0.1:%1").arg(port)});
    QCOMPARE(computer.exitCode(), 1);
    QCOMPARE(computer.err(),
             QStringLiteral("Zentavo: cannot join 127.0.0.1 on port %1: Asynchronous socket "
                            "error 111.\n")
                 .arg(port));
}

// What was typed is said as it was typed, even where it looks like a text's
// placeholders.
void TestHeadless::joinAHostThatReadsLikeAPlaceholder()
{
    Computer computer(
        {QStringLiteral("--computer"), QStringLiteral("--join"), QStringLiteral("%00")});
    QVERIFY(computer.said(QStringLiteral(
        "Joining %00 on port 8888: the computer plays at level 3 and moves second.")));
    QCOMPARE(computer.exitCode(), 1);
    const QString err = computer.err();
    QVERIFY2(err.startsWith(QStringLiteral("Zentavo: cannot join %00 on port 8888: ")),
             qPrintable(err));
}

// The host sends texts that are no messages of the game, starting with an
// escape, a bell and a control sequence introducer: the program tells of
// them on its standard error with those characters written out, so that
// they cannot drive the terminal.
void TestHeadless::peersControlCharactersWrittenOut()
{
    RawPeer host;
    const quint16 port = host.listen();
    Computer computer({QStringLiteral("--computer"), QStringLiteral("--join"),
                       QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY(host.accept());
    QVERIFY(computer.said(QStringLiteral("A game with 127.0.0.1 has started.")));
    // One at a time: the rest of a delivery after a text that is no message
    // is dropped.
    const std::pair<char, const char *> controls[] = {
        {'\x1b', "\\u001B"}, {'\x07', "\\u0007"}, {'\x9b', "\\u009B"}};
    for (const auto &[control, shown] : controls) {
        host.send(QByteArray(1, control) + "[2J");
        QVERIFY2(computer.complained(
                     QStringLiteral("Zentavo: ignored a text from the other side: '%1' is not a "
                                    "valid integer value.\n")
                         .arg(QLatin1StringView(shown))),
                 qPrintable(computer.err()));
    }
    const QString err = computer.err();
    QVERIFY2(std::ranges::none_of(
                 err, [](QChar c) { return c.category() == QChar::Other_Control && c != u'\n'; }),
             qPrintable(err));
}

void TestHeadless::leavesOnSignal_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGINT") << int{SIGINT};
    QTest::newRow("SIGTERM") << int{SIGTERM};
}

// In the middle of a joined game: the connection is closed in order.
void TestHeadless::leavesOnSignal()
{
    QFETCH(int, number);
    RawPeer host;
    const quint16 port = host.listen();
    Computer computer({QStringLiteral("--computer"), QStringLiteral("--join"),
                       QStringLiteral("[::ffff:127.0.0.1]:%1").arg(port)});
    QVERIFY(host.accept());
    QVERIFY(computer.said(QStringLiteral("A game with 127.0.0.1 has started.")));
    computer.signal(number);
    QCOMPARE(computer.exitCode(), 0);
    QVERIFY(host.closedByPeer());
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
