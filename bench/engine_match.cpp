// Matches of the engine: against a GTP program through a pipe (gtp-rhino by
// default), or one level against the level below (the ladder). Each opening
// is a few random moves from a seed, played once with each colour; the score
// counts a win 1 and a draw 1/2.
//
//   engine_match [--level N] [--gtp "gtp-rhino -l 4"] [--games N] [--seed S]
//                [--random-moves K] [--from-game G]
//   engine_match --ladder N [--games N] [--seed S] [--random-moves K] [--from-game G]
//
// --from-game G plays the match's games from game G on (counting from 1), so
// that two processes can share one match: --games 26, then --from-game 27
// --games 24 plays the same 50 games as --games 50.
//
// Every game prints a line; the last line is a summary of key=value pairs.

#include "engine/bitboard.h"
#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zentavo::engine;
using Clock = std::chrono::steady_clock;

namespace {

// A board with both colours, Black to move first.
struct Board {
    Bits black = 0;
    Bits white = 0;
    bool blackToMove = true;

    [[nodiscard]] Position toMove() const
    {
        return blackToMove ? Position{black, white} : Position{white, black};
    }
    void apply(int square)
    {
        const Position next = play(toMove(), square);
        // play() answers from the other side: its `mine` is the opponent's.
        if (blackToMove) {
            white = next.mine;
            black = next.theirs;
        } else {
            black = next.mine;
            white = next.theirs;
        }
        blackToMove = !blackToMove;
    }
    // Passes when the side to move has no move; false when neither has one.
    bool settle()
    {
        if (legalMoves(toMove()))
            return true;
        blackToMove = !blackToMove;
        return legalMoves(toMove()) != 0;
    }
};

std::string vertex(int square)
{
    return {static_cast<char>('A' + square % 8), static_cast<char>('1' + square / 8)};
}

std::optional<int> squareOf(const std::string &text)
{
    if (text.size() != 2)
        return std::nullopt;
    const int column = std::toupper(static_cast<unsigned char>(text[0])) - 'A';
    const int row = text[1] - '1';
    if (column < 0 || column > 7 || row < 0 || row > 7)
        return std::nullopt;
    return row * 8 + column;
}

// A GTP program behind two pipes.
class GtpProgram {
public:
    explicit GtpProgram(const std::string &command)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }
    ~GtpProgram()
    {
        ask("quit");
        std::fclose(m_in);
        std::fclose(m_out);
        waitpid(m_pid, nullptr, 0);
    }
    GtpProgram(const GtpProgram &) = delete;
    GtpProgram &operator=(const GtpProgram &) = delete;

    // Sends one command; the answer without its "= ", or nothing on "?".
    std::optional<std::string> ask(const std::string &command)
    {
        std::fprintf(m_in, "%s\n", command.c_str());
        std::fflush(m_in);
        if (std::getenv("ENGINE_MATCH_TRACE"))
            std::fprintf(stderr, "> %s\n", command.c_str());
        std::string answer;
        bool ok = false;
        bool first = true;
        char line[4096];
        while (std::fgets(line, sizeof line, m_out)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (first) {
                if (text.empty())
                    continue;
                ok = text[0] == '=';
                text = text.size() > 2 ? text.substr(2) : std::string();
                first = false;
            } else if (text.empty()) {
                break;
            }
            answer += text;
        }
        if (!ok)
            return std::nullopt;
        return answer;
    }

private:
    pid_t m_pid = -1;
    FILE *m_in = nullptr;
    FILE *m_out = nullptr;
};

struct Options {
    int level = MaxLevel;
    int ladder = 0;
    std::string gtp = "/usr/games/gtp-rhino -l 4";
    int games = 50;
    std::uint64_t seed = 1;
    int randomMoves = 8;
    int firstGame = 0;
};

struct Tally {
    double score = 0;
    int games = 0;
    int wins = 0;
    int draws = 0;
    int losses = 0;
    int margin = 0;
    double thinking = 0;
    double longest = 0;
    int moves = 0;

    void add(int result)
    {
        ++games;
        margin += result;
        if (result > 0) {
            ++wins;
            score += 1;
        } else if (result == 0) {
            ++draws;
            score += 0.5;
        } else {
            ++losses;
        }
    }
    void timed(double seconds)
    {
        thinking += seconds;
        longest = std::max(longest, seconds);
        ++moves;
    }
};

Board startBoard()
{
    Board board;
    board.black = bit(4 * 8 + 3) | bit(3 * 8 + 4);
    board.white = bit(3 * 8 + 3) | bit(4 * 8 + 4);
    return board;
}

// The opening of game pair `index`: random legal moves from the start, and
// the board they lead to.
struct Opening {
    std::vector<int> moves;
    Board board;
};

Opening opening(std::uint64_t seed, int index, int randomMoves)
{
    std::mt19937_64 random(seed * 1000003 + static_cast<std::uint64_t>(index));
    Opening result{{}, startBoard()};
    Board &board = result.board;
    for (int i = 0; i < randomMoves && board.settle(); ++i) {
        Bits moves = legalMoves(board.toMove());
        std::uniform_int_distribution<int> pick(0, count(moves) - 1);
        for (int skip = pick(random); skip > 0; --skip)
            moves &= moves - 1;
        result.moves.push_back(firstSquare(moves));
        board.apply(result.moves.back());
    }
    return result;
}

