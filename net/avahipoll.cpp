#include "net/avahipoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <climits>

// Avahi declares these two types and leaves their definition to each
// implementation of AvahiPoll. Both belong to the AvahiQtPoll that made them.

struct AvahiWatch final : public QObject {
    AvahiWatch(QObject *poll, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
               void *userdata)
        : QObject(poll)
        , m_fd(fd)
        , m_callback(callback)
        , m_userdata(userdata)
    {
        m_read.setSocket(fd);
        m_write.setSocket(fd);
        connect(&m_read, &QSocketNotifier::activated, this, &AvahiWatch::ready);
        connect(&m_write, &QSocketNotifier::activated, this, &AvahiWatch::ready);
        update(events);
    }

    void update(AvahiWatchEvent events)
    {
        m_events = events;
        m_read.setEnabled(m_callback && (events & AVAHI_WATCH_IN) != 0);
        m_write.setEnabled(m_callback && (events & AVAHI_WATCH_OUT) != 0);
    }

    // What happened, for the callback under way; nothing outside it.
    [[nodiscard]] AvahiWatchEvent happened() const { return m_happened; }

    // Never calls back again; gone once control is back in the event loop.
    void release()
    {
        m_callback = nullptr;
        m_read.setEnabled(false);
        m_write.setEnabled(false);
        deleteLater();
    }

private:
    // A notifier says the descriptor is ready; poll() tells exactly how, so
    // that Avahi hears of a hang-up or an error as such.
    void ready()
    {
        if (!m_callback)
            return;
        pollfd ready{m_fd, static_cast<short>(m_events), 0};
        if (::poll(&ready, 1, 0) <= 0)
            return;
        const int wanted = m_events | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP;
        m_happened = static_cast<AvahiWatchEvent>(ready.revents & wanted);
        if (m_happened != 0)
            m_callback(this, m_fd, m_happened, m_userdata);
        m_happened = {};
    }

    const int m_fd;
    AvahiWatchCallback m_callback;
    void *const m_userdata;
    AvahiWatchEvent m_events{};
    AvahiWatchEvent m_happened{};
    QSocketNotifier m_read{QSocketNotifier::Read};
    QSocketNotifier m_write{QSocketNotifier::Write};
};

struct AvahiTimeout final : public QObject {
    AvahiTimeout(QObject *poll, const timeval *when, AvahiTimeoutCallback callback, void *userdata)
        : QObject(poll)
        , m_callback(callback)
        , m_userdata(userdata)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_callback)
                m_callback(this, m_userdata);
        });
        update(when);
    }

    // Armed for the absolute time `when`, or disabled without one.
    void update(const timeval *when)
    {
        if (when && m_callback)
            m_timer.start(until(*when));
        else
            m_timer.stop();
    }

    void release()
    {
        m_callback = nullptr;
        m_timer.stop();
        deleteLater();
    }

private:
    // From now until `when` on the gettimeofday() clock, rounded up so that a
    // timeout never fires before its time; nothing for a time already past.
    static std::chrono::milliseconds until(const timeval &when)
    {
        using namespace std::chrono;
        timeval now{};
        ::gettimeofday(&now, nullptr);
        const auto left = (seconds(when.tv_sec) + microseconds(when.tv_usec))
                          - (seconds(now.tv_sec) + microseconds(now.tv_usec));
        return std::clamp(ceil<milliseconds>(left), milliseconds(0), milliseconds(INT_MAX));
    }

    AvahiTimeoutCallback m_callback;
    void *const m_userdata;
    QTimer m_timer;
};

namespace zentavo {

namespace {

QObject *owner(const AvahiPoll *api)
{
    return static_cast<AvahiQtPoll *>(api->userdata);
}

AvahiWatch *watchNew(const AvahiPoll *api, int fd, AvahiWatchEvent events,
                     AvahiWatchCallback callback, void *userdata)
{
    return new AvahiWatch(owner(api), fd, events, callback, userdata);
}

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent events)
{
    watch->update(events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *watch)
{
    return watch->happened();
}

void watchFree(AvahiWatch *watch)
{
    watch->release();
}

AvahiTimeout *timeoutNew(const AvahiPoll *api, const timeval *when, AvahiTimeoutCallback callback,
                         void *userdata)
{
    return new AvahiTimeout(owner(api), when, callback, userdata);
}

void timeoutUpdate(AvahiTimeout *timeout, const timeval *when)
{
    timeout->update(when);
}

void timeoutFree(AvahiTimeout *timeout)
{
    timeout->release();
}

} // namespace

AvahiQtPoll::AvahiQtPoll(QObject *parent)
    : QObject(parent)
    , m_api{.userdata = this,
            .watch_new = watchNew,
            .watch_update = watchUpdate,
            .watch_get_events = watchGetEvents,
            .watch_free = watchFree,
            .timeout_new = timeoutNew,
            .timeout_update = timeoutUpdate,
            .timeout_free = timeoutFree}
{}

AvahiQtPoll::~AvahiQtPoll() = default;

} // namespace zentavo
