#include "platform/sound.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pthread.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace zentavo {

namespace {

using Clock = std::chrono::steady_clock;

// How much sound the server holds ahead of what is heard, and how much is
// handed to it at a time. Between two handings the player looks for a newer
// cue, so a cue that cuts off another waits for about one chunk; only the
// last buffer of a sound, which the player waits out with the server, plays
// to its end before the next begins.
constexpr pa_usec_t ServerBufferUs = 50'000;
constexpr int ChunksPerSecond = 50;

using SoundFile = std::unique_ptr<SNDFILE, decltype(&sf_close)>;
using Stream = std::unique_ptr<pa_simple, decltype(&pa_simple_free)>;

// Whether a failed stream means that no server could be reached, rather
// than that the server refused this one sound.
bool noServer(int error)
{
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_TIMEOUT:
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
    case PA_ERR_PROTOCOL:
    case PA_ERR_VERSION:
        return true;
    default:
        return false;
    }
}

// A sample read as a float, as a 16-bit sample; out of range is full scale,
// and what is not a number is silence.
std::int16_t toSample(float value)
{
    if (std::isnan(value))
        return 0;
    return std::int16_t(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

struct Cue {
    QByteArray path;   // in the file system's encoding
    QByteArray client; // the name the server shows for this program
    QByteArray name;   // the name it shows for the sound
    std::uint64_t ticket = 0;
};

// Plays one sound at a time on a thread of its own. A new cue takes the
// place of one that has not started yet and cuts off the one that plays.
// Between cues the thread sleeps and holds no connection to the server.
class Player {
public:
    // Hands `cue` to the playback thread and returns its ticket.
    std::uint64_t start(Cue cue)
    {
        const std::lock_guard lock(m_mutex);
        cue.ticket = ++m_issued;
        m_next = std::move(cue);
        m_changed.notify_all();
        return m_issued;
    }

    // Waits until the cue with `ticket` has ended, has been cut off or has
    // failed, or until `limit` has passed.
    void waitForEnd(std::uint64_t ticket, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_ended >= ticket; });
    }

private:
    void run(std::stop_token stop)
    {
        pthread_setname_np(pthread_self(), "zentavo sound");
        std::unique_lock lock(m_mutex);
        while (m_changed.wait(lock, stop, [this] { return m_next.has_value(); })) {
            const Cue cue = std::move(*m_next);
            m_next.reset();
            // Every earlier cue has ended, or never started.
            m_ended = cue.ticket - 1;
            m_changed.notify_all();

            lock.unlock();
            play(cue, stop);
            lock.lock();

            m_ended = cue.ticket;
            m_changed.notify_all();
        }
        m_ended = m_issued; // shutting down: nobody waits for anything more
        m_changed.notify_all();
    }

    // A newer cue waits, or the program is ending.
    bool interrupted(const std::stop_token &stop)
    {
        const std::lock_guard lock(m_mutex);
        return m_next.has_value() || stop.stop_requested();
    }

    // Plays one file to its end, unless interrupted. The file may hold
    // anything: libsndfile reads what it can, and a file it cannot read, or
    // whose rate or channels the server could not take, is silent.
    void play(const Cue &cue, const std::stop_token &stop)
    {
        SF_INFO format{};
        const SoundFile file(sf_open(cue.path.constData(), SFM_READ, &format), &sf_close);
        if (!file || format.channels < 1 || format.channels > int(PA_CHANNELS_MAX)
            || format.samplerate < 1 || format.samplerate > int(PA_RATE_MAX))
            return;
        const pa_sample_spec spec{PA_SAMPLE_S16NE, std::uint32_t(format.samplerate),
                                  std::uint8_t(format.channels)};
        if (!pa_sample_spec_valid(&spec) || Clock::now() < m_retryServerAt)
            return;

        const auto unset = std::uint32_t(-1); // the server's choice
        const pa_buffer_attr buffer{unset, std::uint32_t(pa_usec_to_bytes(ServerBufferUs, &spec)),
                                    unset, unset, unset};
        int error = 0;
        const Stream stream(pa_simple_new(nullptr, cue.client.constData(), PA_STREAM_PLAYBACK,
                                          nullptr, cue.name.constData(), &spec, nullptr, &buffer,
                                          &error),
                            &pa_simple_free);
        if (!stream) {
            if (noServer(error))
                m_retryServerAt = Clock::now() + std::chrono::milliseconds(SystemSoundDevice::ServerRetryMs);
            return;
        }

        // Read as floats, which libsndfile scales to [-1, 1] from any encoding,
        // and handed on as 16-bit samples; a float file may hold anything.
        const sf_count_t chunkFrames = std::max(1, format.samplerate / ChunksPerSecond);
        const std::size_t chunkSamples = std::size_t(chunkFrames) * std::size_t(format.channels);
        std::vector<float> read(chunkSamples);
        std::vector<std::int16_t> samples(chunkSamples);
        while (!interrupted(stop)) {
            const sf_count_t frames = sf_readf_float(file.get(), read.data(), chunkFrames);
            if (frames <= 0) {
                // The last of it is with the server: wait until it is heard.
                pa_simple_drain(stream.get(), &error);
                return;
            }
            const std::size_t count = std::size_t(frames) * std::size_t(format.channels);
            std::transform(read.begin(), read.begin() + std::ptrdiff_t(count), samples.begin(), toSample);
            if (pa_simple_write(stream.get(), samples.data(), count * sizeof(std::int16_t), &error) < 0)
                return;
        }
        pa_simple_flush(stream.get(), &error); // cut off: drop what the server still holds
    }

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::optional<Cue> m_next;
    std::uint64_t m_issued = 0; // tickets handed out
    std::uint64_t m_ended = 0;  // every cue up to this ticket is over
    Clock::time_point m_retryServerAt; // the playback thread's own
    std::jthread m_thread{[this](std::stop_token stop) { run(std::move(stop)); }};
};

