// The program with none of its modules to be found (no sound server's
// libraries, no Avahi client, no router's libraries, no Tor code): each
// service is as one that is not there, says once why, and asks nothing of the
// machine.

#include "net/discovery.h"
#include "net/modules.h"
#include "net/routerport.h"
#include "net/torport.h"
#include "platform/sound.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace zentavo;

namespace {

// The real device, with the desktop's beep counted instead of sounded.
class CountingBeeps : public SystemSoundDevice {
public:
    int beeps = 0;

protected:
    void beep() override { ++beeps; }
};

QRegularExpression missing(const char *module)
{
    return QRegularExpression(
        QStringLiteral("no module zentavo-%1\\.so").arg(QLatin1String(module)));
}

} // namespace

class TestMissingModules : public QObject {
    Q_OBJECT
public:
    // Before anything looks for a module: an empty folder in the build's place.
    static void initMain()
    {
        static QTemporaryDir empty;
        qputenv("ZENTAVO_MODULE_DIR", QFile::encodeName(empty.path()));
    }

private Q_SLOTS:
    void soundIsSilent();
    void noGamesFoundOrAnnounced();
    void noRouterAsked();
    void torAsIfNotInstalled();
};

// A cue whose file is there is silent (no beep, which is for a file that is
// not there) and returns, synchronous or not; only the first one says why.
void TestMissingModules::soundIsSilent()
{
    const QString cue = QStringLiteral(ZENTAVO_SOUNDS_DIR "/Click.wav");
    QVERIFY(QFileInfo(cue).isFile());
    CountingBeeps device;
    QTest::ignoreMessage(QtWarningMsg, missing("sound"));
    device.play(cue, SoundMode::Synchronous);
    QTest::failOnWarning(missing("sound"));
    device.play(cue, SoundMode::Asynchronous);
    device.play(cue, SoundMode::Synchronous);
    QCOMPARE(device.beeps, 0);
    QVERIFY(moduleFile("sound").isEmpty());

    device.play(QStringLiteral("no such cue.wav"), SoundMode::Synchronous);
    QCOMPARE(device.beeps, 1);
}

// Announcing and browsing find no client (the agent's thread looks for it,
// and says so): the name is never taken, and nothing breaks when the game is
// withdrawn and the discovery goes.
void TestMissingModules::noGamesFoundOrAnnounced()
{
    static std::atomic<int> told{0};
    static QtMessageHandler passOn = nullptr;
    passOn = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (missing("avahi").match(text).hasMatch())
                ++told;
            passOn(type, context, text);
        });
    QTest::ignoreMessage(QtWarningMsg, missing("avahi"));
    {
        GameDiscovery discovery;
        QSignalSpy named(&discovery, &GameDiscovery::announcedNameChanged);
        discovery.setHostedBy(QStringLiteral("alice"));
        discovery.setAnnounced(true, 8888);
        const GameDiscovery::Browsing browsing = discovery.browse();
        QTRY_COMPARE(told.load(), 1);
        discovery.setAnnounced(false, 0);
        QVERIFY(discovery.announcedName().isEmpty());
        QCOMPARE(named.count(), 0);
    }
    qInstallMessageHandler(passOn);
    QVERIFY(moduleFile("avahi").isEmpty());
}

// Hosting without the router's module reads as hosting where no router
// answers, and stops as hosting does.
void TestMissingModules::noRouterAsked()
{
    RouterPort router;
    QSignalSpy changed(&router, &RouterPort::changed);
    QCOMPARE(router.state(), RouterPort::State::Off);
    QTest::ignoreMessage(QtWarningMsg, missing("router"));
    router.start(8888);
    QCOMPARE(router.state(), RouterPort::State::NoRouter);
    QCOMPARE(changed.count(), 1);
    QVERIFY(router.internetAddress().isEmpty());
    QVERIFY(router.pinholeAddress().isNull());
    QCOMPARE(router.via(), RouterPort::Via::None);

    router.stop();
    QCOMPARE(router.state(), RouterPort::State::Off);
    QCOMPARE(changed.count(), 2);
    router.start(8888); // nothing more to say
    QCOMPARE(router.state(), RouterPort::State::NoRouter);
    QVERIFY(moduleFile("router").isEmpty());
}

// Asking for Tor without its module fails as when tor is not installed, once
// the request has returned, with the same text; publishing, starting again
// and a guest's key get that failure too, and stopping lets go of it.
void TestMissingModules::torAsIfNotInstalled()
{
    TorPort tor;
    QSignalSpy failed(&tor, &TorPort::failed);
    QCOMPARE(tor.state(), TorPort::State::Off);
    QTest::ignoreMessage(QtWarningMsg, missing("tor"));
    tor.publish(8888, 8888);
    QCOMPARE(tor.state(), TorPort::State::Starting);
    QCOMPARE(tor.publication(), TorPort::Publication::Publishing);
    QCOMPARE(failed.count(), 0);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(tor.state(), TorPort::State::Failed);
    QCOMPARE(tor.failure(), TorPort::Failure::Missing);
    QCOMPARE(tor.failureText(), tor::NotInstalledText());
    QCOMPARE(tor.publication(), TorPort::Publication::None);
    QVERIFY(tor.serviceId().isEmpty());
    QVERIFY(tor.clientKey().isEmpty());
    QVERIFY(tor.socksEndpoint().isNull());
    QVERIFY(!tor.isPrivate());

    QStringList told;
    const auto tell = [&told](const QString &failure) { told << failure; };
    tor.authorize(QByteArray(56, 'a'), tor::SecretBytes(QByteArray(32, 'k')), tell);
    QVERIFY(told.isEmpty());
    QTRY_COMPARE(told, QStringList{tor::NotInstalledText()});
    QCOMPARE(failed.count(), 2);

    // Stopped before the failure came: the key's caller is told, and no
    // failure follows.
    tor.authorize(QByteArray(56, 'a'), tor::SecretBytes(QByteArray(32, 'k')), tell);
    tor.stop();
    QCOMPARE(tor.state(), TorPort::State::Off);
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.last(), QStringLiteral("Tor was stopped."));
    QTest::qWait(50);
    QCOMPARE(failed.count(), 2);
    QCOMPARE(tor.state(), TorPort::State::Off);
    QVERIFY(moduleFile("tor").isEmpty());
}

QTEST_MAIN(TestMissingModules)
#include "tst_missingmodules.moc"
