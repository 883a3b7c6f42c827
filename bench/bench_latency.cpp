// How long a move takes from a press on one copy's board until the other
// copy's board shows it, next to what that cannot beat: the round trip of a
// raw message of the same length over the same loopback, and one repaint of
// the board.
//
// The set-up: two copies (host and guest) in this process, on the offscreen
// platform, without the splash, joined over 127.0.0.1 on a port the system
// picks. A silent sound device takes the cues, so a synchronous cue returns at
// once and costs nothing; boxes (the New Game confirmation and notice) are
// answered in-process the moment they are up.
//
// Where a move starts: just before a real QMouseEvent press is sent to the
// mover's Image2, the way the window delivers one. Where it ends: when the
// receiving window's repaint, the first after the receiving copy has taken the
// move (its turn has come) that paints its board, returns. That repaint is an
// UpdateRequest of the window: once it returns, the board has been painted and
// the window's backing store flushed to the screen. Application::notify sees
// it end, so nothing is polled.
//
// Both copies share one thread here, so the mover's own window paint runs
// inside the measured interval too; two processes would do that in parallel.
// The program reports it, and the latency without it, beside the total.
//
// Every round takes one sample of each of the three, one after the other, so
// that all of them see the machine in the same state; the first Warmup rounds
// are not counted. The summary line at the end is for bench/run-all.sh.

#include "core/game.h"
#include "platform/boxes.h"
#include "platform/sound.h"
#include "play/form1.h"
#include "ui/boardview.h"

#include "copies.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

using namespace zentavo;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Warmup = 50;       // rounds run before any is measured
constexpr int Rounds = 1000;     // rounds measured, of each kind
constexpr int MessageBytes = 66; // a move message: 64 cells, column, row
constexpr int StallMs = 10'000;  // a round that takes this long has failed

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// ---------------------------------------------------------------------------
// Figures

struct Spread {
    double min = 0;
    double p10 = 0;
    double median = 0;
    double p90 = 0;
    double max = 0;
};

// Percentiles by linear interpolation between the closest ranks.
Spread spreadOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    const auto at = [&samples](double q) {
        const double rank = q * static_cast<double>(samples.size() - 1);
        const auto below = static_cast<std::size_t>(std::floor(rank));
        const std::size_t above = std::min(below + 1, samples.size() - 1);
        const double part = rank - static_cast<double>(below);
        return samples[below] + part * (samples[above] - samples[below]);
    };
    return {samples.front(), at(0.10), at(0.50), at(0.90), samples.back()};
}

void printHeader()
{
    std::printf("  %-44s %9s %9s %9s %9s %9s\n", "(microseconds)", "min", "p10", "median", "p90",
                "max");
}

void printRow(const char *what, const std::vector<double> &samples)
{
    const Spread s = spreadOf(samples);
    std::printf("  %-44s %9.1f %9.1f %9.1f %9.1f %9.1f   n=%zu\n", what, s.min, s.p10, s.median,
                s.p90, s.max, samples.size());
}

// ---------------------------------------------------------------------------
// The application: sees every repaint of a watched window

class Application final : public QApplication {
public:
    using QApplication::QApplication;

    // Called for each UpdateRequest of `window` that painted its board, with
    // the times it began and returned. Once it has returned, the board is in
    // the window's backing store and flushed to the screen.
    using BoardShown
        = std::function<void(const TForm1 &window, Clock::time_point begin, Clock::time_point end)>;

    void watch(const TForm1 &window) { m_watched.push_back({&window, false}); }
    void onBoardShown(BoardShown handler) { m_boardShown = std::move(handler); }
    // Before the watched windows go.
    void forget()
    {
        m_watched.clear();
        m_boardShown = {};
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const Clock::time_point begin = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        if (type == QEvent::Paint) {
            for (Watched &w : m_watched)
                w.boardPainted = w.boardPainted || receiver == w.window->Image2;
        } else if (type == QEvent::UpdateRequest) {
            for (Watched &w : m_watched) {
                if (receiver != w.window || !std::exchange(w.boardPainted, false))
                    continue;
                const Clock::time_point end = Clock::now();
                if (m_boardShown)
                    m_boardShown(*w.window, begin, end);
            }
        }
        return result;
    }

private:
    struct Watched {
        const TForm1 *window;
        bool boardPainted;
    };
    std::vector<Watched> m_watched;
    BoardShown m_boardShown;
};

