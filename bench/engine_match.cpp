// Matches of the engine. Each side of a match is a player:
//   level:N     today's engine at level N (1-5)
//   frozen:N    the engine of commit 21b16ed at level N (bench/baseline)
//   greedy      the move that turns most discs now (the first such square)
//   random      any legal move, by the game's seed
//   passer      skips its turn whenever it may, which is always
//   gtp:COMMAND a GTP program through a pipe, e.g. "gtp:/usr/games/gtp-rhino -l 5"
// Each opening is a few random moves from a seed, played once with each
// colour; the score counts a win 1 and a draw 1/2, for the first player.
//
//   engine_match --player P --opponent Q [--games N] [--seed S]
//                [--random-moves K] [--from-game G]
//   engine_match --replays N --player P --opponent Q
//   engine_match [--level N] [--gtp "gtp-rhino -l 4"] ...   (level:N against gtp:...)
//   engine_match --ladder N ...                              (level:N against level:N-1)
//
// --from-game G plays the match's games from game G on (counting from 1), so
// that two processes can share one match: --games 26, then --from-game 27
// --games 24 plays the same 50 games as --games 50.
//
// --replays N plays N games from the start position, the first player with
// the seeds 1..N and the opponent always the same (greedy is the same player
// making the same moves), half with each colour, and counts how many of the
// games differ.
//
// Every game prints a line; the last line is a summary of key=value pairs.

#include "engine/bitboard.h"
#include "engine/engine.h"
#include "frozen.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <time.h>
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

struct Tally {
    double score = 0;
    int games = 0;
    int wins = 0;
    int draws = 0;
    int losses = 0;
    int margin = 0;
    double thinking = 0;
    double longest = 0;
    // The same in the processor time the process got: on a loaded machine
    // the wall clock runs on while another program has the CPU.
    double longestCpu = 0;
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
    void timed(double seconds, double cpu)
    {
        longestCpu = std::max(longestCpu, cpu);
        thinking += seconds;
        longest = std::max(longest, seconds);
        ++moves;
    }
};

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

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

// One side of a game. `begin` hears the opening, move by move; `choose`
// answers for the side to move (nothing: a pass); `heard` tells it the
// other side's move (or pass, -1).
class Player {
public:
    virtual ~Player() = default;
    virtual bool begin(const std::vector<int> &) { return true; }
    virtual std::optional<int> choose(const Board &board) = 0;
    virtual bool heard(const Board &, int) { return true; }
    // False when it stopped answering (a GTP program that failed).
    [[nodiscard]] bool failed() const { return m_failed; }

protected:
    bool m_failed = false;
};

class EnginePlayer : public Player {
public:
    EnginePlayer(int level, std::uint64_t seed) : m_engine(level, seed) {}
    std::optional<int> choose(const Board &board) override
    {
        return m_engine.chooseMove(board.toMove());
    }

private:
    Engine m_engine;
};

class FrozenPlayer : public Player {
public:
    FrozenPlayer(int level, std::uint64_t seed) : m_engine(level, seed) {}
    std::optional<int> choose(const Board &board) override
    {
        const Position position = board.toMove();
        return m_engine.chooseMove(position.mine, position.theirs);
    }

private:
    zentavo::frozen::Player m_engine;
};

class GreedyPlayer : public Player {
public:
    std::optional<int> choose(const Board &board) override
    {
        const Position position = board.toMove();
        int best = -1;
        int most = 0;
        for (Bits moves = legalMoves(position); moves; moves &= moves - 1) {
            const int square = firstSquare(moves);
            const Position next = play(position, square);
            // Discs turned: the mover's count after, less one for the new disc.
            const int turned = count(next.theirs) - count(position.mine) - 1;
            if (turned > most) {
                most = turned;
                best = square;
            }
        }
        if (best < 0)
            return std::nullopt;
        return best;
    }
};

class RandomPlayer : public Player {
public:
    explicit RandomPlayer(std::uint64_t seed) : m_random(seed) {}
    std::optional<int> choose(const Board &board) override
    {
        Bits moves = legalMoves(board.toMove());
        if (moves == 0)
            return std::nullopt;
        for (auto skip = m_random() % static_cast<std::uint64_t>(count(moves)); skip > 0; --skip)
            moves &= moves - 1;
        return firstSquare(moves);
    }

private:
    std::mt19937_64 m_random;
};

