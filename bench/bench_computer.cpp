// The computer as a peer, level by level: how long it takes to answer a board
// (its search, with no pause before the answer), and the longest stretch in
// which the event loop of its thread does not come round meanwhile (a timer
// due every 2 ms, and the longest gap between two of its ticks). The search
// runs on a thread of its own, so that gap stays that of an idle loop
// whatever the level: the window that plays against the computer in its own
// process keeps repainting and taking input while the computer thinks.
//
// Each level plays one whole game as the host against a raw guest on
// loopback, in the same thread, that plays its first legal move (or skips).
//
// With --window the computer waits as the window's does before it answers
// (ComputerPlayer::WindowPause, counted from the board's arrival): the time
// from the player's move to the computer's, whose goal is 0.8 s to 1.5 s.
//
//   bench_computer [--window] [LEVEL...]        (default: every level, 1 to 5)

#include "computer/boardposition.h"
#include "computer/computerhost.h"
#include "computer/computerplayer.h"
#include "core/game.h"
#include "core/wire.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

using namespace zentavo;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The longest gap between two ticks of a 2 ms timer of this thread.
class LoopGaps : public QObject {
public:
    LoopGaps()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const Clock::time_point now = Clock::now();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_ticks;
        });
        m_last = Clock::now();
        m_tick.start(2);
    }
    // Nothing when the game was over before the timer came round at all.
    [[nodiscard]] std::optional<double> longestMs() const
    {
        if (m_ticks == 0)
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }

private:
    int m_ticks = 0;
    QTimer m_tick;
    Clock::time_point m_last;
    Clock::duration m_longest{};
};

// Runs the loop until `socket` holds a whole board message, or 10 s.
std::optional<QByteArray> nextBoard(QTcpSocket &socket)
{
    QElapsedTimer waited;
    waited.start();
    while (socket.bytesAvailable() < qint64{BoardMessageLength} && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (socket.bytesAvailable() < qint64{BoardMessageLength})
        return std::nullopt;
    return socket.read(BoardMessageLength);
}

struct Figures {
    std::vector<double> answersMs;
    std::optional<double> longestGapMs;
    int computer = 0;
    int guest = 0;
};

std::optional<Figures> playOneGame(int level, std::chrono::milliseconds pause)
{
    ComputerHost host(level, 2026);
    host.player().setPause(pause);
    host.listen(QHostAddress::LocalHost, 0);
    QTcpSocket guest;
    guest.connectToHost(QHostAddress::LocalHost, host.port());
    if (!guest.waitForConnected(5000))
        return std::nullopt;

    Figures figures;
    const LoopGaps gaps;
    Game board;
    board.SetupGame(Role::Guest);
    QElapsedTimer answer;
    answer.start();
    int skipsInARow = 0;
    for (int turn = 0; turn < 200 && skipsInARow < 3; ++turn) {
        const auto message = nextBoard(guest);
        if (!message)
            return std::nullopt;
        figures.answersMs.push_back(static_cast<double>(answer.nsecsElapsed()) / 1e6);
        DecodeBoard(board, message->toStdString());
        skipsInARow = message->endsWith("SS") ? skipsInARow + 1 : 0;
        if (board.GameOver())
            break;
        const auto move = FirstLegalMove(board);
        std::string reply;
        if (move) {
            board.TryMove(move->x, move->y);
            reply = MoveMessage(board, move->x, move->y);
        } else {
            reply = SkipMessage(board);
            ++skipsInARow;
        }
        answer.restart();
        guest.write(reply.data(), static_cast<qint64>(reply.size()));
        if (board.GameOver())
            break;
    }
    figures.longestGapMs = gaps.longestMs();
    figures.computer = board.EnemyBlocks;
    figures.guest = board.YourBlocks;
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<int> levels;
    std::chrono::milliseconds pause = 0ms;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--window")
            pause = ComputerPlayer::WindowPause;
        else
            levels.push_back(std::atoi(argv[i]));
    }
    if (levels.empty())
        levels = {1, 2, 3, 4, 5};

    std::printf("pause before each answer: %lld ms\n", static_cast<long long>(pause.count()));
    std::printf("%-6s %6s %12s %12s %12s %16s %8s\n", "level", "moves", "min ms", "mean ms",
                "max ms", "loop gap ms", "score");
    std::printf("(a loop gap of - : the game was over before the 2 ms timer came round)\n");
    for (const int level : levels) {
        const auto figures = playOneGame(level, pause);
        if (!figures) {
            std::fprintf(stderr, "level %d: the game did not finish\n", level);
            return 1;
        }
        const auto &answers = figures->answersMs;
        double total = 0;
        for (const double ms : answers)
            total += ms;
        const double mean = answers.empty() ? 0 : total / static_cast<double>(answers.size());
        const double longest = answers.empty() ? 0
                                               : *std::max_element(answers.begin(), answers.end());
        // The first answer is the opening move, made before any move of the guest's.
        const double shortest = answers.size() < 2
                                    ? 0
                                    : *std::min_element(answers.begin() + 1, answers.end());
        const QByteArray gap = figures->longestGapMs
                                   ? QByteArray::number(*figures->longestGapMs, 'f', 1)
                                   : QByteArray("-");
        std::printf("%-6d %6zu %12.1f %12.1f %12.1f %16s %4d-%d\n", level, answers.size(), shortest,
                    mean, longest, gap.constData(), figures->computer, figures->guest);
        std::printf("summary level=%d answers=%zu min_ms=%.1f mean_ms=%.1f max_ms=%.1f "
                    "loop_gap_ms=%s\n",
                    level, answers.size(), shortest, mean, longest, gap.constData());
    }
    return 0;
}
