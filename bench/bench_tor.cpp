// Playing over Tor, in a private Tor network of its own (tests/tor/
// privatetor.h, run as root): the host at home behind a NAT, the guest in
// another home behind another, no direct path between them. Measured, with
// two windows in this process:
//
//  1. From asking for the invitation (Create Server with the invitation
//     asked for) to the invitation ready: the first time, when the game's tor
//     starts from nothing (its bootstrap included), then with tor's folder as
//     the last hosting left it, its bootstrap being quick.
//  2. From pasting the invitation in the Join box (OK pressed) to the game
//     started on both sides, the guest's tor running and bootstrapped: each
//     round with a fresh onion, which that tor has never seen.
//  3. A move's round trip through the onion: the host's move on the guest's
//     screen and the guest's answer back on the host's.
//  4. The longest stretch the GUI thread is held (no repaint could happen),
//     from a 2 ms timer's gaps, while tor starts, publishes and the guest
//     connects.
//
// The summary line at the end is for bench/run-all.sh.
//
//   bench_tor [ROUNDS]        (default 5)

#include "copies.h"
#include "platform/boxes.h"
#include "play/form1.h"
#include "play/invitation.h"
#include "tor/privatetor.h"

#include <QApplication>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zentavo;
using namespace zentavo::bench;

namespace {

// Answers the Join box with the invitation, as a player pasting it.
QString toPaste;

} // namespace

int main(int argc, char **argv)
{
    const QString why = test::PrivateTor::enter();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "bench_tor: %s\n", qPrintable(why));
        return 1;
    }
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    SilentSound sound;
    OpenBox::setResponder([](OpenBox &box) {
        if (box.kind() == OpenBox::Kind::Input)
            box.setInput(toPaste);
        box.accept();
    });

    QElapsedTimer built;
    built.start();
    test::PrivateTor network;
    const auto guestTor = network.build() ? network.startRunning(QStringLiteral("guest"),
                                                                 QStringLiteral("zt-guest"))
                                          : std::nullopt;
    if (!guestTor) {
        std::fprintf(stderr, "bench_tor: the private Tor network did not come up\n%s\n",
                     network.log().constData());
        return 1;
    }
    std::printf("The private network's nodes started in %.1f s\n", double(built.elapsed()) / 1000);

    TForm1 host(CopyOptions());
    TForm1 guest(CopyOptions());
    host.show();
    guest.show();
    host.setTorSettings(network.privateSettings(QStringLiteral("host")));
    guest.setTorSettings(*guestTor);
    host.invite()->setAsked(true);

    std::vector<double> ready;
    std::vector<double> joined;
    std::vector<double> roundTrips;
    double cold = -1;
    qint64 longest = 0;
    for (int round = 0; round <= rounds; ++round) {
        Stretch stretch;
        QElapsedTimer clock;
        clock.start();
        host.Button1->click(); // Create Server, the invitation asked for
        if (!WaitFor([&] { return host.invite()->ready(); }, 180'000)) {
            std::fprintf(stderr, "bench_tor: no invitation: %s\n",
                         qPrintable(host.invite()->report()));
            return 1;
        }
        const double readyMs = double(clock.nsecsElapsed()) / 1e6;
        if (round == 0)
            cold = readyMs;
        else
            ready.push_back(readyMs);
        // The guest's own tor bootstraps once, before the first round counts.
        if (round == 0) {
            tor::Tor warm(*guestTor);
            warm.start();
            WaitFor([&] { return warm.state() == tor::Tor::State::Ready; }, 180'000);
        }
        toPaste = InvitationText(host.invite()->invitation());
        clock.restart();
        guest.Button2->click();
        if (!WaitFor([&] { return host.game.GameStarted && guest.game.GameStarted; }, 120'000, 1)) {
            std::fprintf(stderr, "bench_tor: the guest did not join\n");
            return 1;
        }
        if (round > 0)
            joined.push_back(double(clock.nsecsElapsed()) / 1e6);
        longest = std::max(longest, stretch.longest());

        // Moves back and forth; the first round's warm the circuits.
        for (int move = 0; move < 4 && host.game.GameStarted; ++move) {
            const auto mine = FirstLegal(host.game);
            if (!mine)
                break;
            clock.restart();
            Press(host, *mine);
            if (!WaitFor([&] { return guest.game.YourTurn; }, 30'000, 1))
                break;
            const auto theirs = FirstLegal(guest.game);
            if (!theirs)
                break;
            Press(guest, *theirs);
            if (!WaitFor([&] { return host.game.YourTurn; }, 30'000, 1))
                break;
            if (round > 0 || move > 0)
                roundTrips.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        guest.Button2->click(); // Disconnect
        host.Button1->click();  // Close Server: the host's tor ends
        WaitFor([&] { return !host.ServerSocket1->Active(); }, 5000);
        QTest::qWait(500);
    }

    std::printf("Asking -> the invitation ready\n");
    std::printf("  tor starting from nothing:   %8.0f ms  (its bootstrap in a private network)\n",
                cold);
    std::printf("  tor's folder kept (median of %d): %6.0f ms  (goal 5000 ms)\n", rounds,
                median(ready));
    std::printf("Pasting it -> the game started, the guest's tor bootstrapped (median of %d): "
                "%.0f ms  (goal 5000 ms)\n",
                rounds, median(joined));
    std::printf("A move's round trip through the onion (median of %zu): %.1f ms\n",
                roundTrips.size(), median(roundTrips));
    std::printf("The GUI thread's longest stretch while tor starts, publishes and connects: "
                "%lld ms  (goal 50 ms)\n",
                static_cast<long long>(longest));
    std::printf("summary tor_cold_ms=%.0f tor_ready_ms=%.0f tor_join_ms=%.0f tor_rtt_ms=%.1f "
                "tor_gap_ms=%lld\n",
                cold, median(ready), median(joined), median(roundTrips),
                static_cast<long long>(longest));
    OpenBox::setResponder({});
    return 0;
}
