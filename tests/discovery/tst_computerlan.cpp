// The computer with no window, hosting, announces itself on the local network
// under a name that says it is the computer and its level, while it waits for
// a guest, and again once the guest has left. As root, in a network and mount
// namespace of its own, with a D-Bus system bus and an Avahi daemon of its own
// that the program finds where it looks for the machine's.

#include "net/discovery.h"
#include "privatelan.h"

#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <cstdio>

using namespace zentavo;
using namespace zentavo::test;

namespace {

// A game announced is listed within about a second, and one withdrawn goes
// within about a second; these leave room for a busy machine.
constexpr int Listed = 30'000;
constexpr int Gone = 10'000;
constexpr quint16 GamePort = 8888;

// What every guest's Join box sees of the network.
struct Observer {
    GameDiscovery discovery;
    GameDiscovery::Browsing browsing = discovery.browse();

    // The name of the game listed on `port`, if any.
    [[nodiscard]] QString onPort(quint16 port) const
    {
        const FoundGames &games = *discovery.games();
        for (int row = 0; row < games.rowCount(); ++row) {
            const QModelIndex index = games.index(row);
            if (index.data(FoundGames::PortRole).toUInt() == port)
                return index.data().toString();
        }
        return {};
    }
};

} // namespace

class TestComputerLan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void announcedWhileWaiting();
};

void TestComputerLan::announcedWhileWaiting()
{
    PrivateLan lan;
    QVERIFY2(lan.startBus() && lan.startAvahi(), lan.log().constData());
    Observer observer;

    QProcess computer;
    computer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    computer.start(QStringLiteral(ZENTAVO_PROGRAM),
                   {QStringLiteral("--computer"), QStringLiteral("--level"), QStringLiteral("4")});
    QVERIFY(computer.waitForStarted());
    const auto stop = qScopeGuard([&] {
        computer.terminate();
        computer.waitForFinished();
    });

    QTRY_VERIFY_WITH_TIMEOUT(!observer.onPort(GamePort).isEmpty(), Listed);
    const QString name = observer.onPort(GamePort);
    QVERIFY2(name.startsWith(QStringLiteral("Computer, level 4, on ")), qPrintable(name));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += computer.readAllStandardOutput())
            .contains("Announced on the local network as \"" + name.toUtf8() + "\"."),
        Listed);

    // A guest: the game leaves the list; the guest gone, it is back.
    {
        QTcpSocket guest;
        guest.connectToHost(QHostAddress::LocalHost, GamePort);
        QVERIFY(guest.waitForConnected(Gone));
        QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(GamePort).isEmpty(), Gone);
    }
    QTRY_COMPARE_WITH_TIMEOUT(observer.onPort(GamePort), name, Listed);

    // Ended in order: the announcement is withdrawn.
    computer.terminate();
    QVERIFY(computer.waitForFinished(Gone));
    QCOMPARE(computer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(computer.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(observer.onPort(GamePort).isEmpty(), Gone);
}

int main(int argc, char *argv[])
{
    if (const QString failed = EnterPrivateLan(); !failed.isEmpty()) {
        std::fprintf(stderr, "tst_computerlan: %s\n", qPrintable(failed));
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestComputerLan test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_computerlan.moc"
