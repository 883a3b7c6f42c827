#include "platform/sound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <utility>

using namespace zentavo;

Q_DECLARE_METATYPE(zentavo::SoundMode)

namespace {

using Cue = std::pair<QString, SoundMode>;

// Records the cues instead of playing them.
class RecordingDevice : public SoundDevice {
public:
    void play(const QString &fileName, SoundMode mode) override { cues.emplace_back(fileName, mode); }
    std::vector<Cue> cues;
};

// The real device, with the desktop's beep counted instead of sounded.
class CountingBeeps : public SystemSoundDevice {
public:
    int beeps = 0;

protected:
    void beep() override { ++beeps; }
};

// A short, silent, well-formed wave file: 22050 Hz, 16-bit mono, 50 ms.
void writeWave(const QString &path)
{
    constexpr quint32 dataBytes = 1102 * 2;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(22050) << quint32(44100) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    bytes.append(QByteArray(dataBytes, '\0'));

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestSound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void cuesReachTheInstalledDevice();
    void missingFileBeeps_data();
    void missingFileBeeps();
    void cueRunsNoEventsOfTheCaller_data();
    void cueRunsNoEventsOfTheCaller();

private:
    QString installedSounds() const;

    QTemporaryDir m_workDir;
    QString m_startDir;
};

// Where an installed program keeps its sounds: share/zentavo/sounds beside
// its bin folder. For this test that is tests/share/... in the build tree.
QString TestSound::installedSounds() const
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../share/zentavo/sounds"));
}

void TestSound::initTestCase()
{
    // "IFeelGood.wav" lies only among the installed sounds, never in the
    // working directory.
    QVERIFY(QDir().mkpath(installedSounds()));
    writeWave(installedSounds() + QStringLiteral("/IFeelGood.wav"));
}

void TestSound::cleanupTestCase()
{
    QDir share(installedSounds());
    QVERIFY(share.cdUp() && share.removeRecursively()); // share/zentavo
    QVERIFY(share.cdUp());
    share.rmdir(share.path()); // share itself, unless something else lies there
}

void TestSound::init()
{
    // Cues name files relative to the working directory: work in a fresh one
    // that holds "Click.wav".
    QVERIFY(m_workDir.isValid());
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    writeWave(QStringLiteral("Click.wav"));
}

void TestSound::cleanup()
{
    SetSoundDevice(nullptr);
    QVERIFY(QDir::setCurrent(m_startDir));
}

void TestSound::cuesReachTheInstalledDevice()
{
    RecordingDevice recorder;
    SetSoundDevice(&recorder);
    PlaySoundCue(QStringLiteral("Error.wav"), SoundMode::Asynchronous);
    PlaySoundCue(QStringLiteral("Click.wav"), SoundMode::Synchronous);
    PlaySoundCue(QStringLiteral("Error.wav"), SoundMode::Synchronous);
    PlaySoundCue(QStringLiteral("holyshit.wav"), SoundMode::Asynchronous);
    const std::vector<Cue> expected{{QStringLiteral("Error.wav"), SoundMode::Asynchronous},
                                    {QStringLiteral("Click.wav"), SoundMode::Synchronous},
                                    {QStringLiteral("Error.wav"), SoundMode::Synchronous},
                                    {QStringLiteral("holyshit.wav"), SoundMode::Asynchronous}};
    QVERIFY(recorder.cues == expected);

    // Null puts the real device back: the recorder hears no more.
    SetSoundDevice(nullptr);
    PlaySoundCue(QStringLiteral("Click.wav"), SoundMode::Asynchronous);
    QCOMPARE(recorder.cues.size(), expected.size());
}

void TestSound::missingFileBeeps_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("absolute"); // the name made absolute in the working directory
    QTest::addColumn<SoundMode>("mode");
    QTest::addColumn<int>("beeps");
    for (const auto &[mode, name] : {std::pair{SoundMode::Synchronous, "synchronous"},
                                     std::pair{SoundMode::Asynchronous, "asynchronous"}}) {
        QTest::addRow("%s, present", name) << "Click.wav" << false << mode << 0;
        QTest::addRow("%s, present, absolute path", name) << "Click.wav" << true << mode << 0;
        QTest::addRow("%s, missing", name) << "Connection.wav" << false << mode << 1;
        QTest::addRow("%s, missing, absolute path", name) << "Connection.wav" << true << mode << 1;
        QTest::addRow("%s, only beside the installed program", name) << "IFeelGood.wav" << false << mode << 0;
        QTest::addRow("%s, only beside the installed program, absolute path", name)
            << "IFeelGood.wav" << true << mode << 1;
        QTest::addRow("%s, a directory of that name", name) << "folder.wav" << false << mode << 1;
        QTest::addRow("%s, no name", name) << "" << false << mode << 1;
    }
}

void TestSound::missingFileBeeps()
{
    QFETCH(QString, fileName);
    QFETCH(bool, absolute);
    QFETCH(SoundMode, mode);
    QVERIFY(QDir::current().mkpath(QStringLiteral("folder.wav")));
    if (absolute)
        fileName = QDir::current().absoluteFilePath(fileName);

    CountingBeeps device;
    SetSoundDevice(&device);
    PlaySoundCue(fileName, mode);
    QTEST(device.beeps, "beeps");
}

void TestSound::cueRunsNoEventsOfTheCaller_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<SoundMode>("mode");
    QTest::newRow("synchronous") << "Click.wav" << SoundMode::Synchronous;
    QTest::newRow("asynchronous") << "Click.wav" << SoundMode::Asynchronous;
    QTest::newRow("synchronous, missing file") << "Disconnect.wav" << SoundMode::Synchronous;
}

// Through the real device (with or without an audio output, whatever this
// machine has): the cue returns, and runs no event of the calling thread on
// the way, not even one that was due before it started.
void TestSound::cueRunsNoEventsOfTheCaller()
{
    QFETCH(QString, fileName);
    QFETCH(SoundMode, mode);
    bool ran = false;
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    PlaySoundCue(fileName, mode);
    QVERIFY(!ran);
    QTRY_VERIFY(ran); // the event was only held back
}

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
