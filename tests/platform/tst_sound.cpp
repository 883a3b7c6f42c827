#include "platform/sound.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace zentavo;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(zentavo::SoundMode)

namespace {

using Cue = std::pair<QString, SoundMode>;

// Skips the test (a macro: QSKIP returns from the function it stands in)
// when the test's own sound server could not be started.
#define REQUIRE_SERVER()                                                                           \
    do {                                                                                           \
        if (!m_server)                                                                             \
            QSKIP("no pulseaudio to start: scripts/install-deps.sh installs it, unless PipeWire "  \
                  "serves this desktop");                                                          \
    } while (false)

// Records the cues instead of playing them.
class RecordingDevice : public SoundDevice {
public:
    void play(const QString &fileName, SoundMode mode) override
    {
        cues.emplace_back(fileName, mode);
    }
    std::vector<Cue> cues;
};

// The real device, with the desktop's beep counted instead of sounded.
class CountingBeeps : public SystemSoundDevice {
public:
    int beeps = 0;

protected:
    void beep() override { ++beeps; }
};

// How a test sound is stored: libsndfile's format, rate and channels.
struct Encoding {
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    int rate = 22050;
    int channels = 1;
};

// Writes a sound of `ms` milliseconds: a 440 Hz tone at half of full scale,
// or silence when `loud` is false.
void writeSound(const QString &path, int ms, bool loud = true, Encoding encoding = {})
{
    SF_INFO info{};
    info.samplerate = encoding.rate;
    info.channels = encoding.channels;
    info.format = encoding.format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    QVERIFY2(file, sf_strerror(nullptr));
    const sf_count_t frames = sf_count_t(encoding.rate) * ms / 1000;
    std::vector<float> samples(std::size_t(frames) * std::size_t(encoding.channels));
    for (std::size_t i = 0; loud && i < samples.size(); ++i) {
        const auto frame = double(i / std::size_t(encoding.channels));
        samples[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * frame / encoding.rate));
    }
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    QCOMPARE(written, frames);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A wave file's header: RIFF, a 16-byte "fmt " chunk and the head of the
// "data" chunk, with every field given.
QByteArray waveHeader(quint16 encoding, quint16 channels, quint32 rate, quint16 bits,
                      quint32 dataBytes)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint16 blockAlign = quint16(channels * bits / 8);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << encoding << channels << rate << quint32(rate * blockAlign) << blockAlign
        << bits;
    out.writeRawData("data", 4);
    out << dataBytes;
    return bytes;
}

// The sink of the test's sound server.
constexpr auto Sink = "cues";

// Hears what the sink of the server at `address` plays, through its monitor:
// counts the 10 ms stretches that are not silent, from its start until it
// is destroyed.
class Listener {
public:
    static constexpr int BlockMs = 10;

    explicit Listener(const QString &address)
    {
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16NE, 8000, 1};
        const auto block = std::uint32_t(sampleFormat.rate * BlockMs / 1000 * sizeof(std::int16_t));
        const auto unset = std::uint32_t(-1);
        const pa_buffer_attr buffer{unset, unset, unset, unset, block};
        const QByteArray monitor = QByteArray(Sink) + ".monitor";
        int error = 0;
        m_stream.reset(pa_simple_new(address.toLocal8Bit().constData(), "tst_sound",
                                     PA_STREAM_RECORD, monitor.constData(), "listener",
                                     &sampleFormat, nullptr, &buffer, &error));
        if (!m_stream) {
            qWarning() << "cannot listen:" << pa_strerror(error);
            return;
        }
        m_thread = std::jthread([this, block](const std::stop_token &stop) {
            std::vector<std::int16_t> samples(block / sizeof(std::int16_t));
            while (!stop.stop_requested()
                   && pa_simple_read(m_stream.get(), samples.data(), block, nullptr) == 0) {
                const bool loud = std::any_of(samples.begin(), samples.end(),
                                              [](std::int16_t s) { return std::abs(s) > 2'000; });
                if (loud)
                    m_loudBlocks.fetch_add(1);
                m_blocks.fetch_add(1);
            }
        });
    }

    [[nodiscard]] bool listening() const { return bool(m_stream); }
    // How long the sink has played something audible so far.
    [[nodiscard]] int heardMs() const { return m_loudBlocks.load() * BlockMs; }
    // How much the sink has played, audible or not.
    [[nodiscard]] int playedMs() const { return m_blocks.load() * BlockMs; }

private:
    std::unique_ptr<pa_simple, decltype(&pa_simple_free)> m_stream{nullptr, &pa_simple_free};
    std::atomic<int> m_loudBlocks{0};
    std::atomic<int> m_blocks{0};
    std::jthread m_thread; // stops first, while the stream is still there
};

// A PulseAudio server of the test's own, with no hardware: a null sink
// that takes sound in real time and plays it into nothing, and a socket in
// a private folder. It dies with the test, even if the test crashes.
//
// The null sink plays in blocks of up to 2 s while nobody asks for less, and
// takes a lower latency only when its current block ends. A listener that
// asks for 10 ms stays connected as long as the server runs, so that a
// sound is played when it comes, as on a desktop.
class SoundServer {
public:
    ~SoundServer() { stop(); }

