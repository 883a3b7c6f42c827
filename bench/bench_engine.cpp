// The engine's speed: perft from the start position (leaves per second), and
// the public endgame test positions 40 to 59 at the strongest level's time
// (the move found, its score, time and nodes), each checked against its
// exact result (40 to 49 as published).
//
//   bench_engine perft [DEPTH]     (default 11: 212,258,800 leaves)
//   bench_engine suite [--prove] [FIRST LAST]
//                                  (--prove: also solves each to the end,
//                                  untimed; FIRST LAST: those positions only)
//   bench_engine signature         (the search's node-count signature, and its time)
//   bench_engine agreement [N] [EMPTIES]
//                                  (the strongest level's move, selective and
//                                  full width, against an exact solve, on N
//                                  positions of random games with EMPTIES
//                                  empty squares, default 30 and 23)
//   bench_engine midgame [N] [DEPTH]
//                                  (the strongest level's selective search on N
//                                  midgame positions of random games, 24 to 46
//                                  empty squares: to DEPTH untimed, its nodes
//                                  and time, then in the level's own time, the
//                                  depth it reaches; default 20 and 12)
//
// The last line is a summary of key=value pairs.

#include "engine/bitboard.h"
#include "engine/evaluation.h"
#include "engine/levels.h"
#include "engine/perft.h"
#include "engine/search.h"
#include "engine/signature.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace zentavo::engine;
using Clock = std::chrono::steady_clock;

