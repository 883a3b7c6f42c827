// How soon a friend's game starts once a stranger has left the host's port:
// from the moment the stranger's reset or close is sent to both copies
// showing a fresh game (sampled every 5 ms). Goal: 2 s. Strangers:
//   reset at once      connects and resets before a byte
//   reset after open   connects, gets the host's opening move, resets
//   HTTP, box open     sends "GET / HTTP/1.1" and closes; the box its text
//                      opened stays up until the friend's game has started
// At the real scale of every wait, over loopback; boxes are answered at
// once unless said otherwise; the sound device is silent.
//
//   bench_strangers [runs]     (default 20)

#include "core/game.h"
#include "platform/boxes.h"
#include "platform/sound.h"
#include "play/form1.h"

#include "copies.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace zentavo;

namespace {

enum class Stranger { ResetAtOnce, ResetAfterOpening, Http };

// What runs from the event loop of the stranger's box while it is held open.
std::function<void()> whileBoxOpen;

void reset(QTcpSocket &socket)
{
    const linger abortive{1, 0};
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    socket.abort();
}

// Seconds from the stranger's leaving to the friend's game; -1 when it never
// started within 10 s.
double once(Stranger kind, bool &holdHttpBox)
{
    TForm1 host(bench::CopyOptions());
    TForm1 friendCopy(bench::CopyOptions());
    host.Button1->click();
    friendCopy.ClientSocket1->Port = host.ServerSocket1->ListeningPort();
    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress::LocalHost, host.ServerSocket1->ListeningPort());
    if (!stranger.waitForConnected(5000))
        return -1;
    if (kind == Stranger::ResetAfterOpening) {
        bench::WaitFor([&] { return host.game.GameStarted; });
        bench::Press(host, QPoint(4, 2));
        bench::WaitFor(
            [&] { return stranger.bytesAvailable() == 66 || stranger.waitForReadyRead(5); });
    }
    QElapsedTimer since;
    holdHttpBox = kind == Stranger::Http;
    const auto started = [&] {
        return host.game.GameStarted && friendCopy.game.GameStarted && host.game.YourTurn
               && friendCopy.ClientSocket1->Active() && host.ServerSocket1->ActiveConnections() >= 1
               && host.game.YourBlocks + host.game.EnemyBlocks == 4;
    };
    double seconds = -1;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (seconds < 0 && started())
            seconds = double(since.elapsed()) / 1000;
    });
    sample.start(5);
    // The friend joins as soon as the stranger has gone, as a friend told
    // "join now" would: again every half second while it is turned away.
    QTimer joinAgain;
    QObject::connect(&joinAgain, &QTimer::timeout, [&] {
        if (!friendCopy.ClientSocket1->Active()
            && friendCopy.Button2->text() == QStringLiteral("Join Server"))
            friendCopy.Button2->click();
    });
    const auto leaveAndJoin = [&] {
        since.start();
        if (kind == Stranger::Http)
            stranger.close();
        else
            reset(stranger);
        friendCopy.Button2->click();
        joinAgain.start(500);
        bench::WaitFor([&] { return seconds >= 0; }, 10'000);
    };
    if (kind == Stranger::Http) {
        // The box opens inside the host's handling of the text; the stranger
        // leaves and the friend joins from that box's event loop.
        whileBoxOpen = [&] {
            leaveAndJoin();
            holdHttpBox = false;
            if (OpenBox *box = OpenBox::current())
                box->accept();
        };
        stranger.write("GET / HTTP/1.1\r\nHost: zentavo\r\n\r\n");
        bench::WaitFor([&] { return seconds >= 0 && !OpenBox::current(); }, 15'000);
        whileBoxOpen = {};
    } else {
        leaveAndJoin();
    }
    holdHttpBox = false;
    bench::WaitFor([] { return false; }, 50);
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    bench::SilentSound silence;
    bool holdHttpBox = false;
    OpenBox::setResponder([&](OpenBox &box) {
        if (box.kind() == OpenBox::Kind::Input) {
            box.setInput(QStringLiteral("127.0.0.1"));
            box.accept();
        } else if (holdHttpBox && box.kind() == OpenBox::Kind::Error && whileBoxOpen) {
            QTimer::singleShot(0, [] { whileBoxOpen(); });
        } else {
            box.accept();
        }
    });

    const struct {
        Stranger kind;
        const char *name;
    } strangers[] = {{Stranger::ResetAtOnce, "reset_at_once"},
                     {Stranger::ResetAfterOpening, "reset_after_opening"},
                     {Stranger::Http, "http_box_open"}};
    double worst = 0;
    bool all = true;
    for (const auto &s : strangers) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run)
            times.push_back(once(s.kind, holdHttpBox));
        const bool ok = std::none_of(times.begin(), times.end(), [](double t) { return t < 0; });
        all = all && ok;
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("  %-20s median %.3f s, longest %.3f s over %d runs%s\n", s.name, median,
                    times.back(), runs, ok ? "" : " (some never started)");
        worst = std::max(worst, times.back());
        std::fflush(stdout);
    }
    std::printf("summary friend_in_max_s=%.3f goal_s=2 all_started=%s\n", worst,
                all ? "yes" : "no");
    return all ? 0 : 1;
}
