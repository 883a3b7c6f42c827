// The window's longest unresponsive stretch while a peer floods it: the
// longest time in which the GUI thread's event loop does not come round, so
// that the window can neither repaint nor take input, measured as the longest
// gap between two ticks of a 2 ms timer. Modal boxes run their own loop, so
// the time a box is open counts as responsive.
//
// The set-up: a host copy on the offscreen platform with a raw socket as its
// guest, its opening move made. The sound device records nothing and lets
// every synchronous cue hold the thread for 25 ms, as a real device playing
// a short click does. Boxes are answered 100 ms after they come up (a quick
// player). Each flood runs on a fresh copy:
//   New burst       1,000 "New" in one write
//   New stream      "New" five times a second for 10 s (below a flood)
//   board burst     3,000 boards in one write
//   board stream    12 boards in one write, twice a second, for 10 s
//
//   bench_flood

#include "core/game.h"
#include "core/wire.h"
#include "platform/boxes.h"
#include "platform/sound.h"
#include "play/form1.h"

#include "copies.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

using namespace zentavo;

namespace {

using Clock = std::chrono::steady_clock;

class SlowClicks final : public SoundDevice {
public:
    void play(const QString &, SoundMode mode) override
    {
        if (mode == SoundMode::Synchronous)
            QThread::msleep(25);
    }
};

// The longest stretch in which this thread's event loop did not come round:
// a timer due every 2 ms, and the longest gap between two of its ticks.
class Responsiveness : public QObject {
public:
    Responsiveness()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const Clock::time_point now = Clock::now();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_tick.start(2);
    }
    void reset()
    {
        m_last = Clock::now();
        m_longest = {};
    }
    [[nodiscard]] double longestMs() const
    {
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }

private:
    QTimer m_tick;
    Clock::time_point m_last = Clock::now();
    Clock::duration m_longest{};
};

QByteArray aGuestMove()
{
    Game guest;
    guest.SetupGame(Role::Guest);
    guest.TryMove(2, 3);
    return QByteArray::fromStdString(MoveMessage(guest, 2, 3));
}

struct Flood {
    const char *name;
    QByteArray bytes; // written at once, every `everyMs` (0: once)
    int everyMs;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SlowClicks sound;
    SetSoundDevice(&sound);
    int boxes = 0;
    OpenBox::setResponder([&boxes](OpenBox &) {
        ++boxes;
        QTimer::singleShot(100, [] {
            if (OpenBox *open = OpenBox::current())
                open->accept();
        });
    });
    Responsiveness meter;

    const Flood floods[] = {
        {"New burst", QByteArray("New").repeated(1000), 0},
        {"New stream", "New", 200},
        {"board burst", aGuestMove().repeated(3000), 0},
        {"board stream", aGuestMove().repeated(12), 500},
    };
    double worst = 0;
    for (const Flood &flood : floods) {
        TForm1 host(bench::CopyOptions());
        host.show();
        host.Button1->click();
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, host.ServerSocket1->ListeningPort());
        if (!peer.waitForConnected(5000)
            || !bench::WaitFor([&] { return host.game.GameStarted; }, 5000))
            return 1;
        host.Image2MouseDown(Qt::LeftButton, {}, 4 * 40 + 20, 2 * 40 + 20);
        bench::WaitFor([] { return false; }, 200);

        boxes = 0;
        meter.reset();
        QTimer stream;
        QObject::connect(&stream, &QTimer::timeout, [&] {
            if (peer.state() == QAbstractSocket::ConnectedState)
                peer.write(flood.bytes);
        });
        peer.write(flood.bytes);
        if (flood.everyMs > 0)
            stream.start(flood.everyMs);
        const bool closed = bench::WaitFor(
            [&] { return host.ServerSocket1->ActiveConnections() == 0 && !OpenBox::current(); },
            flood.everyMs > 0 ? 10'000 : 30'000);
        stream.stop();
        bench::WaitFor([] { return OpenBox::current() == nullptr; }, 2000);
        std::printf("%-13s longest unresponsive %6.1f ms   %3d boxes   %s\n", flood.name,
                    meter.longestMs(), boxes,
                    closed ? "connection closed as a flood" : "still connected");
        worst = std::max(worst, meter.longestMs());
    }
    std::printf("summary flood_unresponsive_ms=%.1f\n", worst);
    return 0;
}
