// How the window holds on a local network that works against the player, in
// a network of its own with a D-Bus system bus and an Avahi daemon of its own
// (run as root; see tests/discovery/privatelan.h). Two copies of the game in
// this process; the daemon publishes, from service files, 18 games of ours
// and 1,000 services of our type that are not (another version). Measured:
//
//  1. With the daemon stopped (SIGSTOP: alive, silent), the longest stretch
//     the window's thread goes without handling its events (a 1 ms timer's
//     longest gap), from each press until 300 ms after it: Create Server,
//     Close Server, a guest arriving, a guest leaving, Join Server until its
//     box is up, closing a Join box with the 19 games listed, and a copy
//     going away (its window's end). Goal: 100 ms.
//  2. Once the daemon continues (SIGCONT), a hosting copy announced again:
//     from SIGCONT until the game is listed on a copy browsing since.
//  3. With the daemon running: Join Server pressed -> the box up, and -> the
//     19 games listed in it, among the 1,000 foreign services.
//
//   bench_hostilelan [ROUNDS]        (default 5)

#include "copies.h"
#include "net/discovery.h"
#include "platform/boxes.h"
#include "play/form1.h"
#include "privatelan.h"
#include "staticservices.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace zentavo;
using namespace zentavo::test;

namespace {

constexpr int OurGames = 18;
constexpr int ForeignServices = 1000;
constexpr int Listed = 30'000;
constexpr int After = 300; // how long after a press the window is watched

double millis(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The longest gap between the ticks of a 1 ms timer on the window's thread.
class Liveness {
public:
    Liveness()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, millis(m_since));
            m_since.restart();
        });
        m_since.start();
        m_tick.start(1);
    }
    [[nodiscard]] double longest() const { return std::max(m_longest, millis(m_since)); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// The longest gap while `press` runs and for After ms after it.
double stalled(const std::function<void()> &press)
{
    const Liveness window;
    press();
    bench::WaitFor([] { return false; }, After);
    return window.longest();
}

[[noreturn]] void fail(const char *what, const PrivateLan &lan)
{
    std::fprintf(stderr, "bench_hostilelan: %s\n%s", what, lan.log().right(4000).constData());
    std::exit(1);
}

QAbstractItemModel *offersOf(OpenBox &box)
{
    const auto *completer = box.dialog()->findChild<QCompleter *>();
    return completer ? completer->model() : nullptr;
}

// Whether `model` (the games found, or a box's offers of them) lists a game
// on `port`.
bool listsPort(const QAbstractItemModel &model, quint16 port)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data(FoundGames::PortRole).toUInt() == port)
            return true;
    }
    return false;
}

// The games `model` lists (a box's offers list the computer too).
int gameRows(const QAbstractItemModel &model)
{
    int games = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        games += model.index(row, 0).data(FoundGames::PortRole).toUInt() != 0 ? 1 : 0;
    return games;
}

struct Series {
    const char *what;
    std::vector<double> samples;
};

void print(const Series &series)
{
    std::vector<double> s = series.samples;
    std::ranges::sort(s);
    const std::size_t n = s.size();
    if (n == 0)
        return;
    const double median = n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    std::printf("  %-56s %8.1f %8.1f %8.1f   (%zu)\n", series.what, s.front(), median, s.back(), n);
}

double maxOf(const std::vector<Series> &all)
{
    double most = 0;
    for (const Series &series : all) {
        for (const double sample : series.samples)
            most = std::max(most, sample);
    }
    return most;
}

