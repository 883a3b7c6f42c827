// Avahi's watches and timeouts run by Qt's event loop: what a watch reports
// on a real pipe, when a timeout fires, and both freed or changed from inside
// their own callbacks, as Avahi does.

#include "net/avahipoll.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>

using namespace zentavo;
using namespace std::chrono_literals;

// Declared as a metatype so that a test table can hold the value: addColumn and QFETCH pass each
// cell through Qt's type system.
Q_DECLARE_METATYPE(AvahiWatchEvent)

namespace {

// Owns both descriptors, with -1 marking an end that is closed or was never opened. Copying is
// deleted because two owners would close the same descriptors.
class Pipe {
public:
    Pipe() { QVERIFY(::pipe2(m_ends.data(), O_CLOEXEC | O_NONBLOCK) == 0); }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    [[nodiscard]] int readEnd() const { return m_ends[0]; }
    [[nodiscard]] int writeEnd() const { return m_ends[1]; }
    // None of the tests reads the byte back, so a pipe written to once stays readable, and a watch
    // asking for input has something to report at each turn of the loop.
    void write() { QCOMPARE(::write(m_ends[1], "x", 1), ssize_t{1}); }
    // The slot is set to -1 before the close, so closing an end in a test and again in the
    // destructor is harmless; a second close could hit a descriptor number already reused.
    void closeEnd(std::size_t end)
    {
        if (m_ends[end] >= 0)
            ::close(std::exchange(m_ends[end], -1));
    }

private:
    std::array<int, 2> m_ends{-1, -1};
};

// What a watch's callback saw, and what it does each time.
struct WatchLog {
    // The log is handed to the watch as its userdata, so it must outlive the watch's last
    // callback. The null default is for a log made before its poll, which needs api set before any
    // callback runs.
    explicit WatchLog(const AvahiPoll *poll = nullptr, bool freeing = true)
        : api(poll)
        , freeInside(freeing)
    {}
    const AvahiPoll *api;
    QList<AvahiWatchEvent> events;   // as passed to the callback
    QList<AvahiWatchEvent> reported; // as watch_get_events() said inside it
    bool freeInside;
};

// Everything is recorded before the free, since the watch may not be used after it. The events are
// taken twice, from the argument and from the poll's API, so that a test can compare them.
void watched(AvahiWatch *watch, int, AvahiWatchEvent events, void *userdata)
{
    auto &log = *static_cast<WatchLog *>(userdata);
    log.events << events;
    log.reported << log.api->watch_get_events(watch);
    if (log.freeInside)
        log.api->watch_free(watch);
}

// An absolute wall-clock time, the form Avahi gives its timeouts in. Flooring to whole seconds
// keeps the remainder within 0 to 999999 microseconds: 150 ms after 10.900000 s is 11.050000 s,
// returned as {11, 50000}.
timeval fromNow(std::chrono::milliseconds offset)
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    const auto at = std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_usec)
                    + offset;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    return {seconds.count(),
            std::chrono::duration_cast<std::chrono::microseconds>(at - seconds).count()};
}

// Microseconds count only when the seconds are equal: {11, 50000} is not before {10, 900000},
// though its second field is smaller. Equal times pass.
bool notBefore(const timeval &a, const timeval &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec >= b.tv_usec);
}

// What a timeout's callback saw, and what it does each time.
struct TimeoutLog {
    explicit TimeoutLog(const AvahiPoll *poll = nullptr) : api(poll) {}
    const AvahiPoll *api;
    QList<timeval> firedAt;
    int rearmTimes = 0; // re-armed from inside this many times, then freed
    bool freeInside = false;
};

void expired(AvahiTimeout *timeout, void *userdata)
{
    auto &log = *static_cast<TimeoutLog *>(userdata);
    timeval now{};
    ::gettimeofday(&now, nullptr);
    log.firedAt << now;
    // This firing is already in the list, so the size counts it. With rearmTimes at 3, firings one
    // to three re-arm and the fourth reaches the free; with 0, the first one does.
    if (log.firedAt.size() <= log.rearmTimes) {
        const timeval next = fromNow(10ms);
        log.api->timeout_update(timeout, &next);
    } else if (log.freeInside) {
        log.api->timeout_free(timeout);
    }
}

} // namespace

// Qt Test runs the slots in the order declared, and a slot with a matching _data slot once for
// each row of that table.
class TestAvahiPoll : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void watchReports_data();
    void watchReports();
    void watchFollowsItsUpdates();
    void timeoutFiresNotBeforeItsTime_data();
    void timeoutFiresNotBeforeItsTime();
    void timeoutDisabledAndMoved();
    void timeoutRearmedAndFreedInside();
    void leftoversGoWithThePoll();
};

enum class PipeChange { Write, CloseWriter, WriteThenCloseWriter, CloseReader, Nothing };
Q_DECLARE_METATYPE(PipeChange)