    // Starts the server, and waits until it takes connections and its sink
    // plays with a low latency.
    [[nodiscard]] bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || !m_dir.isValid())
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable :
             {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            environment.insert(QString::fromLatin1(variable), m_dir.path());
        environment.remove(QStringLiteral("DISPLAY"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("log")));
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const QStringList arguments{
            QStringLiteral("--daemonize=no"),
            QStringLiteral("-n"), // no configuration: only the two modules below
            QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--load=module-null-sink sink_name=%1").arg(QLatin1String(Sink)),
            QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1")
                .arg(socket()),
        };
        m_process.start(program, arguments);
        const bool ready = m_process.waitForStarted()
                           && QTest::qWaitFor(
                               [this] { return QFileInfo::exists(socket()) || !running(); }, 10'000)
                           && running();
        if (!ready) {
            qWarning() << "pulseaudio did not start:" << log();
            return false;
        }
        // The socket's file is there a moment before the server listens on
        // it (bind, then listen): the first connection may be refused.
        for (QDeadlineTimer deadline(10'000);; QTest::qWait(50)) {
            m_keeper.emplace(address());
            if (m_keeper->listening() || !running() || deadline.hasExpired())
                break;
        }
        if (!m_keeper->listening()) {
            qWarning() << "pulseaudio does not take connections:" << log();
            return false;
        }
        // Once the sink has played 2.5 s to the listener, its 2 s block is over.
        return QTest::qWaitFor([this] { return m_keeper->playedMs() >= 2'500; }, 10'000);
    }

    void stop()
    {
        m_keeper.reset();
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
        m_process.waitForFinished();
    }

    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] QString address() const { return QStringLiteral("unix:") + socket(); }
    [[nodiscard]] QByteArray log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    [[nodiscard]] QString socket() const { return m_dir.filePath(QStringLiteral("native")); }

    QTemporaryDir m_dir;
    QProcess m_process;
    std::optional<Listener> m_keeper;
};

// How much of this process is in memory, in kB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return -1;
}

// Plays a cue through the real device and returns how long the call took.
std::chrono::milliseconds timedCue(const QString &fileName, SoundMode mode)
{
    QElapsedTimer clock;
    clock.start();
    PlaySoundCue(fileName, mode);
    return std::chrono::milliseconds(clock.elapsed());
}

// Plays tone.wav (2 s long) ten times, synchronous and asynchronous in
// turn; how long the calls took together, in ms.
qint64 tenCuesOfATwoSecondSound()
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 5; ++i) {
        PlaySoundCue(QStringLiteral("tone.wav"), SoundMode::Synchronous);
        PlaySoundCue(QStringLiteral("tone.wav"), SoundMode::Asynchronous);
    }
    return clock.elapsed();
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

    // Through a real sound server started by the test.
    void synchronousCueEndsWithItsSound_data();
    void synchronousCueEndsWithItsSound();
    void asynchronousCueReturnsAtOncePlaysOn();
    void newCueCutsOffThePlayingOne_data();
    void newCueCutsOffThePlayingOne();
    void longSoundHoldsTheCallerAtMostTheLimit_data();
    void longSoundHoldsTheCallerAtMostTheLimit();
    void unreadableFileIsSilent_data();
    void unreadableFileIsSilent();
    void unansweringServerMeansSilenceAtOnce();
    // These two stop the server; they run last.
    void noServerMeansSilenceAtOnce();
    void serverThatStartsLaterIsUsed();

