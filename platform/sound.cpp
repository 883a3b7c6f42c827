#include "platform/sound.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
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

// How far ahead of what is heard the server is given sound: a cue starts to
// play once that much is there, or all of it if it is shorter.
constexpr pa_usec_t ServerBufferUs = 50'000;
// The most sound the server is given ahead of what is heard, and so the most
// that is read from a file ahead of it: a cue as long as a synchronous cue
// may hold the caller goes to the server at once, a longer one as it plays.
constexpr pa_usec_t MostBufferedUs = pa_usec_t(SystemSoundDevice::SynchronousLimitMs) * 1'000;
// The most frames read from a file at a time.
constexpr std::size_t FramesPerRead = 4'096;
// How often the playback thread looks for a newer cue or the program's end
// while a cue plays; it sleeps between cues.
constexpr pa_usec_t TickUs = 20'000;
// How long a server may take to answer: one that answers later is treated
// as no server.
constexpr auto ServerAnswerLimit = std::chrono::milliseconds(500);

using SoundFile = std::unique_ptr<SNDFILE, decltype(&sf_close)>;

// Whether a failed connection means that no server could be reached,
// rather than that the server refused this one sound.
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

// How long a sound lasts, as its header says: frames at its rate (which may
// be a lie, and as long as the file system allows).
std::chrono::microseconds soundLength(const SF_INFO &format)
{
    if (format.frames <= 0 || format.samplerate < 1)
        return {};
    const sf_count_t seconds = format.frames / format.samplerate;
    const sf_count_t rest = format.frames % format.samplerate;
    constexpr sf_count_t MostSeconds = sf_count_t(1) << 31; // 68 years, far beyond any file
    return std::chrono::microseconds(std::min(seconds, MostSeconds) * 1'000'000
                                     + rest * 1'000'000 / format.samplerate);
}