void TestAvahiPoll::watchReports_data()
{
    QTest::addColumn<bool>("onReadEnd");
    QTest::addColumn<AvahiWatchEvent>("asked");
    QTest::addColumn<PipeChange>("change");
    // An int rather than the enum, because two flags joined with | make a value that is none of
    // the enumerators.
    QTest::addColumn<int>("expected");

    QTest::newRow("data to read") << true << AVAHI_WATCH_IN << PipeChange::Write
                                  << int(AVAHI_WATCH_IN);
    QTest::newRow("room to write")
        << false << AVAHI_WATCH_OUT << PipeChange::Nothing << int(AVAHI_WATCH_OUT);
    // Only input is asked for, yet the hang-up must come through: poll() reports hang-ups and
    // errors unasked. The pipe is empty, so there is no input flag beside it.
    QTest::newRow("the writer gone: a hang-up")
        << true << AVAHI_WATCH_IN << PipeChange::CloseWriter << int(AVAHI_WATCH_HUP);
    QTest::newRow("data, then the writer gone")
        << true << AVAHI_WATCH_IN << PipeChange::WriteThenCloseWriter
        << int(AVAHI_WATCH_IN | AVAHI_WATCH_HUP);
    // With no reader left, Linux reports the write end as both writable and in error, so both
    // flags are expected.
    QTest::newRow("the reader gone: an error")
        << false << AVAHI_WATCH_OUT << PipeChange::CloseReader
        << int(AVAHI_WATCH_OUT | AVAHI_WATCH_ERR);
}

// Each watch frees itself in its first callback: that is its last.
void TestAvahiPoll::watchReports()
{
    QFETCH(bool, onReadEnd);
    QFETCH(AvahiWatchEvent, asked);
    QFETCH(PipeChange, change);

    AvahiQtPoll poll;
    const AvahiPoll *api = poll.api();
    Pipe pipe;
    WatchLog log{api};
    AvahiWatch *watch = api->watch_new(api, onReadEnd ? pipe.readEnd() : pipe.writeEnd(), asked,
                                       watched, &log);
    QVERIFY(watch);
    // The event loop has not run since the watch was made, so nothing can have been reported yet.
    QCOMPARE(int(api->watch_get_events(watch)), 0);

    switch (change) {
    case PipeChange::Write:
        pipe.write();
        break;
    case PipeChange::WriteThenCloseWriter:
        pipe.write();
        pipe.closeEnd(1);
        break;
    case PipeChange::CloseWriter:
        pipe.closeEnd(1);
        break;
    case PipeChange::CloseReader:
        pipe.closeEnd(0);
        break;
    case PipeChange::Nothing:
        break;
    }
    QTRY_COMPARE(poll.children().size(), 0); // freed inside, then deleted
    // The pipe may still be readable or hung up at this point, so a watch that outlived its free
    // would have added a second entry.
    QCOMPARE(log.events.size(), 1);
    QTEST(int(log.events[0]), "expected");
    QCOMPARE(log.reported, log.events);
}