private:
    QString installedSounds() const;

    QTemporaryDir m_workDir;
    QString m_startDir;
    std::optional<SoundServer> m_server;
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
    writeSound(installedSounds() + QStringLiteral("/IFeelGood.wav"), 50, false);

    // Every cue of this test goes to the test's own server, never to a
    // desktop's: the client library takes the server's address from here.
    m_server.emplace();
    if (!m_server->start())
        m_server.reset();
    else
        qputenv("PULSE_SERVER", m_server->address().toLocal8Bit());
}

void TestSound::cleanupTestCase()
{
    m_server.reset();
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
    writeSound(QStringLiteral("Click.wav"), 50, false);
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
        QTest::addRow("%s, only beside the installed program", name)
            << "IFeelGood.wav" << false << mode << 0;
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

// Through the real device: the cue returns, and runs no event of the
// calling thread on the way, not even one that was due before it started.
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

void TestSound::synchronousCueEndsWithItsSound_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("ms");
    // The game's own cues, as the build makes them (22050 Hz, 16-bit mono).
    const QDir built(QStringLiteral(ZENTAVO_SOUNDS_DIR));
    for (const char *name : {"Error.wav", "Click.wav", "Connection.wav", "Disconnect.wav",
                             "IFeelGood.wav", "holyshit.wav"}) {
        SF_INFO info{};
        SNDFILE *file = sf_open(QFile::encodeName(built.filePath(QLatin1String(name))).constData(),
                                SFM_READ, &info);
        QVERIFY2(file, name);
        sf_close(file);
        QTest::newRow(name) << built.filePath(QLatin1String(name))
                            << int(info.frames * 1000 / info.samplerate);
    }
    // Any recording of those names serves: other encodings, rates, channels.
    QTest::newRow("8-bit, 11025 Hz") << "u8.wav" << 600;
    QTest::newRow("float, 48000 Hz stereo") << "float.wav" << 600;
    QTest::newRow("IMA ADPCM, 44100 Hz") << "adpcm.wav" << 600;
    // As long as a cue may hold the caller, and no longer.
    QTest::newRow("as long as the limit")
        << "long.wav"
        << SystemSoundDevice::SynchronousLimitMs - SystemSoundDevice::SynchronousMarginMs;
}

// The call returns once the sound has been played, not before, and what the
// server played was the sound.
void TestSound::synchronousCueEndsWithItsSound()
{
    QFETCH(QString, fileName);
    QFETCH(int, ms);
    REQUIRE_SERVER();
    writeSound(QStringLiteral("u8.wav"), 600, true, {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1});
    writeSound(QStringLiteral("float.wav"), 600, true, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2});
    writeSound(QStringLiteral("adpcm.wav"), 600, true,
               {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 44100, 1});
    if (fileName == QStringLiteral("long.wav"))
        writeSound(fileName, ms);

    const Listener listener(m_server->address());
    QVERIFY(listener.listening());
    const auto took = timedCue(fileName, SoundMode::Synchronous);
    // The server may report the end up to one buffer early.
    QVERIFY2(
        took >= std::chrono::milliseconds(ms) - 50ms,
        qPrintable(
            QStringLiteral("returned after %1 ms of a %2 ms sound").arg(took.count()).arg(ms)));
    QVERIFY2(took < std::chrono::milliseconds(ms + SystemSoundDevice::SynchronousMarginMs),
             "returned at the limit, not at the sound's end");
    QTRY_VERIFY(listener.heardMs() > 0);
}