// Runs the event loop until `finish` is called, or gives up after StallMs.
// Returns whether it was finished.
class Waiter {
public:
    Waiter()
    {
        m_stall.setSingleShot(true);
        m_stall.setInterval(StallMs);
        QObject::connect(&m_stall, &QTimer::timeout, &m_loop, [this] { m_loop.exit(1); });
    }

    bool wait()
    {
        m_stall.start();
        const int code = m_loop.exec();
        m_stall.stop();
        return code == 0;
    }
    void finish() { m_loop.exit(0); }

private:
    QEventLoop m_loop;
    QTimer m_stall;
};

// ---------------------------------------------------------------------------
// Stand-ins for the player's hands (the ears: bench::SilentSound)

// Answers every box at once, as a player who agrees to everything: OK, and
// the host's address in the input box. A clean run shows no error box.
class BoxAnswers {
public:
    BoxAnswers()
    {
        OpenBox::setResponder([this](OpenBox &box) { answer(box); });
    }
    ~BoxAnswers() { OpenBox::setResponder({}); }
    BoxAnswers(const BoxAnswers &) = delete;
    BoxAnswers &operator=(const BoxAnswers &) = delete;

    int errors = 0;
    QString lastError;

private:
    void answer(OpenBox &box)
    {
        if (box.kind() == OpenBox::Kind::Input)
            box.setInput(QStringLiteral("127.0.0.1"));
        if (box.kind() == OpenBox::Kind::Error) {
            ++errors;
            lastError = box.text();
        }
        box.accept();
    }
};

// ---------------------------------------------------------------------------
// The raw round trip: two plain sockets in this event loop, one sends a
// message as long as a move message, the other echoes what it gets. Both
// write the way the game's connections do, buffered and sent from the loop.

class EchoPair {
public:
    EchoPair()
    {
        QObject::connect(&m_client, &QTcpSocket::readyRead, &m_client, [this] {
            m_received += m_client.skip(m_client.bytesAvailable());
            if (m_received < MessageBytes)
                return;
            m_back = Clock::now();
            m_waiter.finish();
        });
    }

    bool open()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        const auto joined = [this] {
            if (!m_echo)
                m_echo = m_server.nextPendingConnection();
            if (m_echo && m_client.state() == QAbstractSocket::ConnectedState)
                m_waiter.finish();
        };
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, joined);
        QObject::connect(&m_client, &QTcpSocket::connected, &m_client, joined);
        m_client.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        if (!m_waiter.wait())
            return false;
        QTcpSocket *echo = m_echo;
        QObject::connect(echo, &QTcpSocket::readyRead, echo,
                         [echo] { echo->write(echo->readAll()); });
        return true;
    }

    // One message there and back, from the write to the last byte read.
    std::optional<Clock::duration> roundTrip()
    {
        m_received = 0;
        const Clock::time_point sent = Clock::now();
        m_client.write(m_message);
        if (!m_waiter.wait())
            return {};
        return m_back - sent;
    }

private:
    const QByteArray m_message = QByteArray(MessageBytes, '0');
    QTcpServer m_server;
    QTcpSocket m_client;
    QTcpSocket *m_echo = nullptr; // the server's, owned by it
    Waiter m_waiter;
    qint64 m_received = 0;
    Clock::time_point m_back;
};

// ---------------------------------------------------------------------------
// Two copies playing

// Each round measures a raw round trip, a repaint and a move, one after the
// other, so that all three see the machine in the same state.
struct Figures {
    std::vector<double> pressToShown;        // every move
    std::vector<double> hostToGuest;         // the host pressed, the guest shows
    std::vector<double> guestToHost;         // the guest pressed, the host shows
    std::vector<double> openingMove;         // the host's first move after New Game
    std::vector<double> laterMove;           // every other move
    std::vector<double> pressHandler;        // the mover's press handler alone
    std::vector<double> moverRepaint;        // the mover's own window paint, inside the interval
    std::vector<double> withoutMoverRepaint; // pressToShown less moverRepaint
    std::vector<double> roundTrip;           // the raw echo
    std::vector<double> repaintCanvas;       // RepaintMap + highlight on the canvas
    std::vector<double> repaintOnScreen;     // the same, then painted and flushed at once
    int newGames = 0;
};

class Duel {
public:
    explicit Duel(Application &app) : m_app(app)
    {
        m_host.show();
        m_guest.show();
        m_app.watch(m_host);
        m_app.watch(m_guest);
        m_app.onBoardShown(
            [this](const TForm1 &window, Clock::time_point begin, Clock::time_point end) {
                if (m_moving && &window == m_mover)
                    m_moverRepaint += end - begin;
                if (m_awaited == &window && m_done && m_done()) {
                    m_shown = end;
                    m_waiter.finish();
                }
            });
    }
    ~Duel() { m_app.forget(); }
    Duel(const Duel &) = delete;
    Duel &operator=(const Duel &) = delete;

