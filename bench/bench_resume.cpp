// How long two copies take to go on with their game once a cut link comes
// back: from the moment the packets flow again to both copies showing the
// same board with exactly one of them to move (sampled every 10 ms). Goal:
// 3 s.
//
// The set-up: in a private network namespace of this program's own (as root,
// or inside a user namespace), games between copies in this process, at the
// real scale of every wait; a firewall rule drops every packet of their ports
// for a while, and the player to move acts in the cut:
//   brief cut (10 s, under the dead-peer limit: TCP rides it out)
//     move in flight   the host moves in the cut
//   long cut (45 s, past the limit: the connections break, the guests join
//   again)
//     nothing          the guest is to move and does nothing
//     move in flight   the guest moves in the cut
//     New in flight    the host starts a new game in the cut
// Boxes are answered at once; the sound device is silent.
//
//   bench_resume [runs]     (default 1; each takes about a minute)

#include "core/game.h"
#include "platform/boxes.h"
#include "platform/sound.h"
#include "play/form1.h"

#include "copies.h"
#include "netns.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace zentavo;

namespace {

bool mirrored(const Game &a, const Game &b)
{
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y)
            if (a.cell(x, y) != (b.cell(x, y) == Empty ? Empty : 3 - b.cell(x, y)))
                return false;
    return true;
}

struct Pair {
    Pair(const char *what, std::function<void(Pair &)> inCut) : name(what), act(std::move(inCut)) {}
    const char *name;
    std::function<void(Pair &)> act;
    std::unique_ptr<TForm1> host = std::make_unique<TForm1>(bench::CopyOptions());
    std::unique_ptr<TForm1> guest = std::make_unique<TForm1>(bench::CopyOptions());
    std::optional<qint64> together; // ms after the link came back

    bool join(bool guestToMove)
    {
        host->Button1->click();
        guest->ClientSocket1->Port = host->ServerSocket1->ListeningPort();
        guest->Button2->click();
        if (!bench::WaitFor([&] { return host->game.GameStarted && guest->game.GameStarted; }))
            return false;
        // The host opens and the guest answers: a game worth waiting for.
        bench::Press(*host, QPoint(4, 2));
        if (!bench::WaitFor([&] { return guest->game.YourTurn; }))
            return false;
        bench::Press(*guest, *bench::FirstLegal(guest->game));
        if (!bench::WaitFor([&] { return host->game.YourTurn; }) || !guestToMove)
            return true;
        bench::Press(*host, *bench::FirstLegal(host->game));
        return bench::WaitFor([&] { return guest->game.YourTurn; });
    }
    [[nodiscard]] bool inOneGame() const
    {
        return host->game.YourTurn != guest->game.YourTurn && mirrored(host->game, guest->game)
               && host->ServerSocket1->ActiveConnections() == 1 && guest->ClientSocket1->Active();
    }
};

// Cuts the pairs' links for `cutMs`, lets the player to move act, and takes
// each pair's time from the link's return to one game; false if one never
// got there within a minute.
bool cut(std::vector<std::unique_ptr<Pair>> &pairs, int cutMs, const char *title)
{
    for (auto &p : pairs)
        zentavo::test::DropPort(p->host->ServerSocket1->ListeningPort());
    for (auto &p : pairs)
        p->act(*p);
    bench::WaitFor([] { return false; }, cutMs);
    zentavo::test::DropNothing();
    QElapsedTimer back;
    back.start();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        for (auto &p : pairs)
            if (!p->together && p->inOneGame())
                p->together = back.elapsed();
    });
    sample.start(10);
    const bool all = bench::WaitFor(
        [&] {
            return std::all_of(pairs.begin(), pairs.end(),
                               [](auto &p) { return bool(p->together); });
        },
        60'000);
    std::printf("  %s\n", title);
    for (auto &p : pairs)
        std::printf("    %-16s one game again after %6.2f s\n", p->name,
                    p->together ? double(*p->together) / 1000 : -1.0);
    return all;
}

} // namespace

int main(int argc, char *argv[])
{
    zentavo::test::EnterPrivateNetwork();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;

    bench::SilentSound silence;
    OpenBox::setResponder([](OpenBox &box) {
        if (box.kind() == OpenBox::Kind::Input)
            box.setInput(QStringLiteral("127.0.0.1"));
        box.accept();
    });

    std::vector<double> brief, resumed;
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d:\n", run);
        std::vector<std::unique_ptr<Pair>> briefPairs;
        briefPairs.push_back(std::make_unique<Pair>("move in flight", [](Pair &p) {
            bench::Press(*p.host, *bench::FirstLegal(p.host->game));
        }));
        std::vector<std::unique_ptr<Pair>> longPairs;
        longPairs.push_back(std::make_unique<Pair>("nothing", [](Pair &) {}));
        longPairs.push_back(std::make_unique<Pair>("move in flight", [](Pair &p) {
            bench::Press(*p.guest, *bench::FirstLegal(p.guest->game));
        }));
        longPairs.push_back(
            std::make_unique<Pair>("New in flight", [](Pair &p) { p.host->Button5->click(); }));
        bool joined = briefPairs[0]->join(false);
        for (std::size_t i = 0; i < longPairs.size(); ++i)
            joined = joined && longPairs[i]->join(i != 2);
        if (!joined) {
            std::fprintf(stderr, "cannot join\n");
            return 1;
        }
        if (!cut(briefPairs, 10'000, "brief cut (10 s)")
            || !cut(longPairs, 45'000, "long cut (45 s)")) {
            std::printf("summary resumed=no\n");
            return 1;
        }
        for (auto &p : briefPairs)
            brief.push_back(double(*p->together) / 1000);
        for (auto &p : longPairs)
            resumed.push_back(double(*p->together) / 1000);
    }
    std::printf("summary brief_cut_max_s=%.2f resume_max_s=%.2f goal_s=3\n",
                *std::max_element(brief.begin(), brief.end()),
                *std::max_element(resumed.begin(), resumed.end()));
    return 0;
}