// One cue's way to the server: a connection with one playback stream, and
// the libpulse thread that serves them. Made for a cue and closed after it,
// so that nothing stays connected between cues.
//
// The playback thread holds the lock of the libpulse thread from start to
// end and sleeps in wait(); every change of the connection or the stream, a
// request for more sound, the end of a drain and a tick every TickUs wake it.
class ServerConnection {
public:
    ServerConnection()
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_set_name(m_loop.get(), "zentavo pulse");
        if (pa_threaded_mainloop_start(m_loop.get()) < 0) {
            m_loop.reset();
            return;
        }
        pa_threaded_mainloop_lock(m_loop.get());
    }

    ~ServerConnection()
    {
        if (!m_loop)
            return;
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            if (m_tick)
                pa_threaded_mainloop_get_api(m_loop.get())->time_free(m_tick);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop.get());
        pa_threaded_mainloop_stop(m_loop.get());
    }

    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;

    // Starts connecting to the desktop's server, without ever starting one.
    bool connect(const char *client)
    {
        if (!m_loop)
            return false;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop.get()), client);
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, &ServerConnection::wake, this);
        m_tick = pa_context_rttime_new(m_context, pa_rtclock_now() + TickUs,
                                       &ServerConnection::tick, this);
        return pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0;
    }

    // Whether the server has taken the connection; false while it has not
    // answered yet, and once it has refused.
    bool connected() const { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }
    bool connectionFailed() const { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)); }
    int error() const { return m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL; }

    // A stream whose buffer takes `bytes` at once (the whole sound, up to
    // MostBufferedUs of it), so that a sink which asks for sound only now and
    // then (a null sink, every two seconds) has all of a cue from the start.
    bool openStream(const char *name, const pa_sample_spec &sampleFormat, std::size_t bytes)
    {
        m_stream = pa_stream_new(m_context, name, &sampleFormat, nullptr);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(m_stream, &ServerConnection::wake, this);
        pa_stream_set_write_callback(m_stream, &ServerConnection::wakeToWrite, this);
        pa_stream_set_started_callback(m_stream, &ServerConnection::onStarted, this);
        const auto unset = std::uint32_t(-1); // the server's choice
        const std::size_t least = pa_usec_to_bytes(ServerBufferUs, &sampleFormat);
        const std::size_t most = pa_usec_to_bytes(MostBufferedUs, &sampleFormat);
        const pa_buffer_attr buffer{unset, std::uint32_t(std::clamp(bytes, least, most)), unset,
                                    unset, unset};
        return pa_stream_connect_playback(m_stream, nullptr, &buffer, PA_STREAM_NOFLAGS, nullptr,
                                          nullptr)
               == 0;
    }

    bool streamReady() const { return pa_stream_get_state(m_stream) == PA_STREAM_READY; }
    // The stream, or the connection under it, has failed or gone.
    bool broken() const
    {
        return connectionFailed()
               || (m_stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)));
    }

    // How many bytes the server takes now.
    std::size_t writable() const
    {
        const std::size_t bytes = pa_stream_writable_size(m_stream);
        return bytes == std::size_t(-1) ? 0 : bytes;
    }

    bool write(const void *data, std::size_t bytes)
    {
        if (!m_firstWrite)
            m_firstWrite = Clock::now();
        return pa_stream_write(m_stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0;
    }

    // Asks the server to report when it has played everything written.
    void drain()
    {
        m_drained = false;
        if (pa_operation *operation = pa_stream_drain(m_stream, &ServerConnection::onDrained, this))
            pa_operation_unref(operation);
        else
            m_drained = true;
    }
    bool drained() const { return m_drained; }

    // When the sound has been heard to its end, at the latest, if it lasts
    // `length`: that long after the server started to play it, or (when the
    // server does not say, as a sink already playing does not) after the
    // first sound was written, plus the buffer asked for.
    std::optional<Clock::time_point> heardBy(std::chrono::microseconds length) const
    {
        if (m_startedAt)
            return *m_startedAt + length;
        if (m_firstWrite)
            return *m_firstWrite + length + std::chrono::microseconds(ServerBufferUs);
        return std::nullopt;
    }

    // Sleeps until something happens, a tick at the latest.
    void wait() { pa_threaded_mainloop_wait(m_loop.get()); }

private:
    static void wake(pa_context *, void *self) { static_cast<ServerConnection *>(self)->signal(); }
    static void wake(pa_stream *, void *self) { static_cast<ServerConnection *>(self)->signal(); }
    static void wakeToWrite(pa_stream *, std::size_t, void *self)
    {
        static_cast<ServerConnection *>(self)->signal();
    }
    static void onStarted(pa_stream *, void *self)
    {
        auto *connection = static_cast<ServerConnection *>(self);
        if (!connection->m_startedAt)
            connection->m_startedAt = Clock::now();
        connection->signal();
    }
    static void onDrained(pa_stream *, int, void *self)
    {
        auto *connection = static_cast<ServerConnection *>(self);
        connection->m_drained = true;
        connection->signal();
    }
    static void tick(pa_mainloop_api *, pa_time_event *event, const timeval *, void *self)
    {
        auto *connection = static_cast<ServerConnection *>(self);
        pa_context_rttime_restart(connection->m_context, event, pa_rtclock_now() + TickUs);
        connection->signal();
    }

    void signal() { pa_threaded_mainloop_signal(m_loop.get(), 0); }

    std::unique_ptr<pa_threaded_mainloop, decltype(&pa_threaded_mainloop_free)> m_loop{
        pa_threaded_mainloop_new(), &pa_threaded_mainloop_free};
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_tick = nullptr;
    bool m_drained = false;
    std::optional<Clock::time_point> m_startedAt;
    std::optional<Clock::time_point> m_firstWrite;
};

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
    // whose rate or channels the server does not take, is silent.
    void play(const Cue &cue, const std::stop_token &stop)
    {
        SF_INFO format{};
        const SoundFile file(sf_open(cue.path.constData(), SFM_READ, &format), &sf_close);
        if (!file || format.channels < 1 || format.channels > int(PA_CHANNELS_MAX)
            || format.samplerate < 1 || format.samplerate > int(PA_RATE_MAX))
            return;
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16NE, std::uint32_t(format.samplerate),
                                          std::uint8_t(format.channels)};
        if (!pa_sample_spec_valid(&sampleFormat) || Clock::now() < m_retryServerAt)
            return;

        ServerConnection server;
        if (!server.connect(cue.client.constData())) {
            noServerFor(server.error());
            return;
        }
        const auto answerBy = Clock::now() + ServerAnswerLimit;
        while (!server.connected()) {
            if (server.connectionFailed() || Clock::now() > answerBy) {
                noServerFor(server.connectionFailed() ? server.error() : PA_ERR_TIMEOUT);
                return;
            }
            if (interrupted(stop))
                return;
            server.wait();
        }
        const auto length = soundLength(format);
        const auto soundBytes = pa_usec_to_bytes(
            pa_usec_t(std::min(length, std::chrono::microseconds(MostBufferedUs)).count()),
            &sampleFormat);
        if (!server.openStream(cue.name.constData(), sampleFormat, soundBytes))
            return;
        while (!server.streamReady()) {
            if (server.broken() || interrupted(stop))
                return;
            server.wait();
        }

        // Read as floats, which libsndfile scales to [-1, 1] from any
        // encoding, and handed on as 16-bit samples as the server asks for
        // them; a float file may hold anything.
        const auto frameBytes = std::size_t(format.channels) * sizeof(std::int16_t);
        std::vector<float> read;
        std::vector<std::int16_t> samples;
        sf_count_t left = format.frames; // known for a file that can be read to its end
        while (left > 0) {
            if (server.broken())
                return;
            if (interrupted(stop))
                return; // closing the stream cuts the sound off
            const std::size_t frames = std::min(server.writable() / frameBytes, FramesPerRead);
            if (frames == 0) {
                server.wait();
                continue;
            }
            read.resize(frames * std::size_t(format.channels));
            const sf_count_t got = sf_readf_float(file.get(), read.data(), sf_count_t(frames));
            if (got <= 0)
                break;
            left -= got;
            const std::size_t count = std::size_t(got) * std::size_t(format.channels);
            samples.resize(count);
            std::transform(read.begin(), read.begin() + std::ptrdiff_t(count), samples.begin(),
                           toSample);
            if (!server.write(samples.data(), count * sizeof(std::int16_t)))
                return;
        }

        // Everything is with the server: the cue ends when it has played it.
        // A sink that plays in long blocks (a null sink takes two seconds at
        // a time, whatever latency a stream asks for) reports that late; the
        // sound itself is over once its own length has passed since it
        // started, and then whoever waits for it goes on while the stream
        // drains.
        bool told = false;
        server.drain();
        while (!server.drained() && !server.broken() && !interrupted(stop)) {
            if (const auto end = server.heardBy(length); !told && end && Clock::now() >= *end) {
                told = true;
                heard(cue.ticket);
            }
            server.wait();
        }
    }

    // The cue with `ticket` has been heard to its end.
    void heard(std::uint64_t ticket)
    {
        const std::lock_guard lock(m_mutex);
        m_ended = std::max(m_ended, ticket);
        m_changed.notify_all();
    }

    // Cues do not look for a server again for a while after `error` said
    // that there is none, or none that answers.
    void noServerFor(int error)
    {
        if (noServer(error))
            m_retryServerAt = Clock::now()
                              + std::chrono::milliseconds(SystemSoundDevice::ServerRetryMs);
    }

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::optional<Cue> m_next;
    std::uint64_t m_issued = 0;        // tickets handed out
    std::uint64_t m_ended = 0;         // every cue up to this ticket is over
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