void TestAvahiPoll::watchFollowsItsUpdates()
{
    AvahiQtPoll poll;
    const AvahiPoll *api = poll.api();
    Pipe quiet;
    Pipe sentinel;
    quiet.write();
    sentinel.write();

    // Asked for nothing: readable, but not reported; its neighbour, asked for
    // input, is, in the same turn of the loop.
    WatchLog quietLog{api, false};
    // This log does not free inside its callback, because the same watch is updated twice more
    // below and freed at the end.
    AvahiWatch *watch = api->watch_new(api, quiet.readEnd(), AvahiWatchEvent{}, watched, &quietLog);
    WatchLog sentinelLog{api};
    api->watch_new(api, sentinel.readEnd(), AVAHI_WATCH_IN, watched, &sentinelLog);
    QTRY_COMPARE(sentinelLog.events.size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(quietLog.events.size(), 0);

    // Asked for input from now on: reported, again and again while readable.
    api->watch_update(watch, AVAHI_WATCH_IN);
    // Two reports from a single unread byte show that the watch reports a state and not just a
    // change.
    QTRY_VERIFY(quietLog.events.size() >= 2);
    QCOMPARE(quietLog.events[0], AVAHI_WATCH_IN);

    // Asked for nothing again.
    api->watch_update(watch, AvahiWatchEvent{});
    // Counted right after the update, with no turn of the loop between, so any later growth would
    // come from a watch that should be silent.
    const auto seen = quietLog.events.size();
    sentinel.write();
    // The first sentinel watch freed itself in its callback, so a new one is needed; it shares the
    // log, hence the total of two.
    api->watch_new(api, sentinel.readEnd(), AVAHI_WATCH_IN, watched, &sentinelLog);
    QTRY_COMPARE(sentinelLog.events.size(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(quietLog.events.size(), seen);
    api->watch_free(watch);
    QTRY_COMPARE(poll.children().size(), 0);
}

void TestAvahiPoll::timeoutFiresNotBeforeItsTime_data()
{
    QTest::addColumn<int>("fromNowMs");
    QTest::newRow("in 150 ms") << 150;
    // 1200 ms adds a whole second and 200000 microseconds, so a mistake in either field of the
    // timeval shows.
    QTest::newRow("in 1.2 s (seconds and microseconds)") << 1200;
    QTest::newRow("now") << 0;
    QTest::newRow("a second ago: at once") << -1000;
}

void TestAvahiPoll::timeoutFiresNotBeforeItsTime()
{
    QFETCH(int, fromNowMs);
    AvahiQtPoll poll;
    const AvahiPoll *api = poll.api();
    TimeoutLog log{api};
    log.freeInside = true;
    // Taken before the timeout is made and compared with the clock read in the callback, so a
    // timer rounded down to fire early fails the test.
    const timeval when = fromNow(std::chrono::milliseconds(fromNowMs));
    QVERIFY(api->timeout_new(api, &when, expired, &log));
    QTRY_COMPARE(log.firedAt.size(), 1);
    QVERIFY(notBefore(log.firedAt[0], when));
    QTRY_COMPARE(poll.children().size(), 0);
}

void TestAvahiPoll::timeoutDisabledAndMoved()
{
    AvahiQtPoll poll;
    const AvahiPoll *api = poll.api();
    TimeoutLog disabled{api};
    TimeoutLog moved{api};
    TimeoutLog sentinel{api};

    // Made without a time: never fires until given one.
    AvahiTimeout *idle = api->timeout_new(api, nullptr, expired, &disabled);
    // An hour away, then moved to now: fires now.
    const timeval later = fromNow(std::chrono::hours(1));
    AvahiTimeout *soon = api->timeout_new(api, &later, expired, &moved);
    const timeval now = fromNow(0ms);
    // If the update were ignored, the hour would still be running when QTRY_COMPARE gives up after
    // its default five seconds.
    api->timeout_update(soon, &now);
    QTRY_COMPARE(moved.firedAt.size(), 1);

    // Disabled after being armed: never fires.
    const timeval shortly = fromNow(50ms);
    api->timeout_update(soon, &shortly);
    // The loop does not run between arming and disabling, so the 50 ms timeout has no chance to
    // fire first.
    api->timeout_update(soon, nullptr);
    // The sentinel is due 150 ms after the disabled timeout would have been, so its firing proves
    // that the moment has passed and the counts below mean something.
    const timeval afterThat = fromNow(200ms);
    api->timeout_new(api, &afterThat, expired, &sentinel);
    QTRY_COMPARE(sentinel.firedAt.size(), 1);
    QCOMPARE(disabled.firedAt.size(), 0);
    QCOMPARE(moved.firedAt.size(), 1);

    // The time is already past, so the timeout made without one fires as soon as the loop runs.
    api->timeout_update(idle, &now);
    QTRY_COMPARE(disabled.firedAt.size(), 1);
    // These logs leave freeInside off, so both timeouts are still alive after firing and are freed
    // here; the sentinel's is left to the poll.
    api->timeout_free(idle);
    api->timeout_free(soon);
}

void TestAvahiPoll::timeoutRearmedAndFreedInside()
{
    AvahiQtPoll poll;
    const AvahiPoll *api = poll.api();
    TimeoutLog log{api};
    log.rearmTimes = 3;
    log.freeInside = true;
    const timeval now = fromNow(0ms);
    api->timeout_new(api, &now, expired, &log);
    // The poll has no children only once the last firing has freed the timeout, so the count is
    // final: one first firing and three re-armed ones.
    QTRY_COMPARE(poll.children().size(), 0);
    QCOMPARE(log.firedAt.size(), 4);
}

// A client freed without freeing what it made (or a poll dropped early) must
// not leave anything behind or call back.
void TestAvahiPoll::leftoversGoWithThePoll()
{
    Pipe pipe;
    pipe.write();
    // Both logs are declared outside the block so that they outlive the poll; a late callback
    // would then be recorded in a live object and fail the counts.
    WatchLog watchLog;
    TimeoutLog timeoutLog;
    {
        // No event is processed inside this block, so the watch and the timeout are both due but
        // unreported when the poll is destroyed.
        AvahiQtPoll poll;
        const AvahiPoll *api = poll.api();
        watchLog.api = timeoutLog.api = api;
        api->watch_new(api, pipe.readEnd(), AVAHI_WATCH_IN, watched, &watchLog);
        const timeval now = fromNow(0ms);
        api->timeout_new(api, &now, expired, &timeoutLog);
    }
    QCoreApplication::processEvents();
    QCOMPARE(watchLog.events.size(), 0);
    QCOMPARE(timeoutLog.firedAt.size(), 0);
}

QTEST_GUILESS_MAIN(TestAvahiPoll)
#include "tst_avahipoll.moc"
