// How long a copy takes to notice that its peer has vanished (the other
// machine lost power or its cable: no FIN, no reset), from the moment the
// packets stop flowing to the end of its connection through the error path.
//
// The set-up: in a private network namespace of this program's own (as root,
// or inside a user namespace), three games between copies in this process,
// on ports the system picks; then a firewall rule drops every packet of the
// three ports at once:
//   host waits   the guest is to move and does nothing;
//   guest waits  the host is to move and does nothing;
//   move unacked the guest moves after the packets stopped, so its move is
//                never acknowledged.
// Each copy's time is taken when its connection has ended (sampled every
// 10 ms). Boxes are answered at once; the sound device is silent.
//
//   bench_vanished [runs]     (default 3; each takes about half a minute)

#include "core/game.h"
#include "platform/boxes.h"
#include "platform/sound.h"
#include "play/form1.h"
#include "ui/boardview.h"

#include "copies.h"
#include "netns.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace zentavo;

namespace {

struct Pair {
    explicit Pair(const char *what) : name(what) {}
    const char *name;
    std::unique_ptr<TForm1> host = std::make_unique<TForm1>(bench::CopyOptions());
    std::unique_ptr<TForm1> guest = std::make_unique<TForm1>(bench::CopyOptions());
    std::optional<qint64> hostNoticed, guestNoticed; // ms after the drop

    bool join()
    {
        host->Button1->click();
        guest->ClientSocket1->Port = host->ServerSocket1->ListeningPort();
        guest->Button2->click();
        return bench::WaitFor([&] { return host->game.GameStarted && guest->game.GameStarted; });
    }
    bool ended() const { return hostNoticed && guestNoticed; }
};

} // namespace

int main(int argc, char *argv[])
{
    zentavo::test::EnterPrivateNetwork();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    bench::SilentSound silence;
    OpenBox::setResponder([](OpenBox &box) {
        if (box.kind() == OpenBox::Kind::Input)
            box.setInput(QStringLiteral("127.0.0.1"));
        box.accept();
    });

    std::vector<double> all;
    for (int run = 1; run <= runs; ++run) {
        std::array<Pair, 3> pairs{Pair("host waits"), Pair("guest waits"), Pair("move unacked")};
        for (Pair &p : pairs) {
            if (!p.join()) {
                std::fprintf(stderr, "cannot join\n");
                return 1;
            }
        }
        bench::Press(*pairs[0].host, QPoint(4, 2)); // the guest is to move
        bench::Press(*pairs[2].host, QPoint(4, 2));
        bench::WaitFor(
            [&] { return pairs[0].guest->game.YourTurn && pairs[2].guest->game.YourTurn; });

        for (Pair &p : pairs)
            zentavo::test::DropPort(p.host->ServerSocket1->ListeningPort());
        QElapsedTimer sinceDrop;
        sinceDrop.start();
        bench::Press(*pairs[2].guest, *bench::FirstLegal(pairs[2].guest->game));

        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            for (Pair &p : pairs) {
                if (!p.hostNoticed && p.host->ServerSocket1->ActiveConnections() == 0)
                    p.hostNoticed = sinceDrop.elapsed();
                if (!p.guestNoticed && !p.guest->ClientSocket1->Active())
                    p.guestNoticed = sinceDrop.elapsed();
            }
        });
        sample.start(10);
        const bool allNoticed = bench::WaitFor(
            [&] {
                return std::all_of(pairs.begin(), pairs.end(),
                                   [](const Pair &p) { return p.ended(); });
            },
            180'000);
        sample.stop();
        zentavo::test::DropNothing();

        std::printf("run %d:\n", run);
        for (const Pair &p : pairs) {
            std::printf("  %-13s host %6.1f s   guest %6.1f s\n", p.name,
                        p.hostNoticed ? double(*p.hostNoticed) / 1000 : -1.0,
                        p.guestNoticed ? double(*p.guestNoticed) / 1000 : -1.0);
            for (const auto &t : {p.hostNoticed, p.guestNoticed})
                all.push_back(t ? double(*t) / 1000 : 1e9);
        }
        if (!allNoticed) {
            std::printf("summary noticed=no\n");
            return 1;
        }
    }
    std::sort(all.begin(), all.end());
    std::printf("summary vanished_min_s=%.1f vanished_max_s=%.1f goal_s=60\n", all.front(),
                all.back());
    return 0;
}