// How long a synchronous cue may hold the caller: the sound's own length and
// a margin for the server to connect and start, so that a cue plays to its
// end and a server that hangs holds the window no longer than that; and never
// more than SynchronousLimitMs, whatever the file says of its length.
std::chrono::milliseconds synchronousLimit(const QFileInfo &file)
{
    const std::chrono::milliseconds limit(SystemSoundDevice::SynchronousLimitMs);
    SF_INFO format{};
    const SoundFile sound(
        sf_open(QFile::encodeName(file.absoluteFilePath()).constData(), SFM_READ, &format),
        &sf_close);
    if (!sound || format.samplerate < 1 || format.frames < 0)
        return limit;
    const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(soundLength(format));
    return std::min(length + std::chrono::milliseconds(SystemSoundDevice::SynchronousMarginMs),
                    limit);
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
        cues.waitForEnd(ticket, synchronousLimit(file));
}

void SystemSoundDevice::beep()
{
    QApplication::beep();
}

namespace {
std::atomic<bool> s_muted{false};
} // namespace

void PlaySoundCue(const QString &fileName, SoundMode mode)
{
    if (s_muted.load(std::memory_order_relaxed))
        return;
    device().play(fileName, mode);
}

void SetSoundMuted(bool muted)
{
    s_muted.store(muted, std::memory_order_relaxed);
}

bool SoundMuted()
{
    return s_muted.load(std::memory_order_relaxed);
}

void SetSoundDevice(SoundDevice *device)
{
    s_installed = device;
}

} // namespace zentavo