    // The host creates its server, the guest joins it; both start a game.
    // The raw echo pair opens beside them.
    bool open()
    {
        m_host.Button1->click();
        if (!m_host.ServerSocket1->Active())
            return false;
        m_guest.ClientSocket1->Port = m_host.ServerSocket1->ListeningPort();
        m_guest.Button2->click();
        if (!waitForBoard(m_guest, [this] { return m_guest.game.GameStarted; }))
            return false;
        if (!m_host.game.GameStarted
            && !waitForBoard(m_host, [this] { return m_host.game.GameStarted; }))
            return false;
        return m_echo.open();
    }

    // Warmup + Rounds rounds of a raw round trip, a repaint and a move; the
    // last Rounds are measured. Host and guest move in turn. A game that
    // ends, or a mover left without a legal move, gives way to a new game,
    // which the host opens and moves first in.
    std::optional<Figures> run()
    {
        Figures figures;
        for (int round = 0; round < Warmup + Rounds; ++round) {
            const bool measured = round >= Warmup;
            const auto trip = m_echo.roundTrip();
            if (!trip)
                return {};
            if (measured)
                figures.roundTrip.push_back(micros(*trip));
            repaint(round, measured ? &figures : nullptr);
            if (!move(measured ? &figures : nullptr, figures.newGames))
                return {};
        }
        return figures;
    }

    bench::SilentSound sound;
    BoxAnswers boxes;

private:
    // One repaint of the board as a received move makes it, on the guest's
    // window: RepaintMap and the opponent-move highlight on the canvas, then
    // the board painted and flushed to the window at once (repaint(), where
    // the game's update() leaves that to the loop).
    void repaint(int round, Figures *figures)
    {
        const int x = round % BoardSize;
        const int y = round / BoardSize % BoardSize;
        const Clock::time_point start = Clock::now();
        m_guest.RepaintMap();
        m_guest.HighlightEnemyMove(x, y);
        const Clock::time_point drawn = Clock::now();
        m_guest.Image2->repaint();
        const Clock::time_point flushed = Clock::now();
        if (figures) {
            figures->repaintCanvas.push_back(micros(drawn - start));
            figures->repaintOnScreen.push_back(micros(flushed - start));
        }
    }

