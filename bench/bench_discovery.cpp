// How quickly a game is found on the local network, between two real copies
// of the game in this process, in a network of their own with a D-Bus system
// bus and an Avahi daemon of their own (network and mount namespaces: run as
// root; see tests/discovery/privatelan.h). Measured:
//
//  1. Create Server on the host -> the game listed in the guest's Join box,
//     open all along; then Close Server -> the game gone from it.
//  2. Join Server pressed on a copy that has not browsed yet (its client of
//     the daemon is made then), and pressed again -> a game announced before
//     listed in the box.
//  3. Join Server pressed -> the box up: with the daemon, without it, without
//     a bus; and, for reference, the plain input box that offers nothing.
//  4. An announced game and an open Join box listing it, left alone for 10 s:
//     the context switches (wake-ups) of every thread of this process. The
//     caret of the box's field is kept from blinking, which would wake the
//     thread twice a second whatever the box offers.
//
// Times from QElapsedTimer; every wait is an event loop that ends on the
// model's or the box's own signal: nothing is polled. The summary line at
// the end is for bench/run-all.sh.
//
//   bench_discovery [ROUNDS]        (default 10)

#include "copies.h"
#include "net/discovery.h"
#include "platform/boxes.h"
#include "platform/sound.h"
#include "play/form1.h"
#include "privatelan.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>

#include <sys/syscall.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace zentavo;
using namespace zentavo::test;

namespace {

constexpr int StallMs = 30'000; // a wait this long has failed
constexpr int IdleMs = 10'000;
constexpr int SettleMs = 5'000;

double millis(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop until `done` holds, checked whenever `model` changes,
// or until StallMs have passed. Returns whether it holds.
bool waitOn(QAbstractItemModel *model, const std::function<bool()> &done)
{
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &loop, check);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &loop, check);
    QObject::connect(model, &QAbstractItemModel::modelReset, &loop, check);
    // Stopped when it goes, unlike a QTimer::singleShot(), which would still
    // wake the thread when its time came.
    QTimer stall;
    stall.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, &loop, &QEventLoop::quit);
    stall.start(StallMs);
    loop.exec();
    return done();
}

void idleFor(int ms)
{
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(ms);
    loop.exec();
}

// The games among the entries of `model` (a box also offers the computer).
int gamesIn(const QAbstractItemModel &model)
{
    int games = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        games += model.index(row, 0).data(FoundGames::PortRole).toUInt() != 0 ? 1 : 0;
    return games;
}

// The list of entries the open Join box offers.
QAbstractItemModel *offersOf(OpenBox &box)
{
    const auto *completer = box.dialog()->findChild<QCompleter *>();
    return completer ? completer->model() : nullptr;
}

struct Figures {
    double min = 0;
    double median = 0;
    double max = 0;
};

Figures figuresOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::ranges::sort(samples);
    const std::size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {samples.front(), median, samples.back()};
}

void print(const char *what, const std::vector<double> &samples)
{
    const Figures f = figuresOf(samples);
    std::printf("  %-56s %8.1f %8.1f %8.1f   (%zu)\n", what, f.min, f.median, f.max,
                samples.size());
}

[[noreturn]] void fail(const char *what, const PrivateLan &lan)
{
    std::fprintf(stderr, "bench_discovery: %s\n%s", what, lan.log().constData());
    std::exit(1);
}

// Presses Join Server on `guest` and runs `inside` in the box that opens,
// which it then cancels.
void insideJoinBox(TForm1 &guest, const std::function<void(OpenBox &)> &inside)
{
    OpenBox::setResponder([&](OpenBox &box) {
        inside(box);
        box.reject();
    });
    guest.Button2->click();
    OpenBox::setResponder({});
}

// Context switches of each thread of this process so far, by thread id, with
// the threads' names.
struct Switches {
    std::map<QString, long long> byThread; // "tid name"
};