class PasserPlayer : public Player {
public:
    std::optional<int> choose(const Board &) override { return std::nullopt; }
};

class GtpPlayer : public Player {
public:
    explicit GtpPlayer(const std::string &command) : m_program(command) {}
    bool begin(const std::vector<int> &moves) override
    {
        if (!m_program.ask("boardsize 8") || !m_program.ask("clear_board"))
            return fail();
        Board board = startBoard();
        for (const int square : moves) {
            board.settle();
            if (!heard(board, square))
                return false;
            board.apply(square);
        }
        return true;
    }
    std::optional<int> choose(const Board &board) override
    {
        const auto answer = m_program.ask(std::string("genmove ") + colour(board));
        const auto chosen = answer ? squareOf(*answer) : std::nullopt;
        if (!chosen || !(legalMoves(board.toMove()) & bit(*chosen))) {
            std::fprintf(stderr, "the program answered '%s' to genmove %s\n",
                         answer.value_or("?").c_str(), colour(board));
            fail();
            return std::nullopt;
        }
        return chosen;
    }
    bool heard(const Board &board, int square) override
    {
        // A pass goes unsaid: the program passes by itself when it sees no
        // move (it never meets the passer).
        if (square < 0)
            return true;
        if (!m_program.ask(std::string("play ") + colour(board) + " " + vertex(square)))
            return fail();
        return true;
    }

private:
    static const char *colour(const Board &board) { return board.blackToMove ? "black" : "white"; }
    bool fail()
    {
        m_failed = true;
        return false;
    }
    GtpProgram m_program;
};

std::unique_ptr<Player> makePlayer(const std::string &named, std::uint64_t seed)
{
    const auto colon = named.find(':');
    const std::string kind = named.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : named.substr(colon + 1);
    if (kind == "level")
        return std::make_unique<EnginePlayer>(std::atoi(arg.c_str()), seed);
    if (kind == "frozen")
        return std::make_unique<FrozenPlayer>(std::atoi(arg.c_str()), seed);
    if (kind == "greedy")
        return std::make_unique<GreedyPlayer>();
    if (kind == "random")
        return std::make_unique<RandomPlayer>(seed);
    if (kind == "passer")
        return std::make_unique<PasserPlayer>();
    if (kind == "gtp")
        return std::make_unique<GtpPlayer>(arg);
    std::fprintf(stderr, "unknown player '%s'\n", named.c_str());
    std::exit(2);
}

struct Options {
    std::string player = "level:5";
    std::string opponent = "gtp:/usr/games/gtp-rhino -l 4";
    int games = 50;
    std::uint64_t seed = 1;
    int randomMoves = 8;
    int firstGame = 0;
    int replays = 0;
};

struct GameRecord {
    std::optional<int> margin; // for the first player
    std::vector<int> moves;    // every move, -1 for a pass
};

// One game from `start`; the first player plays Black when firstIsBlack. A
// side with no move passes, and the passer passes with moves too. The game
// ends when the board is full, a side has no disc left, or two passes
// follow each other (neither side moves, or the passer will not while the
// other cannot); the empty squares go to the winner.
GameRecord playGame(const Options &options, const Opening &start, bool firstIsBlack,
                    std::uint64_t seed, Tally &tally)
{
    GameRecord record;
    auto first = makePlayer(options.player, seed);
    auto second = makePlayer(options.opponent, seed + 1);
    if (!first->begin(start.moves) || !second->begin(start.moves))
        return record;
    Board board = start.board;
    int passes = 0;
    while (passes < 2 && ~(board.black | board.white) != 0 && board.black && board.white) {
        const bool firstToMove = board.blackToMove == firstIsBlack;
        Player &mover = firstToMove ? *first : *second;
        Player &other = firstToMove ? *second : *first;
        int square = -1;
        if (legalMoves(board.toMove())) {
            const auto begun = Clock::now();
            const double cpuBegun = cpuSeconds();
            const auto chosen = mover.choose(board);
            if (firstToMove)
                tally.timed(std::chrono::duration<double>(Clock::now() - begun).count(),
                            cpuSeconds() - cpuBegun);
            if (mover.failed())
                return record;
            square = chosen.value_or(-1);
        }
        passes = square < 0 ? passes + 1 : 0;
        if (!other.heard(board, square))
            return record;
        record.moves.push_back(square);
        if (square >= 0)
            board.apply(square);
        else
            board.blackToMove = !board.blackToMove;
    }
    const int margin = blackMargin(board);
    record.margin = firstIsBlack ? margin : -margin;
    return record;
}

