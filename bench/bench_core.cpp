// The cost of one move on the wire: the local move rule, its encoding, and the
// peer's framing and decoding of the same message.

#include "core/framer.h"
#include "core/game.h"
#include "core/wire.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace zentavo;

namespace {

// A mid-game position (this copy's view) where (4, 1) captures three pieces
// in two directions.
Game midGame()
{
    const char *rows[] = {
        "..O..O..", "...O.O..", "..OOOX..", "OOXOOOX.",
        "..OOXX..", ".OXO.X..", "X..X....", "........",
    };
    Game game;
    for (int y = 0; y < BoardSize; ++y) {
        for (int x = 0; x < BoardSize; ++x) {
            const char c = rows[y][x];
            game.setCell(x, y, c == 'X' ? Mine : c == 'O' ? Theirs : Empty);
        }
    }
    game.CountBlocks();
    return game;
}

const Game MidGame = midGame();
constexpr int MoveX = 4;
constexpr int MoveY = 1;

void BM_TryMove(benchmark::State &state)
{
    for (auto _ : state) {
        Game game = MidGame;
        benchmark::DoNotOptimize(game.TryMove(MoveX, MoveY));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TryMove);

void BM_MoveMessage(benchmark::State &state)
{
    Game game = MidGame;
    for (auto _ : state)
        benchmark::DoNotOptimize(MoveMessage(game, MoveX, MoveY));
}
BENCHMARK(BM_MoveMessage);

void BM_DecodeBoard(benchmark::State &state)
{
    Game sender = MidGame;
    const std::string text = MoveMessage(sender, MoveX, MoveY);
    Game peer;
    for (auto _ : state) {
        DecodeBoard(peer, text);
        benchmark::DoNotOptimize(ReadTrailer(text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecodeBoard);

void BM_Framer(benchmark::State &state)
{
    Game sender = MidGame;
    const std::string text = MoveMessage(sender, MoveX, MoveY);
    MessageFramer framer;
    for (auto _ : state) {
        framer.Feed(text);
        benchmark::DoNotOptimize(framer.Take());
    }
}
BENCHMARK(BM_Framer);

// The whole road of one move through the core: rule, encoding, the peer's
// framing, decoding and trailer.
void BM_MoveRoundTrip(benchmark::State &state)
{
    Game peer;
    MessageFramer framer;
    for (auto _ : state) {
        Game mover = MidGame;
        if (!mover.TryMove(MoveX, MoveY))
            state.SkipWithError("the benchmark's move is not legal");
        const std::string text = MoveMessage(mover, MoveX, MoveY);
        framer.Feed(text);
        const auto received = framer.Take();
        DecodeBoard(peer, *received);
        benchmark::DoNotOptimize(ReadTrailer(*received));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MoveRoundTrip);

} // namespace

BENCHMARK_MAIN();