void TestSound::asynchronousCueReturnsAtOncePlaysOn()
{
    REQUIRE_SERVER();
    writeSound(QStringLiteral("tone.wav"), 1'000);
    const Listener listener(m_server->address());
    QVERIFY(listener.listening());
    const auto took = timedCue(QStringLiteral("tone.wav"), SoundMode::Asynchronous);
    QVERIFY2(took < 1'000ms, qPrintable(QStringLiteral("returned after %1 ms").arg(took.count())));
    // ... and the sound plays on to its end.
    QTRY_VERIFY_WITH_TIMEOUT(listener.heardMs() >= 800, 5'000);
}

void TestSound::newCueCutsOffThePlayingOne_data()
{
    QTest::addColumn<SoundMode>("mode");
    QTest::newRow("by a synchronous cue") << SoundMode::Synchronous;
    QTest::newRow("by an asynchronous cue") << SoundMode::Asynchronous;
}

// A 2 s tone plays for 300 ms, then a silent cue starts: from then on
// nothing is heard, where without the cut the tone would go on for 1.7 s.
void TestSound::newCueCutsOffThePlayingOne()
{
    QFETCH(SoundMode, mode);
    REQUIRE_SERVER();
    writeSound(QStringLiteral("tone.wav"), 2'000);
    writeSound(QStringLiteral("silence.wav"), 500, false);

    const Listener listener(m_server->address());
    QVERIFY(listener.listening());
    PlaySoundCue(QStringLiteral("tone.wav"), SoundMode::Asynchronous);
    QTRY_VERIFY(listener.heardMs() > 0);
    QTest::qWait(300);
    const int heardBeforeCut = listener.heardMs();
    PlaySoundCue(QStringLiteral("silence.wav"), mode);
    QTest::qWait(2'000); // longer than the rest of the tone
    QVERIFY2(listener.heardMs() <= heardBeforeCut + 300,
             qPrintable(QStringLiteral("heard %1 ms before the second cue and %2 ms in all")
                            .arg(heardBeforeCut)
                            .arg(listener.heardMs())));
}

void TestSound::longSoundHoldsTheCallerAtMostTheLimit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("audible");
    QTest::newRow("an 11 s tone") << "tone" << true;
    // 60 s, as its header says: 60 frames at 1 Hz.
    QTest::newRow("60 frames at 1 Hz") << "lying" << true;
    // Hours of it, with a valid header; a sparse file, quick to make.
    QTest::newRow("1 GB of silence") << "silence" << false;
}

// A sound longer than any cue, or one whose header says so, holds a
// synchronous cue no longer than SynchronousLimitMs; the rest of it plays on
// without holding the caller, and the file is read as it plays, not at once.
void TestSound::longSoundHoldsTheCallerAtMostTheLimit()
{
    QFETCH(QString, kind);
    QFETCH(bool, audible);
    REQUIRE_SERVER();
    const QString fileName = QStringLiteral("Click.wav");
    if (kind == QStringLiteral("tone")) {
        writeSound(fileName, 11'000);
    } else if (kind == QStringLiteral("lying")) {
        QByteArray samples;
        for (int i = 0; i < 60; ++i)
            samples += i % 2 ? QByteArray("\x00\x40", 2) : QByteArray("\x00\xc0", 2);
        writeBytes(fileName, waveHeader(1, 1, 1, 16, quint32(samples.size())) + samples);
    } else {
        constexpr quint32 Bytes = 1u << 30;
        writeBytes(fileName, waveHeader(1, 2, 44100, 16, Bytes));
        QFile file(fileName);
        QVERIFY(file.resize(file.size() + Bytes));
    }

    const Listener listener(m_server->address());
    QVERIFY(listener.listening());
    const qint64 residentBefore = residentKb();
    const auto took = timedCue(fileName, SoundMode::Synchronous);
    const auto limit = std::chrono::milliseconds(SystemSoundDevice::SynchronousLimitMs);
    QVERIFY2(took < limit + 300ms,
             qPrintable(QStringLiteral("held the caller %1 ms").arg(took.count())));
    const int heardBy = listener.heardMs();
    QTest::qWait(1'000);
    QVERIFY2(residentKb() - residentBefore < 32 * 1024,
             qPrintable(QStringLiteral("%1 kB more in memory").arg(residentKb() - residentBefore)));
    if (audible) {
        // Playing on, still.
        QVERIFY(heardBy > 0);
        QTRY_VERIFY(listener.heardMs() > heardBy + 500);
    } else {
        QVERIFY(took > limit - 50ms); // it did play, and did hold the caller up to the limit
        QCOMPARE(listener.heardMs(), 0);
    }
    // The next cue cuts the rest off.
    writeSound(QStringLiteral("silence.wav"), 50, false);
    PlaySoundCue(QStringLiteral("silence.wav"), SoundMode::Synchronous);
}

void TestSound::unreadableFileIsSilent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray samples(4'410, '\x40');
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("not a sound\n");
    QTest::newRow("header cut short") << waveHeader(1, 1, 22050, 16, 4'410).left(20);
    QTest::newRow("no channels") << waveHeader(1, 0, 22050, 16, 4'410) + samples;
    QTest::newRow("1000 channels") << waveHeader(1, 1'000, 22050, 16, 4'410) + samples;
    QTest::newRow("rate 0") << waveHeader(1, 1, 0, 16, 4'410) + samples;
    QTest::newRow("rate 4 GHz") << waveHeader(1, 1, 4'000'000'000u, 16, 4'410) + samples;
    QTest::newRow("unknown encoding") << waveHeader(0x7777, 1, 22050, 16, 4'410) + samples;
    QTest::newRow("0 bits") << waveHeader(1, 1, 22050, 0, 4'410) + samples;
}

// A file that is there but holds no sound that can be played: silent, no
// beep, the call returns, and the next cue plays as usual.
void TestSound::unreadableFileIsSilent()
{
    QFETCH(QByteArray, bytes);
    REQUIRE_SERVER();
    writeBytes(QStringLiteral("Error.wav"), bytes);
    writeSound(QStringLiteral("tone.wav"), 300);

    CountingBeeps device;
    SetSoundDevice(&device);
    const Listener listener(m_server->address());
    QVERIFY(listener.listening());
    PlaySoundCue(QStringLiteral("Error.wav"), SoundMode::Synchronous);
    PlaySoundCue(QStringLiteral("Error.wav"), SoundMode::Asynchronous);
    QCOMPARE(device.beeps, 0);
    QTest::qWait(200);
    QCOMPARE(listener.heardMs(), 0);

    PlaySoundCue(QStringLiteral("tone.wav"), SoundMode::Synchronous);
    QTRY_VERIFY(listener.heardMs() > 0);
}

// A server that takes the connection and never answers, as a hung one
// does: the first cue gives up on it soon, the next ones do not wait for it
// at all, and all are silent.
void TestSound::unansweringServerMeansSilenceAtOnce()
{
    if (!m_server) // earlier cues found none: forgotten once ServerRetryMs has passed
        QTest::qWait(SystemSoundDevice::ServerRetryMs);
    QLocalServer hung;
    QVERIFY(hung.listen(m_workDir.filePath(QStringLiteral("hung"))));
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + hung.fullServerName()).toLocal8Bit());
    const auto restore = qScopeGuard([this] {
        if (m_server)
            qputenv("PULSE_SERVER", m_server->address().toLocal8Bit());
        else
            qunsetenv("PULSE_SERVER");
    });
    writeSound(QStringLiteral("tone.wav"), 2'000);
    CountingBeeps device;
    SetSoundDevice(&device);

    const qint64 took = tenCuesOfATwoSecondSound();
    QVERIFY2(took < 2'000,
             qPrintable(QStringLiteral("ten cues of a 2 s sound took %1 ms").arg(took)));
    QTRY_VERIFY(hung.hasPendingConnections()); // it was asked
    QCOMPARE(device.beeps, 0);
}

// With no server, cues are silent and return at once: a synchronous cue
// does not wait for a sound that cannot play, and no cue waits on a
// connection.
void TestSound::noServerMeansSilenceAtOnce()
{
    REQUIRE_SERVER();
    // Earlier cues that found no server are forgotten: these look again.
    QTest::qWait(SystemSoundDevice::ServerRetryMs);
    m_server->stop();
    writeSound(QStringLiteral("tone.wav"), 2'000);
    CountingBeeps device;
    SetSoundDevice(&device);
    const qint64 took = tenCuesOfATwoSecondSound();
    QVERIFY2(took < 2'000,
             qPrintable(QStringLiteral("ten cues of a 2 s sound took %1 ms").arg(took)));
    QCOMPARE(device.beeps, 0);
}

// A server that appears after cues found none is used once ServerRetryMs
// has passed; until then cues stay silent without looking for it.
void TestSound::serverThatStartsLaterIsUsed()
{
    REQUIRE_SERVER();
    m_server->stop();
    SoundServer later;
    QVERIFY(later.start()); // but not told to the client yet
    writeSound(QStringLiteral("tone.wav"), 600);
    PlaySoundCue(QStringLiteral("tone.wav"), SoundMode::Synchronous); // finds no server

    qputenv("PULSE_SERVER", later.address().toLocal8Bit());
    const Listener listener(later.address());
    QVERIFY(listener.listening());
    QVERIFY(timedCue(QStringLiteral("tone.wav"), SoundMode::Synchronous) < 600ms);
    QTest::qWait(200);
    QCOMPARE(listener.heardMs(), 0);

    QTest::qWait(SystemSoundDevice::ServerRetryMs);
    const auto took = timedCue(QStringLiteral("tone.wav"), SoundMode::Synchronous);
    QVERIFY2(took >= 550ms, qPrintable(QStringLiteral("returned after %1 ms").arg(took.count())));
    QTRY_VERIFY(listener.heardMs() > 0);
}

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