void usage()
{
    std::fprintf(stderr, "usage: engine_match --player P --opponent Q [--games N] [--seed S] "
                         "[--random-moves K] [--from-game G]\n"
                         "       engine_match --replays N --player P --opponent Q\n"
                         "       engine_match [--level N] [--gtp COMMAND] | --ladder N ...\n"
                         "players: level:N frozen:N greedy random passer gtp:COMMAND\n");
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
        if (flag == "--player")
            options.player = value;
        else if (flag == "--opponent")
            options.opponent = value;
        else if (flag == "--level")
            options.player = std::string("level:") + value;
        else if (flag == "--gtp")
            options.opponent = std::string("gtp:") + value;
        else if (flag == "--ladder") {
            const int level = std::atoi(value);
            if (level <= MinLevel || level > MaxLevel)
                usage();
            options.player = "level:" + std::to_string(level);
            options.opponent = "level:" + std::to_string(level - 1);
        } else if (flag == "--games")
            options.games = std::atoi(value);
        else if (flag == "--seed")
            options.seed = std::strtoull(value, nullptr, 10);
        else if (flag == "--random-moves")
            options.randomMoves = std::atoi(value);
        else if (flag == "--from-game")
            options.firstGame = std::max(std::atoi(value), 1) - 1;
        else if (flag == "--replays")
            options.replays = std::atoi(value);
        else
            usage();
    }

    Tally tally;
    int failed = 0;
    if (options.replays > 0) {
        // The same opponent from the start position; only the first player's
        // seed changes.
        std::set<std::vector<int>> distinct[2];
        for (int game = 0; game < options.replays; ++game) {
            const bool black = game % 2 == 0;
            const Opening start{{}, startBoard()};
            const GameRecord record = playGame(options, start, black,
                                               static_cast<std::uint64_t>(game / 2 + 1), tally);
            if (!record.margin) {
                ++failed;
                continue;
            }
            tally.add(*record.margin);
            distinct[black ? 0 : 1].insert(record.moves);
            std::printf("replay %d: %s, margin %+d, %zu moves\n", game + 1,
                        black ? "black" : "white", *record.margin, record.moves.size());
        }
        std::printf("summary player='%s' against='%s' replays=%d distinct=%zu "
                    "distinct_as_black=%zu distinct_as_white=%zu score_pct=%.1f failed=%d\n",
                    options.player.c_str(), options.opponent.c_str(), options.replays,
                    distinct[0].size() + distinct[1].size(), distinct[0].size(), distinct[1].size(),
                    tally.games ? 100.0 * tally.score / tally.games : 0.0, failed);
        return failed ? 1 : 0;
    }
    for (int game = options.firstGame; game < options.firstGame + options.games; ++game) {
        const int pair = game / 2;
        const bool black = game % 2 == 0;
        const Opening start = opening(options.seed, pair, options.randomMoves);
        const std::uint64_t seed = options.seed + static_cast<std::uint64_t>(game);
        const GameRecord record = playGame(options, start, black, seed, tally);
        if (!record.margin) {
            ++failed;
            std::printf("game %d: failed\n", game + 1);
            continue;
        }
        tally.add(*record.margin);
        std::printf("game %d: opening %d, %s, margin %+d, score %.1f/%d\n", game + 1, pair + 1,
                    black ? "black" : "white", *record.margin, tally.score, tally.games);
        std::fflush(stdout);
    }
    const double percent = tally.games ? 100.0 * tally.score / tally.games : 0;
    std::printf("summary player='%s' against='%s' games=%d wins=%d draws=%d losses=%d failed=%d "
                "score_pct=%.1f mean_margin=%.1f mean_move_ms=%.1f longest_move_ms=%.1f "
                "longest_move_cpu_ms=%.1f\n",
                options.player.c_str(), options.opponent.c_str(), tally.games, tally.wins,
                tally.draws, tally.losses, failed, percent,
                tally.games ? double(tally.margin) / tally.games : 0.0,
                tally.moves ? 1000 * tally.thinking / tally.moves : 0.0, 1000 * tally.longest,
                1000 * tally.longestCpu);
    return failed ? 1 : 0;
}