// The final margin for Black.
int blackMargin(const Board &board)
{
    return finalMargin(board.black, board.white);
}

// One game of our engine against a GTP program; the margin for our engine.
std::optional<int> gtpGame(const Options &options, const Opening &start, bool weAreBlack,
                           std::uint64_t seed, Tally &tally)
{
    GtpProgram program(options.gtp);
    Engine engine(options.level, seed);
    if (!program.ask("boardsize 8") || !program.ask("clear_board"))
        return std::nullopt;
    // The program hears the opening move by move; a side without a move
    // passes unsaid.
    Board board = startBoard();
    for (const int square : start.moves) {
        board.settle();
        const char *colour = board.blackToMove ? "black" : "white";
        if (!program.ask(std::string("play ") + colour + " " + vertex(square)))
            return std::nullopt;
        board.apply(square);
    }
    while (board.settle()) {
        const bool ours = board.blackToMove == weAreBlack;
        const char *colour = board.blackToMove ? "black" : "white";
        int square = -1;
        if (ours) {
            const auto begun = Clock::now();
            square = engine.chooseMove(board.toMove()).value_or(-1);
            tally.timed(std::chrono::duration<double>(Clock::now() - begun).count());
            if (!program.ask(std::string("play ") + colour + " " + vertex(square)))
                return std::nullopt;
        } else {
            const auto answer = program.ask(std::string("genmove ") + colour);
            const auto chosen = answer ? squareOf(*answer) : std::nullopt;
            if (!chosen || !(legalMoves(board.toMove()) & bit(*chosen))) {
                std::fprintf(stderr, "the program answered '%s' to genmove %s\n",
                             answer.value_or("?").c_str(), colour);
                return std::nullopt;
            }
            square = *chosen;
        }
        board.apply(square);
    }
    const int margin = blackMargin(board);
    return weAreBlack ? margin : -margin;
}

// One game of level `upper` against level `upper - 1`; the margin for the upper.
int ladderGame(int upper, const Board &start, bool upperIsBlack, std::uint64_t seed, Tally &tally)
{
    Engine strong(upper, seed);
    Engine weak(upper - 1, seed + 1);
    Board board = start;
    while (board.settle()) {
        const bool strongToMove = board.blackToMove == upperIsBlack;
        const auto begun = Clock::now();
        const auto square = (strongToMove ? strong : weak).chooseMove(board.toMove());
        if (strongToMove)
            tally.timed(std::chrono::duration<double>(Clock::now() - begun).count());
        board.apply(*square);
    }
    const int margin = blackMargin(board);
    return upperIsBlack ? margin : -margin;
}

void usage()
{
    std::fprintf(stderr, "usage: engine_match [--level N] [--gtp COMMAND] [--games N] [--seed S] "
                         "[--random-moves K] [--from-game G]\n"
                         "       engine_match --ladder N [--games N] [--seed S] "
                         "[--random-moves K] [--from-game G]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc)
            usage();
        const char *value = argv[++i];
        if (flag == "--level")
            options.level = std::atoi(value);
        else if (flag == "--ladder")
            options.ladder = std::atoi(value);
        else if (flag == "--gtp")
            options.gtp = value;
        else if (flag == "--games")
            options.games = std::atoi(value);
        else if (flag == "--seed")
            options.seed = std::strtoull(value, nullptr, 10);
        else if (flag == "--random-moves")
            options.randomMoves = std::atoi(value);
        else if (flag == "--from-game")
            options.firstGame = std::max(std::atoi(value), 1) - 1;
        else
            usage();
    }
    if (options.ladder != 0 && (options.ladder <= MinLevel || options.ladder > MaxLevel))
        usage();

    Tally tally;
    int failed = 0;
    for (int game = options.firstGame; game < options.firstGame + options.games; ++game) {
        const int pair = game / 2;
        const bool black = game % 2 == 0;
        const Opening start = opening(options.seed, pair, options.randomMoves);
        const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(game);
        std::optional<int> margin;
        if (options.ladder)
            margin = ladderGame(options.ladder, start.board, black, seed, tally);
        else
            margin = gtpGame(options, start, black, seed, tally);
        if (!margin) {
            ++failed;
            std::printf("game %d: failed\n", game + 1);
            continue;
        }
        tally.add(*margin);
        std::printf("game %d: opening %d, %s, margin %+d, score %.1f/%d\n", game + 1, pair + 1,
                    black ? "black" : "white", *margin, tally.score, tally.games);
        std::fflush(stdout);
    }
    const std::string against = options.ladder ? "level " + std::to_string(options.ladder - 1)
                                               : options.gtp;
    const int level = options.ladder ? options.ladder : options.level;
    const double percent = tally.games ? 100.0 * tally.score / tally.games : 0;
    std::printf("summary level=%d against='%s' games=%d wins=%d draws=%d losses=%d failed=%d "
                "score_pct=%.1f mean_margin=%.1f mean_move_ms=%.1f longest_move_ms=%.1f\n",
                level, against.c_str(), tally.games, tally.wins, tally.draws, tally.losses, failed,
                percent, tally.games ? double(tally.margin) / tally.games : 0.0,
                tally.moves ? 1000 * tally.thinking / tally.moves : 0.0, 1000 * tally.longest);
    return failed ? 1 : 0;
}