Switches switchesNow()
{
    Switches now;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const auto ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        QFile status(tasks.filePath(id + QStringLiteral("/status")));
        if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        long long count = 0;
        const auto lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("voluntary_ctxt_switches:")
                || line.startsWith("nonvoluntary_ctxt_switches:"))
                count += line.split(':').constLast().trimmed().toLongLong();
        }
        now.byThread[id + u' ' + QString::fromUtf8(comm.readAll().trimmed())] = count;
    }
    return now;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const QString failed = EnterPrivateLan(); !failed.isEmpty()) {
        std::fprintf(stderr, "bench_discovery: %s\n", qPrintable(failed));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    bench::SilentSound sound;

    PrivateLan lan;
    QElapsedTimer daemonStart;
    daemonStart.start();
    if (!lan.startBus())
        fail("the bus did not start", lan);
    const double busMs = millis(daemonStart);
    daemonStart.restart();
    if (!lan.startAvahi())
        fail("the Avahi daemon did not start", lan);
    const double avahiMs = millis(daemonStart);

    std::printf("Finding a game on the local network (%d rounds; milliseconds)\n\n", rounds);
    std::printf("  %-56s %8s %8s %8s\n", "", "min", "median", "max");
    print("D-Bus system bus start -> its address printed", {busMs});
    print("avahi-daemon start -> \"Server startup complete\"", {avahiMs});

    // 1. Create Server -> listed in the open Join box; Close Server -> gone.
    std::vector<double> listed;
    std::vector<double> gone;
    {
        TForm1 host(bench::CopyOptions());
        TForm1 guest(bench::CopyOptions());
        insideJoinBox(guest, [&](OpenBox &box) {
            QAbstractItemModel *offers = offersOf(box);
            if (!offers)
                fail("the Join box offers no list", lan);
            for (int round = 0; round < rounds; ++round) {
                QElapsedTimer timer;
                timer.start();
                host.Button1->click(); // Create Server
                if (!waitOn(offers, [&] { return gamesIn(*offers) == 1; }))
                    fail("the game was not listed", lan);
                listed.push_back(millis(timer));
                timer.restart();
                host.Button1->click(); // Close Server
                if (!waitOn(offers, [&] { return gamesIn(*offers) == 0; }))
                    fail("the game stayed listed", lan);
                gone.push_back(millis(timer));
            }
        });
    }
    print("Create Server -> listed in the guest's open Join box", listed);
    print("Close Server -> gone from it", gone);

    // 2. A game announced before, listed in a box that opens.
    std::vector<double> firstBox;
    std::vector<double> againBox;
    {
        TForm1 host(bench::CopyOptions());
        host.Button1->click();
        {
            GameDiscovery observer;
            const GameDiscovery::Browsing browsing = observer.browse();
            if (!waitOn(observer.games(), [&] { return observer.games()->rowCount() == 1; }))
                fail("the hosted game was not listed", lan);
        }
        for (int round = 0; round < rounds; ++round) {
            TForm1 guest(bench::CopyOptions());
            for (std::vector<double> *series : {&firstBox, &againBox}) {
                QElapsedTimer timer;
                timer.start();
                insideJoinBox(guest, [&](OpenBox &box) {
                    QAbstractItemModel *offers = offersOf(box);
                    if (!offers || !waitOn(offers, [&] { return gamesIn(*offers) == 1; }))
                        fail("the game announced before was not listed", lan);
                    series->push_back(millis(timer));
                });
            }
        }
    }
    print("Join Server pressed (first time) -> a hosted game listed", firstBox);
    print("Join Server pressed again -> a hosted game listed", againBox);

    // 3. Join Server pressed -> the box up.
    enum class Box { Plain, EmptyList, JoinServer };
    const auto boxUp = [&](Box shown) {
        std::vector<double> samples;
        QStringListModel nothing;
        for (int round = 0; round < rounds; ++round) {
            TForm1 guest(bench::CopyOptions());
            QElapsedTimer timer;
            OpenBox::setResponder([&](OpenBox &box) {
                samples.push_back(millis(timer));
                box.reject();
            });
            timer.start();
            const QString title = QStringLiteral("Join Server");
            const QString prompt = QStringLiteral("Enter Host");
            switch (shown) {
            case Box::Plain:
                (void)InputQuery(title, prompt, {}, &guest);
                break;
            case Box::EmptyList:
                (void)InputQueryOffering(title, prompt, &nothing, &guest);
                break;
            case Box::JoinServer:
                guest.Button2->click();
                break;
            }
            OpenBox::setResponder({});
        }
        return samples;
    };
    const std::vector<double> upPlain = boxUp(Box::Plain);
    const std::vector<double> upEmptyList = boxUp(Box::EmptyList);
    const std::vector<double> upWithDaemon = boxUp(Box::JoinServer);
    lan.stopAvahi();
    const std::vector<double> upWithoutDaemon = boxUp(Box::JoinServer);
    lan.stopBus();
    const std::vector<double> upWithoutBus = boxUp(Box::JoinServer);
    if (!lan.startAvahi())
        fail("the Avahi daemon did not start again", lan);
    print("the input box that offers nothing, called -> up", upPlain);
    print("the input box offering an empty list, called -> up", upEmptyList);
    print("Join Server pressed, first time -> box up: daemon running", upWithDaemon);
    print("  ... no Avahi daemon", upWithoutDaemon);
    print("  ... no system bus", upWithoutBus);

    // 4. Idle: a game announced and listed in an open Join box. The box's
    // caret would blink (twice a second, whatever the box offers): it is
    // kept still here.
    QApplication::setCursorFlashTime(0);
    Switches before;
    Switches after;
    {
        TForm1 host(bench::CopyOptions());
        TForm1 guest(bench::CopyOptions());
        host.Button1->click();
        insideJoinBox(guest, [&](OpenBox &box) {
            QAbstractItemModel *offers = offersOf(box);
            if (!offers || !waitOn(offers, [&] { return gamesIn(*offers) == 1; }))
                fail("the game was not listed for the idle measurement", lan);
            idleFor(SettleMs);
            before = switchesNow();
            idleFor(IdleMs);
            after = switchesNow();
        });
    }
    std::printf("\nIdle for %d s, a game announced and listed in an open Join box (caret still):\n",
                IdleMs / 1000);
    std::printf("  context switches by thread (the main thread's include the one wake-up\n"
                "  that ends the measurement):\n");
    long long total = 0;
    const QString mainThread = QString::number(::syscall(SYS_gettid)) + u' ';
    long long mainSwitches = 0;
    for (const auto &[thread, count] : after.byThread) {
        const auto was = before.byThread.find(thread);
        const long long delta = count - (was == before.byThread.end() ? 0 : was->second);
        total += delta;
        if (thread.startsWith(mainThread))
            mainSwitches = delta;
        std::printf("    %-30s %lld\n", qPrintable(thread), delta);
    }

    std::printf("\nsummary listed_ms=%.1f gone_ms=%.1f box_listed_ms=%.1f box_up_ms=%.1f "
                "box_up_plain_ms=%.1f box_up_emptylist_ms=%.1f box_up_nodaemon_ms=%.1f "
                "box_up_nobus_ms=%.1f "
                "idle_main_switches=%lld idle_switches=%lld\n",
                figuresOf(listed).median, figuresOf(gone).median, figuresOf(firstBox).median,
                figuresOf(upWithDaemon).median, figuresOf(upPlain).median,
                figuresOf(upEmptyList).median, figuresOf(upWithoutDaemon).median,
                figuresOf(upWithoutBus).median, mainSwitches, total);
    return 0;
}