    // One move by the copy whose turn it is, pressed on its board, until the
    // other copy's board shows it.
    bool move(Figures *figures, int &newGames)
    {
        const bool going = m_host.game.GameStarted && m_guest.game.GameStarted;
        std::optional<QPoint> cell = going ? pickMove(m_mover->game) : std::nullopt;
        const bool opening = !cell;
        if (!cell) {
            if (!newGame())
                return false;
            ++newGames;
            m_mover = &m_host;
            cell = pickMove(m_mover->game);
            if (!cell)
                return false;
        }
        TForm1 &mover = *m_mover;
        TForm1 &receiver = &mover == &m_host ? m_guest : m_host;

        const QPointF pixel(CellPixels * cell->x() + CellPixels / 2,
                            CellPixels * cell->y() + CellPixels / 2);
        QMouseEvent press(QEvent::MouseButtonPress, pixel, mover.Image2->mapToGlobal(pixel),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        m_moverRepaint = {};
        m_moving = true;
        const Clock::time_point pressed = Clock::now();
        QCoreApplication::sendEvent(mover.Image2, &press);
        const Clock::time_point handled = Clock::now();
        const bool shown = waitForBoard(receiver, [&receiver] { return receiver.game.YourTurn; });
        m_moving = false;
        if (!shown)
            return false;

        if (figures) {
            const double total = micros(m_shown - pressed);
            figures->pressToShown.push_back(total);
            (&mover == &m_host ? figures->hostToGuest : figures->guestToHost).push_back(total);
            (opening ? figures->openingMove : figures->laterMove).push_back(total);
            figures->pressHandler.push_back(micros(handled - pressed));
            figures->moverRepaint.push_back(micros(m_moverRepaint));
            figures->withoutMoverRepaint.push_back(total - micros(m_moverRepaint));
        }
        m_mover = &receiver;
        return true;
    }

    // Runs the loop until a repaint of `window`'s board ends with `done`
    // holding; its end is then in m_shown.
    bool waitForBoard(const TForm1 &window, std::function<bool()> done)
    {
        m_awaited = &window;
        m_done = std::move(done);
        const bool finished = m_waiter.wait();
        m_awaited = nullptr;
        m_done = nullptr;
        return finished;
    }

    // New Game on the host, confirmed; done once the guest shows the start.
    bool newGame()
    {
        m_host.Button5->click();
        const Game &guest = m_guest.game;
        return waitForBoard(m_guest,
                            [&guest] {
                                return guest.GameStarted && !guest.YourTurn && guest.YourBlocks == 2
                                       && guest.EnemyBlocks == 2;
                            })
               && m_host.game.GameStarted && m_host.game.YourTurn;
    }

    // One of the legal moves for the local player, picked at random (with a
    // fixed seed, so every run plays the same games).
    std::optional<QPoint> pickMove(const Game &game)
    {
        std::vector<QPoint> legal;
        for (int x = 0; x < BoardSize; ++x) {
            for (int y = 0; y < BoardSize; ++y) {
                Game trial = game;
                if (trial.TryMove(x, y))
                    legal.emplace_back(x, y);
            }
        }
        if (legal.empty())
            return {};
        std::uniform_int_distribution<std::size_t> pick(0, legal.size() - 1);
        return legal[pick(m_random)];
    }

    Application &m_app;
    TForm1 m_host{bench::CopyOptions()};
    TForm1 m_guest{bench::CopyOptions()};
    Waiter m_waiter;
    const TForm1 *m_awaited = nullptr;
    std::function<bool()> m_done;
    Clock::time_point m_shown;
    EchoPair m_echo;
    TForm1 *m_mover = &m_host;        // whose turn it is
    bool m_moving = false;            // a move is under way
    Clock::duration m_moverRepaint{}; // the mover's window paints during the move
    std::mt19937 m_random{20240501};
};

int fail(const char *what)
{
    std::fprintf(stderr, "bench_latency: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);

    Duel duel(app);
    if (!duel.open())
        return fail("the two copies, or the echo pair, did not connect over 127.0.0.1");
    const auto figures = duel.run();
    if (!figures)
        return fail("a round trip, a move or a new game stalled");
    if (duel.boxes.errors > 0)
        return fail(qPrintable(QStringLiteral("an error box appeared: ") + duel.boxes.lastError));

    std::printf("Move latency: a press on one copy's board until the other copy's board is on "
                "screen\n");
    std::printf("  two copies in one process, offscreen, 127.0.0.1; %d moves measured after %d, "
                "%d new games; %d sound cues taken by a silent device\n\n",
                Rounds, Warmup, figures->newGames, duel.sound.cues);
    printHeader();
    printRow("press -> peer's board on screen (one way)", figures->pressToShown);
    printRow("  of which the mover's press handler", figures->pressHandler);
    printRow("  of which the mover's own window paint", figures->moverRepaint);
    printRow("  less the mover's own window paint", figures->withoutMoverRepaint);
    printRow("  host presses, guest shows", figures->hostToGuest);
    printRow("  guest presses, host shows", figures->guestToHost);
    printRow("  the host's first move after New Game", figures->openingMove);
    printRow("  every other move", figures->laterMove);
    printRow("raw 66-byte echo over 127.0.0.1 (round trip)", figures->roundTrip);
    printRow("repaint: RepaintMap + highlight, canvas", figures->repaintCanvas);
    printRow("repaint: the same, painted and flushed", figures->repaintOnScreen);

    const double latency = spreadOf(figures->pressToShown).median;
    const double echoMedian = spreadOf(figures->roundTrip).median;
    const double repaintMedian = spreadOf(figures->repaintOnScreen).median;
    const double ratio = latency / (echoMedian + repaintMedian);
    std::printf("\n  latency / (round trip + repaint) = %.1f / (%.1f + %.1f) = %.2f   goal: <= 2\n",
                latency, echoMedian, repaintMedian, ratio);
    const double apart = spreadOf(figures->withoutMoverRepaint).median;
    std::printf("  the same without the mover's own window paint (two processes would run it in "
                "parallel): %.2f\n",
                apart / (echoMedian + repaintMedian));
    std::printf("summary latency_us=%.1f echo_us=%.1f repaint_us=%.1f ratio=%.2f "
                "apart_us=%.1f apart_ratio=%.2f\n",
                latency, echoMedian, repaintMedian, ratio, apart,
                apart / (echoMedian + repaintMedian));
    return 0;
}