// The player, started by the first cue and stopped while the application
// object is destroyed: a sound still playing is cut off.
Player *s_player = nullptr;

void stopPlayer()
{
    delete s_player; // asks the thread to stop, and waits for it
    s_player = nullptr;
}

Player &player()
{
    if (!s_player) {
        s_player = new Player;
        qAddPostRoutine(&stopPlayer);
    }
    return *s_player;
}

// A relative name is looked up in the working directory first, then among
// the sounds installed with the program: share/zentavo/sounds beside its bin
// folder, found from where the program runs so that a moved prefix still works.
QFileInfo findSound(const QString &fileName)
{
    QFileInfo file(fileName);
    if (file.isFile() || fileName.isEmpty() || file.isAbsolute() || !QCoreApplication::instance())
        return file;
    const QDir installed(QDir::cleanPath(QCoreApplication::applicationDirPath()
                                         + QStringLiteral("/../share/zentavo/sounds")));
    const QFileInfo beside(installed, fileName);
    return beside.isFile() ? beside : file;
}

SoundDevice *s_installed = nullptr;

SoundDevice &device()
{
    static SystemSoundDevice system;
    return s_installed ? *s_installed : system;
}

} // namespace

void SystemSoundDevice::play(const QString &fileName, SoundMode mode)
{
    const QFileInfo file = findSound(fileName);
    if (!file.isFile()) {
        beep();
        return;
    }
    QByteArray client = QCoreApplication::applicationName().toUtf8();
    if (client.isEmpty())
        client = QByteArrayLiteral("Qt");
    Player &cues = player();
    const std::uint64_t ticket = cues.start(
        {QFile::encodeName(file.absoluteFilePath()), client, file.fileName().toUtf8()});
    if (mode == SoundMode::Synchronous)
        cues.waitForEnd(ticket, std::chrono::milliseconds(SynchronousLimitMs));
}

void SystemSoundDevice::beep()
{
    QApplication::beep();
}

void PlaySoundCue(const QString &fileName, SoundMode mode)
{
    device().play(fileName, mode);
}

void SetSoundDevice(SoundDevice *device)
{
    s_installed = device;
}

} // namespace zentavo
