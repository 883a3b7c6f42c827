#pragma once

// What the benchmarks that run copies of the game in their own process share:
// the copies' options, a sound device that plays nothing, and waiting on the
// event loop as the program runs it.

#include "core/game.h"
#include "platform/sound.h"
#include "ui/mainwindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPoint>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace zentavo::bench {

// On a port the system picks, without the start-up splash.
inline WindowOptions CopyOptions()
{
    WindowOptions options;
    options.port = 0;
    options.showSplash = false;
    return options;
}

// Takes every cue while it exists, and plays none: it only counts them.
class SilentSound final : public SoundDevice {
public:
    SilentSound() { SetSoundDevice(this); }
    ~SilentSound() override { SetSoundDevice(nullptr); }
    SilentSound(const SilentSound &) = delete;
    SilentSound &operator=(const SilentSound &) = delete;
    void play(const QString &, SoundMode) override { ++cues; }
    int cues = 0;
};

// Runs the event loop as the program does (sleeping whenever nothing is to
// be done) until `done` holds or `ms` have passed, looking every `checkMs`;
// whether it holds.
inline bool WaitFor(const std::function<bool()> &done, int ms = 10'000, int checkMs = 10)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() >= ms)
            loop.quit();
    });
    check.start(checkMs);
    if (!done())
        loop.exec();
    return done();
}

// The GUI thread's longest gap between two turns of a 2 ms timer.
class Stretch final {
public:
    Stretch()
    {
        m_clock.start();
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
            m_last = m_clock.elapsed();
        });
        m_tick.start(2);
    }
    [[nodiscard]] qint64 longest() const { return m_longest; }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The middle of the figures taken (-1 for none).
inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The first cell, column by column, where the player to move may play.
inline std::optional<QPoint> FirstLegal(const Game &game)
{
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            Game trial = game;
            if (trial.TryMove(x, y))
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

// Presses the middle of a cell of the board, as a mouse would (the window
// is TForm1, where the press is handled).
template <typename Window>
void Press(Window &w, QPoint cell)
{
    w.Image2MouseDown(Qt::LeftButton, {}, 40 * cell.x() + 20, 40 * cell.y() + 20);
}

} // namespace zentavo::bench