namespace {

// The published leaf counts from the start position, depths 1 to 11.
constexpr std::uint64_t PerftCounts[] = {4,     12,     56,      244,      1396,     8200,
                                         55092, 390216, 3005288, 24571284, 212258800};

// One test row. runSuite turns it into two bitboards and compares the search's answer with score
// and best.
struct SuitePosition {
    int number;
    // Rows 1 to 8, columns A to H: 'X' Black, 'O' White, '-' empty.
    const char *board;
    // 'X' makes Black the mover; runSuite takes any other character as White.
    char toMove;
    // In whole discs. The search reports in units of DiscScale, so one side has to be converted
    // before the two are compared.
    int score;
    // The best moves (one or two), as written in the published results.
    const char *best;
};

constexpr SuitePosition Suite[] = {
    {40, "O--OOOOX-OOOOOOXOOXXOOOXOOXOOOXXOOOOOOXX---OOOOX----O--X--------", 'X', 38, "A2"},
    {41, "-OOOOO----OOOOX--OOOOOO-XXXXXOO--XXOOX--OOXOXX----OXXO---OOO--O-", 'X', 0, "H4"},
    {42, "--OOO-------XX-OOOOOOXOO-OOOOXOOX-OOOXXO---OOXOO---OOOXO--OOOO--", 'X', 6, "G2"},
    {43, "--XXXXX---XXXX---OOOXX---OOXXXX--OOXXXO-OOOOXOO----XOX----XXXXX-", 'O', -12, "C7 G3"},
    {44, "--O-X-O---O-XO-O-OOXXXOOOOOOXXXOOOOOXX--XXOOXO----XXXX-----XXX--", 'O', -14, "D2 B8"},
    {45, "---XXXX-X-XXXO--XXOXOO--XXXOXO--XXOXXO---OXXXOO-O-OOOO------OO--", 'X', 6, "B2"},
    {46, "---XXX----OOOX----OOOXX--OOOOXXX--OOOOXX--OXOXXX--XXOO---XXXX-O-", 'X', -8, "B3"},
    {47, "-OOOOO----OOOO---OOOOX--XXXXXX---OXOOX--OOOXOX----OOXX----XXXX--", 'O', 4, "G2"},
    {48, "-----X--X-XXX---XXXXOO--XOXOOXX-XOOXXX--XOOXX-----OOOX---XXXXXX-", 'O', 28, "F6"},
    {49, "--OX-O----XXOO--OOOOOXX-OOOOOX--OOOXOXX-OOOOXX-----OOX----X-O---", 'X', 16, "E1"},
    // 50 to 59: the scores and moves as our solvers proved them, untimed:
    // today's all but 55 (not within 25 minutes), that of commit 21b16ed
    // 50 to 58 (59 not within 22 minutes); where both did, they agree. The
    // second moves of 55 and 59 were proven by solving the position after
    // them. A position may have other best moves.
    {50, "----X-----XXX----OOOXOOO-OOOXOOO-OXOXOXO-OOXXOOO--OOXO----O--O--", 'X', 10, "D8"},
    {51, "----O-X------X-----XXXO-OXXXXXOO-XXOOXOOXXOXXXOO--OOOO-O----OO--", 'O', 6, "E2"},
    {52, "---X-------OX--X--XOOXXXXXXOXXXXXXXOOXXXXXXOOOXX--XO---X--------", 'O', 0, "A3"},
    {53, "----OO-----OOO---XXXXOOO--XXOOXO-XXXXXOO--OOOXOO--X-OX-O-----X--", 'X', -2, "D8"},
    {54, "--OOO---XXOO----XXXXOOOOXXXXOX--XXXOXX--XXOOO------OOO-----O----", 'X', -2, "C7"},
    {55, "--------X-X------XXXXOOOOOXOXX--OOOXXXX-OOXXXX--O-OOOX-----OO---", 'O', 0, "B7 G6"},
    {56, "--XXXXX---XXXX---OOOXX---OOXOX---OXXXXX-OOOOOXO----OXX----------", 'O', 2, "H5"},
    {57, "-------------------XXOOO--XXXOOO--XXOXOO-OOOXXXO--OXOO-O-OOOOO--", 'X', -10, "A6"},
    {58, "--XOOO----OOO----OOOXOO--OOOOXO--OXOXXX-OOXXXX----X-XX----------", 'X', 4, "G1"},
    {59, "-----------------------O--OOOOO---OOOOOXOOOOXXXX--XXOOXX--XX-O-X", 'X', 64, "H4 G8"},
};

// The column is the remainder by 8 and the row the quotient, so 31 gives 7 and 3, "H4". The
// spelling has to match SuitePosition::best, because runSuite searches for it there.
std::string name(int square)
{
    if (square < 0)
        return "pass";
    return {static_cast<char>('A' + square % 8), static_cast<char>('1' + square / 8)};
}

double since(Clock::time_point begun)
{
    return std::chrono::duration<double>(Clock::now() - begun).count();
}

// Runs each depth from 1 up to the one asked for, and returns the exit status: 1 if a count
// differs from its published one. With a depth below 1 nothing runs and the summary shows 0
// leaves.
int runPerft(int depth)
{
    std::printf("%5s %15s %15s %10s %14s\n", "depth", "leaves", "published", "seconds", "leaves/s");
    // Overwritten at each depth, as is leaves, so the summary line describes the deepest run
    // alone, not a total.
    double seconds = 0;
    std::uint64_t leaves = 0;
    bool agree = true;
    for (int d = 1; d <= depth; ++d) {
        const auto begun = Clock::now();
        leaves = perft(startPosition(), d);
        seconds = since(begun);
        // Depth d is at index d - 1. Past 11 the table ends, and 0 stands for "nothing published",
        // which the next line accepts as no disagreement.
        const std::uint64_t published = d <= 11 ? PerftCounts[d - 1] : 0;
        agree = agree && (published == 0 || published == leaves);
        std::printf("%5d %15llu %15llu %10.3f %14.0f\n", d, static_cast<unsigned long long>(leaves),
                    static_cast<unsigned long long>(published), seconds,
                    seconds > 0 ? double(leaves) / seconds : 0.0);
    }
    std::printf("summary perft_depth=%d leaves=%llu seconds=%.3f leaves_per_s=%.0f agree=%s\n",
                depth, static_cast<unsigned long long>(leaves), seconds,
                seconds > 0 ? double(leaves) / seconds : 0.0, agree ? "yes" : "no");
    return agree ? 0 : 1;
}

int runSuite(bool prove, int first, int last)
{
    const LevelSettings &strongest = levelSettings(MaxLevel);
    std::printf("The strongest level's search: %lld ms, exact from %d empty squares\n\n",
                static_cast<long long>(strongest.budget.count() / 1000), strongest.exactFrom);
    std::printf("%3s %7s %6s %5s %6s %8s %10s %6s", "#", "empties", "best", "move", "score",
                "exact", "nodes", "ms");
    if (prove)
        std::printf(" %7s %6s %12s %8s", "solved", "move", "nodes", "s");
    std::printf("\n");
    int found = 0;
    int exactScores = 0;
    int wrongProofs = 0;
    double longest = 0;
    double longestProof = 0;
    int positions = 0;
    for (const SuitePosition &position : Suite) {
        if (position.number < first || position.number > last)
            continue;
        ++positions;
        Bits black = 0;
        Bits white = 0;
        for (int square = 0; square < 64; ++square) {
            if (position.board[square] == 'X')
                black |= bit(square);
            else if (position.board[square] == 'O')
                white |= bit(square);
        }
        const Bits mover = position.toMove == 'X' ? black : white;
        const Bits opponent = position.toMove == 'X' ? white : black;
        Search search;
        const auto begun = Clock::now();
        const SearchResult result = search.run(mover, opponent, strongest.limits());
        const double seconds = since(begun);
        longest = std::max(longest, seconds);
        const bool best = std::strstr(position.best, name(result.move).c_str()) != nullptr;
        found += best;
        const bool exact = result.exact && result.score == position.score * DiscScale;
        exactScores += exact;
        std::printf("%3d %7d %6s %5s %+6d %8s %10llu %6.0f", position.number,
                    64 - count(mover | opponent), position.best, name(result.move).c_str(),
                    result.score / DiscScale, result.exact ? (exact ? "yes" : "WRONG") : "no",
                    static_cast<unsigned long long>(result.nodes), 1000 * seconds);
        if (prove) {
            Search solver;
            const auto started = Clock::now();
            const SearchResult solved = solver.solve(mover, opponent);
            const double took = since(started);
            longestProof = std::max(longestProof, took);
            const int score = solved.score / DiscScale;
            wrongProofs += score != position.score;
            std::printf(" %+7d %6s %12llu %8.1f", score, name(solved.move).c_str(),
                        static_cast<unsigned long long>(solved.nodes), took);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("summary suite=%d-%d suite_best_moves=%d/%d suite_exact_scores=%d/%d "
                "longest_ms=%.0f",
                first, last, found, positions, exactScores, positions, 1000 * longest);
    if (prove)
        std::printf(" proofs_wrong=%d longest_proof_s=%.1f", wrongProofs, longestProof);
    std::printf("\n");
    return wrongProofs ? 1 : 0;
}

int runSignature()
{
    const auto begun = Clock::now();
    const std::uint64_t nodes = searchSignature();
    const double seconds = since(begun);
    std::printf("summary signature=%llu seconds=%.3f nodes_per_s=%.0f\n",
                static_cast<unsigned long long>(nodes), seconds,
                seconds > 0 ? double(nodes) / seconds : 0.0);
    return 0;
}

// A position of a random game with `empties` empty squares and a move to
// play, from the seed.
bool randomPosition(std::uint64_t seed, int empties, Bits &mover, Bits &opponent)
{
    std::mt19937_64 random(seed);
    mover = bit(4 * 8 + 3) | bit(3 * 8 + 4);
    opponent = bit(3 * 8 + 3) | bit(4 * 8 + 4);
    while (64 - count(mover | opponent) > empties) {
        Bits moves = movesOf(mover, opponent);
        if (moves == 0) {
            std::swap(mover, opponent);
            moves = movesOf(mover, opponent);
            if (moves == 0)
                return false;
        }
        for (auto skip = random() % static_cast<std::uint64_t>(count(moves)); skip > 0; --skip)
            moves &= moves - 1;
        const int square = firstSquare(moves);
        const Bits flips = flipsOf(mover, opponent, square);
        const Bits next = opponent & ~flips;
        opponent = mover | flips | bit(square);
        mover = next;
    }
    return movesOf(mover, opponent) != 0;
}

int runAgreement(int positions, int empties)
{
    // The strongest level's limits, with its exact solve out of reach, once
    // as it plays (selective) and once full width; each move's exact score
    // against the best one's.
    SearchLimits limits = levelSettings(MaxLevel).limits();
    limits.spread = 0;
    int tried = 0;
    int differs[2] = {0, 0};
    int lost[2] = {0, 0};
    for (std::uint64_t seed = 1; tried < positions; ++seed) {
        Bits mover = 0;
        Bits opponent = 0;
        if (!randomPosition(seed, empties, mover, opponent))
            continue;
        ++tried;
        Search exact(std::size_t{64} << 20);
        const SearchResult best = exact.solve(mover, opponent);
        std::printf("%3d best %s %+d", tried, name(best.move).c_str(), best.score / DiscScale);
        for (int selective = 1; selective >= 0; --selective) {
            limits.selective = selective != 0;
            Search search;
            const SearchResult chosen = search.run(mover, opponent, limits);
            const Bits flips = flipsOf(mover, opponent, chosen.move);
            const int score = -exact.solve(opponent & ~flips, mover | flips | bit(chosen.move))
                                   .score;
            const int loss = (best.score - score) / DiscScale;
            differs[selective] += loss > 0;
            lost[selective] += loss;
            std::printf("  %s %s %+d (depth %d)", selective ? "selective" : "full-width",
                        name(chosen.move).c_str(), score / DiscScale, chosen.depth);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("summary agreement_positions=%d empties=%d selective_worse=%d "
                "selective_discs_lost=%d full_width_worse=%d full_width_discs_lost=%d\n",
                tried, empties, differs[1], lost[1], differs[0], lost[0]);
    return 0;
}

int runMidgame(int positions, int depth)
{
    const SearchLimits level = levelSettings(MaxLevel).limits();
    std::uint64_t fixedNodes = 0;
    double fixedSeconds = 0;
    std::uint64_t timedNodes = 0;
    double timedSeconds = 0;
    int depths = 0;
    int tried = 0;
    for (std::uint64_t seed = 1; tried < positions; ++seed) {
        Bits mover = 0;
        Bits opponent = 0;
        const int empties = 24 + static_cast<int>(seed % 12) * 2;
        if (!randomPosition(seed, empties, mover, opponent))
            continue;
        ++tried;
        SearchLimits limits;
        limits.depth = depth;
        limits.selective = level.selective;
        Search fixed;
        auto started = Clock::now();
        const SearchResult deep = fixed.run(mover, opponent, limits);
        const double fixedTook = since(started);
        limits = level;
        limits.exactFrom = 0;
        limits.decideFrom = 0;
        Search timed;
        started = Clock::now();
        const SearchResult played = timed.run(mover, opponent, limits);
        const double timedTook = since(started);
        std::printf("%3d empties %2d depth %d: %s %+6d %11llu nodes %7.3f s; in its time: %s "
                    "depth %2d %10llu nodes %5.3f s\n",
                    tried, empties, depth, name(deep.move).c_str(), deep.score,
                    static_cast<unsigned long long>(deep.nodes), fixedTook,
                    name(played.move).c_str(), played.depth,
                    static_cast<unsigned long long>(played.nodes), timedTook);
        std::fflush(stdout);
        fixedNodes += deep.nodes;
        fixedSeconds += fixedTook;
        timedNodes += played.nodes;
        timedSeconds += timedTook;
        depths += played.depth;
    }
    std::printf("summary midgame_positions=%d depth=%d nodes=%llu seconds=%.2f nodes_per_s=%.0f "
                "timed_mean_depth=%.2f timed_mean_s=%.3f timed_nodes_per_s=%.0f\n",
                tried, depth, static_cast<unsigned long long>(fixedNodes), fixedSeconds,
                fixedSeconds > 0 ? double(fixedNodes) / fixedSeconds : 0.0,
                tried ? double(depths) / tried : 0.0, tried ? timedSeconds / tried : 0.0,
                timedSeconds > 0 ? double(timedNodes) / timedSeconds : 0.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "perft")
        return runPerft(argc > 2 ? std::atoi(argv[2]) : 11);
    if (what == "suite") {
        int arg = 2;
        const bool prove = argc > arg && std::strcmp(argv[arg], "--prove") == 0;
        arg += prove;
        const int first = argc > arg + 1 ? std::atoi(argv[arg]) : 40;
        const int last = argc > arg + 1 ? std::atoi(argv[arg + 1]) : 59;
        return runSuite(prove, first, last);
    }
    if (what == "agreement")
        return runAgreement(argc > 2 ? std::atoi(argv[2]) : 30, argc > 3 ? std::atoi(argv[3]) : 23);
    if (what == "signature")
        return runSignature();
    if (what == "midgame")
        return runMidgame(argc > 2 ? std::atoi(argv[2]) : 20, argc > 3 ? std::atoi(argv[3]) : 12);
    std::fprintf(stderr,
                 "usage: bench_engine perft [DEPTH] | suite [--prove] [FIRST LAST] | signature | "
                 "agreement [N] [EMPTIES] | midgame [N] [DEPTH]\n");
    return 2;
}