double medianOf(std::vector<double> s)
{
    std::ranges::sort(s);
    return s.empty() ? 0 : s[s.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (const QString failed = EnterPrivateLan(); !failed.isEmpty()) {
        std::fprintf(stderr, "bench_hostilelan: %s\n", qPrintable(failed));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    bench::SilentSound sound;

    StaticServices services;
    for (int i = 0; i < OurGames; ++i)
        services.add("game " + QByteArray::number(i), 7000 + i, "v=1");
    for (int i = 0; i < ForeignServices; ++i)
        services.add("foreign " + QByteArray::number(i), 20000 + i, "v=2");
    PrivateLan lan;
    if (!services.install() || !lan.startBus() || !lan.startAvahi())
        fail("the private network did not start", lan);
    const auto daemon = static_cast<pid_t>(lan.avahiProcessId());

    std::printf("A local network against the player (%d rounds; milliseconds)\n\n", rounds);
    std::printf("  %-56s %8s %8s %8s\n", "", "min", "median", "max");

    // 3 first, on a daemon that has published everything: the Join box.
    Series boxUp{"Join Server pressed -> box up (1,000 foreign services)", {}};
    Series boxListed{"Join Server pressed -> 19 games listed in it", {}};
    {
        TForm1 host(bench::CopyOptions());
        host.Button1->click();
        for (int round = 0; round < rounds + 1; ++round) {
            TForm1 guest(bench::CopyOptions());
            QElapsedTimer timer;
            OpenBox::setResponder([&](OpenBox &box) {
                const double up = millis(timer);
                QAbstractItemModel *offers = offersOf(box);
                if (!offers
                    || !bench::WaitFor([&] { return gameRows(*offers) == OurGames + 1; }, Listed))
                    fail("the games were not listed", lan);
                if (round > 0) { // the first waits for the daemon's probing
                    boxUp.samples.push_back(up);
                    boxListed.samples.push_back(millis(timer));
                }
                box.reject();
            });
            timer.start();
            guest.Button2->click();
            OpenBox::setResponder({});
        }
    }

    std::printf("The daemon running\n");
    print(boxUp);
    print(boxListed);
    std::fflush(stdout);

    // 1. The daemon stopped.
    std::vector<Series> hung{
        {"Create Server", {}},         {"Close Server", {}},
        {"a guest arriving", {}},      {"a guest leaving", {}},
        {"Join Server -> box up", {}}, {"closing a Join box with 19 games listed", {}},
        {"a copy going away", {}},
    };
    Series resumed{"SIGCONT -> the host's game listed again", {}};
    for (int round = 0; round < rounds; ++round) {
        TForm1 host(bench::CopyOptions());
        TForm1 guest(bench::CopyOptions());
        host.Button1->click();

        // A box with everything listed, closed once the daemon is stopped.
        OpenBox::setResponder([&](OpenBox &box) {
            QAbstractItemModel *offers = offersOf(box);
            const quint16 port = host.ServerSocket1->ListeningPort();
            if (!offers || !bench::WaitFor([&] { return listsPort(*offers, port); }, Listed)
                || !bench::WaitFor([&] { return gameRows(*offers) == OurGames + 1; }, Listed))
                fail("the games were not listed before the stop", lan);
            ::kill(daemon, SIGSTOP);
            hung[5].samples.push_back(stalled([&] { box.reject(); }));
        });
        guest.Button2->click();

        hung[1].samples.push_back(stalled([&] { host.Button1->click(); }));
        hung[0].samples.push_back(stalled([&] { host.Button1->click(); }));
        const quint16 port = host.ServerSocket1->ListeningPort(); // another one
        guest.ClientSocket1->Port = port;
        OpenBox::setResponder([](OpenBox &box) {
            if (box.kind() == OpenBox::Kind::Input) {
                box.setInput(QStringLiteral("127.0.0.1"));
                box.accept();
            } else {
                box.accept();
            }
        });
        hung[2].samples.push_back(stalled([&] {
            guest.Button2->click();
            bench::WaitFor([&] { return host.game.GameStarted; });
        }));
        hung[3].samples.push_back(stalled([&] {
            guest.Button2->click(); // Disconnect
            bench::WaitFor([&] { return !host.game.GameStarted; });
        }));
        OpenBox::setResponder([&](OpenBox &box) { box.reject(); });
        {
            TForm1 other(bench::CopyOptions());
            hung[4].samples.push_back(stalled([&] { other.Button2->click(); }));
        }
        {
            auto other = std::make_unique<TForm1>(bench::CopyOptions());
            other->Button1->click();
            hung[6].samples.push_back(stalled([&] { other.reset(); }));
        }
        OpenBox::setResponder({});

        GameDiscovery observer;
        const GameDiscovery::Browsing browsing = observer.browse();
        QElapsedTimer timer;
        timer.start();
        ::kill(daemon, SIGCONT);
        if (!bench::WaitFor([&] { return listsPort(*observer.games(), port); }, Listed))
            fail("the game was not announced again", lan);
        resumed.samples.push_back(millis(timer));
    }
    ::kill(daemon, SIGCONT);

    std::printf("The daemon stopped: the window's longest unresponsive stretch, per press\n");
    for (const Series &series : hung)
        print(series);
    std::printf("The daemon continued\n");
    print(resumed);

    std::printf("\nsummary hung_worst_ms=%.1f resumed_ms=%.1f foreign_box_up_ms=%.1f "
                "foreign_box_listed_ms=%.1f\n",
                maxOf(hung), medianOf(resumed.samples), medianOf(boxUp.samples),
                medianOf(boxListed.samples));
    return 0;
}
