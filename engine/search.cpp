#include "engine/search.h"

#include "engine/evaluation.h"
#include "engine/weights.h"

#include <algorithm>

namespace zentavo::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Above every score the search can return, in either unit.
constexpr int Infinity = 30000;
constexpr int NoMove = TranspositionTable::NoMove;

// Below this many empty squares the solver neither sorts its moves nor keeps
// what it found: the subtrees are too small to repay either.
constexpr int ShallowEmpties = 5;
// Below this many the solver sorts its moves by the opponent's replies alone
// and keeps nothing in the table; from it on it does both.
constexpr int TableEmpties = 10;
// The stable discs bound the score only where alpha is high: below this the
// count would not pay for itself.
constexpr int StabilityFloor = 0;

// From this many empty squares the solver also asks the evaluation which
// moves look best, each hundredth of a disc counting 1/EvaluationOrderScale
// of a reply fewer.
constexpr int EvaluatedOrderEmpties = 12;
constexpr int EvaluationOrderScale = 32;
// From this many on it looks one reply further: a move is worth what the
// opponent's best answer to it leaves.
constexpr int LookaheadOrderEmpties = 16;
// From this many, by a midgame search of each move, the deeper the more
// empty squares (one ply less for a node with a move from the table), each
// hundredth of a disc counting 1/SearchOrderScale of a reply.
constexpr int SearchOrderEmpties = 18;
constexpr int SearchOrderScale = 16;
// The midgame orders its moves by the replies each leaves the opponent, each
// reply counting this many hundredths of a disc against it; from these
// depths on also by the evaluation of the position after it, then by a search
// of one move, then of two moves.
constexpr int OrderMobilityWeight = 40;
constexpr int OrderByEvaluationFrom = 4;
constexpr int OrderByOneMoveFrom = 8;
constexpr int OrderByTwoMovesFrom = 14;
// ProbCut, from this depth on; the threshold in hundredths of sigma.
constexpr int ProbCutFrom = 3;
constexpr int ProbCutThreshold = 200;

// deep = slope / 100 * shallow + offset, with the error's deviation sigma
// (hundredths of a disc), for a search of depth d from one of depth d / 2:
// fitted to the engine's own games (positions of games between level 3
// players from random openings, searched full width at every depth).
struct ProbCutFit {
    int slope;
    int offset;
    int sigma;
};

// By stage (empty squares: up to 29, 30 to 44, 45 and more), then depth 3
// to 12; deeper searches take the fit of depth 11 or 12, of their parity.
constexpr std::array<std::array<ProbCutFit, 10>, 3> ProbCutFits{{
    {{
        {112, -34, 401},
        {113, -78, 361},
        {118, -51, 460},
        {116, 67, 500},
        {120, 151, 542},
        {117, -26, 521},
        {121, 97, 613},
        {117, -67, 579},
        {121, 86, 653},
        {116, -30, 635},
    }},
    {{
        {109, -43, 154},
        {108, -38, 123},
        {119, -15, 175},
        {118, 6, 176},
        {126, 47, 186},
        {132, 7, 184},
        {138, 55, 215},
        {135, -20, 221},
        {148, 21, 263},
        {151, 25, 246},
    }},
    {{
        {91, -9, 89},
        {101, -26, 81},
        {105, -30, 99},
        {111, 19, 87},
        {115, 45, 89},
        {114, -13, 82},
        {115, 31, 95},
        {117, -13, 92},
        {123, 30, 101},
        {123, 4, 90},
    }},
}};

const ProbCutFit &probCutFit(int depth, int empties)
{
    const int stage = empties <= 29 ? 0 : empties <= 44 ? 1 : 2;
    const int d = depth <= 12 ? depth : 12 - depth % 2;
    return ProbCutFits[static_cast<std::size_t>(stage)][static_cast<std::size_t>(d - 3)];
}

// ProbCut in the endgame, from this many empty squares.
constexpr int EndCutFrom = 12;

// The deviation of the final margin from a midgame search `depth` deep, in
// hundredths of a disc.
int endCutSigma(int empties, int depth)
{
    return 300 + 20 * empties - 30 * depth;
}

// The evaluation's scores from 16 empty squares on are smaller than the final
// margins they foretell. By least squares on positions of level-3 games, the
// margin is about this many hundredths of the score, by the set of weights
// of the position scored: against exact solves up to 22 empty squares, and
// above them against 5-ply searches whose leaves lie in the set before.
constexpr std::array<int, WeightSets> MarginPerScore{100, 100, 100, 157, 212, 269,
                                                     327, 372, 377, 362, 299, 191};

// A midgame score whose leaves lie `leafEmpties` from the end, as a margin;
// and a margin as such a score (both in hundredths of a disc).
int asMargin(int score, int leafEmpties)
{
    return score * MarginPerScore[static_cast<std::size_t>(weightSetOf(leafEmpties))] / 100;
}

int asScore(int margin, int leafEmpties)
{
    return margin * 100 / MarginPerScore[static_cast<std::size_t>(weightSetOf(leafEmpties))];
}

// A solve from this many empty squares is led by selective ones, whose
// thresholds (hundredths of sigma) these are; each settles its score in at
// most SelectivePasses windows.
constexpr int SelectiveSolveFrom = 18;
constexpr std::array EndCuts{110, 150};
constexpr int SelectivePasses = 6;

// A solve from the start guesses its score by a midgame search this deep.
constexpr int SolveGuessDepth = 4;

// A guess at how good a square is to play, for ordering only: corners first,
// the squares that give corners away last.
constexpr std::array<int, 64> SquareValue{
    100, -20, 10, 5,  5,  10, -20, 100, //
    -20, -50, -2, -2, -2, -2, -50, -20, //
    10,  -2,  1,  1,  1,  1,  -2,  10,  //
    5,   -2,  1,  0,  0,  1,  -2,  5,   //
    5,   -2,  1,  0,  0,  1,  -2,  5,   //
    10,  -2,  1,  1,  1,  1,  -2,  10,  //
    -20, -50, -2, -2, -2, -2, -50, -20, //
    100, -20, 10, 5,  5,  10, -20, 100, //
};

// The four quadrants of the board. The last move in a region of empty squares
// is worth having; trying first the moves in regions with an odd number of
// empty squares finds it sooner (the parity heuristic).
constexpr std::array<Bits, 4> Quadrants{0x000000000f0f0f0fULL, 0x00000000f0f0f0f0ULL,
                                        0x0f0f0f0f00000000ULL, 0xf0f0f0f000000000ULL};

Bits oddQuadrants(Bits empty)
{
    Bits odd = 0;
    for (const Bits quadrant : Quadrants) {
        if (count(empty & quadrant) & 1)
            odd |= quadrant;
    }
    return odd;
}

// The squares next to each square: a move on it turns discs only if one of
// them is the opponent's, a test far cheaper than looking for the discs.
constexpr std::array<Bits, 64> makeNeighbourMasks()
{
    std::array<Bits, 64> masks{};
    for (int square = 0; square < 64; ++square)
        masks[static_cast<std::size_t>(square)] = neighbours(bit(square));
    return masks;
}

constexpr auto NeighbourMasks = makeNeighbourMasks();

[[nodiscard]] constexpr bool touches(Bits opponent, int square)
{
    return (NeighbourMasks[static_cast<std::size_t>(square)] & opponent) != 0;
}

// The discs a move on the last empty square turns, counted line by line:
// every other square is taken, so the discs of one side along a line decide
// what a move there turns on it. LineFlips holds, for each length of line
// and place on it, the count for each pattern of the mover's discs.
constexpr int lineBase(int length, int place)
{
    int base = 0;
    for (int l = 1; l < length; ++l)
        base += l << l;
    return base + (place << length);
}

constexpr auto LineFlips = [] {
    std::array<std::uint8_t, lineBase(9, 0)> counts{};
    for (int length = 1; length <= 8; ++length) {
        for (int place = 0; place < length; ++place) {
            for (int mine = 0; mine < (1 << length); ++mine) {
                int turned = 0;
                for (const int step : {-1, 1}) {
                    int run = 0;
                    int at = place + step;
                    for (; at >= 0 && at < length && !((mine >> at) & 1); at += step)
                        ++run;
                    if (at >= 0 && at < length && run > 0)
                        turned += run;
                }
                counts[static_cast<std::size_t>(lineBase(length, place) + mine)]
                    = static_cast<std::uint8_t>(turned);
            }
        }
    }
    return counts;
}();

// The two diagonals through a square: their squares, gathered into one byte
// by their columns, start at column `first`; where the square's count table
// begins.
struct DiagonalAt {
    Bits mask;
    std::uint8_t first;
    std::uint16_t base;
};

constexpr auto Diagonals = [] {
    std::array<std::array<DiagonalAt, 2>, 64> diagonals{};
    for (int square = 0; square < 64; ++square) {
        const int row = square / 8;
        const int column = square % 8;
        for (int d = 0; d < 2; ++d) {
            // Rising with the column (d = 0) or falling.
            const int slope = d == 0 ? 1 : -1;
            Bits mask = 0;
            int first = 8;
            int length = 0;
            for (int x = 0; x < 8; ++x) {
                const int y = row + slope * (x - column);
                if (y >= 0 && y < 8) {
                    mask |= Bits{1} << (8 * y + x);
                    first = std::min(first, x);
                    ++length;
                }
            }
            diagonals[static_cast<std::size_t>(square)][static_cast<std::size_t>(d)] = {
                mask, static_cast<std::uint8_t>(first),
                static_cast<std::uint16_t>(lineBase(length, column - first))};
        }
    }
    return diagonals;
}();

// The discs `mover` turns by playing `square` when it is the last empty one.
[[gnu::always_inline]] inline int lastFlips(Bits mover, int square)
{
    const int row = square >> 3;
    const int column = square & 7;
    const auto &diagonals = Diagonals[static_cast<std::size_t>(square)];
    const auto gathered = [mover](const DiagonalAt &d) {
        return static_cast<unsigned>(((mover & d.mask) * 0x0101010101010101ULL) >> 56) >> d.first;
    };
    const auto rowBits = static_cast<unsigned>(mover >> (8 * row)) & 0xffu;
    const auto columnBits = static_cast<unsigned>(
        (((mover >> column) & 0x0101010101010101ULL) * 0x0102040810204080ULL) >> 56);
    return LineFlips[static_cast<std::size_t>(lineBase(8, column)) + rowBits]
           + LineFlips[static_cast<std::size_t>(lineBase(8, row)) + columnBits]
           + LineFlips[diagonals[0].base + gathered(diagonals[0])]
           + LineFlips[diagonals[1].base + gathered(diagonals[1])];
}

// The final margin for `mover` with one empty square left, whoever can fill
// it: only the count of the discs turned is needed. Inlined into the solver's
// last plies, built for the processor they are built for.
[[gnu::always_inline]] inline int lastMargin(Bits mover, Bits opponent, int square)
{
    const int mine = count(mover);
    if (touches(opponent, square)) {
        if (const int turned = lastFlips(mover, square))
            return 2 * (mine + turned + 1) - 64;
    }
    if (touches(mover, square)) {
        if (const int turned = lastFlips(opponent, square))
            return 2 * (mine - turned) - 64;
    }
    // Neither side can fill the last square: it goes to the winner.
    const int margin = 2 * mine - 63;
    return margin > 0 ? margin + 1 : margin - 1;
}

// Raises the best score so far, and alpha with it, to `score`; true when
// that reaches beta and the node is cut.
[[gnu::always_inline]] inline bool improves(int score, int &best, int &alpha, int beta)
{
    if (score <= best)
        return false;
    best = score;
    if (score <= alpha)
        return false;
    alpha = score;
    return alpha >= beta;
}

struct Child {
    Bits mover;
    Bits opponent;
};

// The position after `mover` plays `square`, from the opponent's side.
Child playMove(Bits mover, Bits opponent, int square)
{
    const Bits flips = flipsOf(mover, opponent, square);
    return {opponent & ~flips, mover | flips | bit(square)};
}

// What `child` is worth to the opponent, who moves there, after its best
// answer of `replies` by the evaluation.
int bestAnswer(const Child &child, Bits replies)
{
    int best = -Infinity;
    for (; replies; replies &= replies - 1) {
        const Child answer = playMove(child.mover, child.opponent, firstSquare(replies));
        best = std::max(best, -evaluate(answer.mover, answer.opponent));
    }
    return best;
}

// Sorts the first n squares of `order` by their keys, highest first.
void sortByKey(std::array<int, 64> &order, std::array<int, 64> &keys, int n)
{
    for (int i = 1; i < n; ++i) {
        const int square = order[static_cast<std::size_t>(i)];
        const int key = keys[static_cast<std::size_t>(i)];
        int j = i;
        for (; j > 0 && keys[static_cast<std::size_t>(j - 1)] < key; --j) {
            order[static_cast<std::size_t>(j)] = order[static_cast<std::size_t>(j - 1)];
            keys[static_cast<std::size_t>(j)] = keys[static_cast<std::size_t>(j - 1)];
        }
        order[static_cast<std::size_t>(j)] = square;
        keys[static_cast<std::size_t>(j)] = key;
    }
}

} // namespace

Search::Search(std::size_t tableBytes) : m_table(tableBytes) {}

void Search::start(const SearchLimits &limits)
{
    m_nodes = 0;
    m_nextCheck = 0;
    m_spread = 0;
    m_selective = false;
    m_stopped = false;
    m_endCut = 0;
    m_endTag = TranspositionTable::Solved;
    m_budget = limits.budget;
    m_timed = limits.budget.count() > 0;
    m_start = Clock::now();
    m_deadline = m_start + limits.budget;
    m_table.nextAge();
    // What refuted moves in the last search still counts, but less.
    for (int &h : m_history)
        h /= 4;
}

bool Search::outOfTime()
{
    // Reading the clock costs more than a node: look at it every 1,024
    // nodes or so (the solver's last plies count several at a time).
    if (m_timed && m_nodes >= m_nextCheck) {
        m_nextCheck = m_nodes + 1024;
        if (Clock::now() >= m_deadline)
            m_stopped = true;
    }
    return m_stopped;
}

bool Search::pastHalfTime() const
{
    return m_timed && Clock::now() - m_start >= m_budget / 2;
}

ZENTAVO_COUNTING int Search::orderMoves(Bits mover, Bits opponent, Bits moves, int depth,
                                        int hashMove, std::array<int, 64> &order)
{
    std::array<int, 64> keys;
    int n = 0;
    // Deep in the tree a wrong first move costs a large subtree: there each
    // move is ordered by what a short search of it finds, the longer the more
    // depth is left below.
    const int shallow = depth < OrderByEvaluationFrom ? -1
                        : depth < OrderByOneMoveFrom  ? 0
                        : depth < OrderByTwoMovesFrom ? 1
                                                      : 2;
    for (; moves; moves &= moves - 1) {
        const int square = firstSquare(moves);
        int key = SquareValue[static_cast<std::size_t>(square)]
                  + std::min(m_history[static_cast<std::size_t>(square)], 4000) / 20;
        if (square == hashMove) {
            key = Infinity;
        } else if (depth >= 3) {
            // Moves that leave the opponent few replies first.
            const Child child = playMove(mover, opponent, square);
            const int replies = count(movesOf(child.mover, child.opponent));
            if (shallow < 0) {
                key -= OrderMobilityWeight * replies;
            } else {
                const int score = shallow == 0 ? evaluate(child.mover, child.opponent)
                                               : pvs(child.mover, child.opponent, shallow,
                                                     -Infinity, Infinity, false);
                key = -score - OrderMobilityWeight * replies;
            }
        }
        order[static_cast<std::size_t>(n)] = square;
        keys[static_cast<std::size_t>(n)] = key;
        ++n;
    }
    sortByKey(order, keys, n);
    return n;
}

ZENTAVO_COUNTING int Search::orderEndgame(Bits mover, Bits opponent, Bits moves, int hashMove,
                                          int beta, std::array<int, 64> &order, int &cutoff)
{
    std::array<int, 64> keys;
    int n = 0;
    // Far from the end a wrong first move costs a big subtree: there the
    // evaluation's opinion of each move is worth its price.
    const int empties = 64 - count(mover | opponent);
    const bool evaluating = empties >= EvaluatedOrderEmpties;
    const bool lookingAhead = empties >= LookaheadOrderEmpties;
    const int sortDepth = empties < SearchOrderEmpties ? 0
                                                       : (empties - SearchOrderEmpties) / 3 + 1
                                                             - (hashMove != NoMove ? 1 : 0);
    for (; moves; moves &= moves - 1) {
        const int square = firstSquare(moves);
        const Child child = playMove(mover, opponent, square);
        if (const auto *entry = m_table.find(child.mover, child.opponent);
            entry && entry->depth >= m_endTag && -entry->upper >= beta * DiscScale) {
            cutoff = -entry->upper / DiscScale;
            return 0;
        }
        int key = Infinity;
        if (square != hashMove) {
            // Fastest first: the fewer replies, the sooner the search of the
            // move ends; among equals, the one that gives the opponent fewer
            // corners and holds more of them.
            const Bits replies = movesOf(child.mover, child.opponent);
            const Bits empty = ~(child.mover | child.opponent);
            key = -16 * (count(replies) + count(replies & Corners))
                  - 4 * count(neighbours(child.opponent) & empty)
                  + SquareValue[static_cast<std::size_t>(square)] / 10;
            if (sortDepth > 0)
                key -= pvs(child.mover, child.opponent, sortDepth, -Infinity, Infinity, false)
                       / SearchOrderScale;
            else if (lookingAhead && replies)
                key -= bestAnswer(child, replies) / EvaluationOrderScale;
            else if (evaluating)
                key -= evaluate(child.mover, child.opponent) / EvaluationOrderScale;
        }
        order[static_cast<std::size_t>(n)] = square;
        keys[static_cast<std::size_t>(n)] = key;
        ++n;
    }
    sortByKey(order, keys, n);
    return n;
}

SearchResult Search::run(Bits mover, Bits opponent, const SearchLimits &limits)
{
    start(limits);
    m_spread = std::max(limits.spread, 0);
    m_selective = limits.selective;
    SearchResult result;
    const Bits moves = movesOf(mover, opponent);
    if (moves == 0)
        return result;

    std::array<int, 64> order{};
    const int n = orderMoves(mover, opponent, moves, 3, NoMove, order);
    std::vector<RootMove> roots;
    for (int i = 0; i < n; ++i)
        roots.push_back({order[static_cast<std::size_t>(i)], -Infinity});
    result.move = roots.front().square;
    if (n == 1 && m_timed)
        return result;

    const int empties = 64 - count(mover | opponent);
    const bool solving = empties <= limits.exactFrom;
    // Short of an exact solve, whether the game can be won or drawn.
    const bool deciding = !solving && empties <= limits.decideFrom;
    // Before a solve, shallower iterations put the root moves in a good order
    // for it, and leave a good move should the solve run out of time.
    // One ply more than there are empty squares reaches the end of every
    // line, where the final margin counts, not the evaluation.
    const int deepest = std::min(limits.depth,
                                 solving || deciding ? std::min(empties - 6, 12) : empties + 1);
    for (int depth = 1; depth <= deepest; ++depth) {
        bool complete = false;
        const int score = rootSearch(mover, opponent, depth, roots, complete);
        if (complete || roots.front().score > -Infinity) {
            result.move = roots.front().square;
            result.score = score;
        }
        if (!complete)
            break;
        result.depth = depth;
        result.choices.clear();
        for (const RootMove &root : roots) {
            if (root.exact && root.score >= score - m_spread)
                result.choices.push_back(root.square);
        }
        if (pastHalfTime()
            || ((solving || deciding) && m_timed && Clock::now() - m_start >= m_budget / 4))
            break;
    }
    if (deciding && !m_stopped) {
        // A window round the draw: the first move that wins (or, failing
        // one, draws) comes first; when every move loses, the midgame's
        // choice stands.
        const int outcome = rootWindow(mover, opponent, roots, -1, 1);
        if (!m_stopped && outcome >= 0) {
            result.move = roots.front().square;
            result.choices.assign(1, result.move);
        }
    }
    if (solving && !m_stopped) {
        bool complete = false;
        bool estimated = false;
        const int guess = asMargin(result.score, empties - result.depth) / DiscScale;
        const int score = rootSolve(mover, opponent, roots, std::clamp(guess, -64, 64), complete,
                                    estimated);
        if (complete || estimated) {
            // Short of the exact solve, the selective ones judge the end far
            // better than the midgame search cut short for them.
            result.move = roots.front().square;
            result.score = score * DiscScale;
            result.exact = complete;
            result.choices.assign(1, result.move);
        }
    }
    result.nodes = m_nodes;
    return result;
}

std::vector<MoveScore> Search::scoreMoves(Bits mover, Bits opponent, int depth, int exactFrom)
{
    start(SearchLimits{});
    std::vector<MoveScore> scores;
    const int empties = 64 - count(mover | opponent);
    for (Bits moves = movesOf(mover, opponent); moves; moves &= moves - 1) {
        const int square = firstSquare(moves);
        const Child child = playMove(mover, opponent, square);
        const int score = empties <= exactFrom
                              ? -solveNode(child.mover, child.opponent, -64, 64, false) * DiscScale
                              : -pvs(child.mover, child.opponent, depth - 1, -Infinity, Infinity,
                                     false);
        scores.push_back({square, score});
    }
    return scores;
}

SearchResult Search::solve(Bits mover, Bits opponent)
{
    start(SearchLimits{});
    SearchResult result;
    std::array<int, 64> order{};
    int cutoff = 0;
    const int n = orderEndgame(mover, opponent, movesOf(mover, opponent), NoMove, 65, order,
                               cutoff);
    std::vector<RootMove> roots;
    for (int i = 0; i < n; ++i)
        roots.push_back({order[static_cast<std::size_t>(i)], -Infinity});
    result.exact = true;
    // A short midgame search orders the moves and guesses the score.
    const int empties = 64 - count(mover | opponent);
    int guess = 0;
    for (int depth = 1; depth <= std::min(empties - 10, SolveGuessDepth) && n > 0; ++depth) {
        bool complete = false;
        guess = asMargin(rootSearch(mover, opponent, depth, roots, complete), empties - depth)
                / DiscScale;
    }
    if (roots.empty()) {
        // A pass, or the end: the margin is the opponent's, turned round.
        result.score = movesOf(opponent, mover)
                           ? -solveNode(opponent, mover, -64, 64, true) * DiscScale
                           : finalMargin(mover, opponent) * DiscScale;
    } else {
        bool complete = false;
        bool estimated = false;
        result.score = rootSolve(mover, opponent, roots, guess, complete, estimated) * DiscScale;
        result.move = roots.front().square;
    }
    result.nodes = m_nodes;
    return result;
}

int Search::rootSearch(Bits mover, Bits opponent, int depth, std::vector<RootMove> &moves,
                       bool &complete)
{
    int alpha = -Infinity;
    std::size_t best = 0;
    bool searched = false;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const Child child = playMove(mover, opponent, moves[i].square);
        int score;
        // With a spread, the null window sits that far below the best so
        // far, so that every move within it gets its exact score.
        const int floor = i == 0 ? -Infinity : alpha - m_spread;
        if (i == 0) {
            score = -pvs(child.mover, child.opponent, depth - 1, -Infinity, Infinity, false);
        } else {
            score = -pvs(child.mover, child.opponent, depth - 1, -floor - 1, -floor, false);
            if (score > floor && !m_stopped)
                score = -pvs(child.mover, child.opponent, depth - 1, -Infinity, -floor, false);
        }
        if (m_stopped)
            break;
        moves[i].score = score;
        moves[i].exact = score > floor;
        if (score > alpha) {
            alpha = score;
            best = i;
        }
        searched = true;
    }
    complete = !m_stopped;
    if (!searched) {
        // Nothing finished at this depth: the last iteration's order stands.
        moves.front().score = -Infinity;
        return alpha;
    }
    // The best move first, then the others by their scores for the next
    // iteration; those not reached keep their place after them.
    std::rotate(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(best),
                moves.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    if (complete) {
        std::stable_sort(moves.begin() + 1, moves.end(),
                         [](const RootMove &a, const RootMove &b) { return a.score > b.score; });
    }
    return alpha;
}

ZENTAVO_COUNTING int Search::pvs(Bits mover, Bits opponent, int depth, int alpha, int beta,
                                 bool passed)
{
    ++m_nodes;
    if (outOfTime())
        return 0;
    if (depth <= 0)
        return evaluate(mover, opponent);
    const Bits moves = movesOf(mover, opponent);
    if (moves == 0) {
        if (passed)
            return finalMargin(mover, opponent) * DiscScale;
        // A pass is no move: the depth stays.
        return -pvs(opponent, mover, depth, -beta, -alpha, true);
    }

    int hashMove = NoMove;
    if (depth >= 2) {
        if (const auto *entry = m_table.find(mover, opponent)) {
            hashMove = entry->move;
            if (entry->depth >= depth) {
                if (entry->lower >= beta)
                    return entry->lower;
                if (entry->upper <= alpha)
                    return entry->upper;
                if (entry->lower == entry->upper)
                    return entry->lower;
            }
        }
    }

    if (m_selective && depth >= ProbCutFrom) {
        // ProbCut: a search of half the depth predicts the deep score as
        // slope * shallow + offset, within sigma most of the time. Where
        // the shallow score lies so far beyond the window that the deep one
        // falls inside it less often than the threshold allows, the node is
        // cut at the window's edge without the deep search.
        const ProbCutFit &fit = probCutFit(depth, 64 - count(mover | opponent));
        const int margin = ProbCutThreshold * fit.sigma / 100;
        const int shallow = depth / 2;
        if (beta < Infinity / 2) {
            const int bound = (beta + margin - fit.offset) * 100 / fit.slope;
            if (bound < Infinity / 2
                && pvs(mover, opponent, shallow, bound - 1, bound, passed) >= bound)
                return beta;
        }
        if (alpha > -Infinity / 2) {
            const int bound = (alpha - margin - fit.offset) * 100 / fit.slope;
            if (bound > -Infinity / 2
                && pvs(mover, opponent, shallow, bound, bound + 1, passed) <= bound)
                return alpha;
        }
        if (m_stopped)
            return 0;
    }

    std::array<int, 64> order;
    const int n = orderMoves(mover, opponent, moves, depth, hashMove, order);
    const int alphaIn = alpha;
    int best = -Infinity;
    int bestMove = order[0];
    for (int i = 0; i < n; ++i) {
        const int square = order[static_cast<std::size_t>(i)];
        const Child child = playMove(mover, opponent, square);
        int score;
        if (i == 0) {
            score = -pvs(child.mover, child.opponent, depth - 1, -beta, -alpha, false);
        } else {
            // A null window proves the move no better than the best so far;
            // only a move that fails that proof is searched again in full.
            score = -pvs(child.mover, child.opponent, depth - 1, -alpha - 1, -alpha, false);
            if (score > alpha && score < beta)
                score = -pvs(child.mover, child.opponent, depth - 1, -beta, -alpha, false);
        }
        if (m_stopped)
            return 0;
        if (score > best) {
            best = score;
            bestMove = square;
            if (score > alpha) {
                alpha = score;
                if (alpha >= beta) {
                    m_history[static_cast<std::size_t>(square)] += depth * depth;
                    break;
                }
            }
        }
    }
    if (depth >= 2)
        m_table.store(mover, opponent, depth, alphaIn, beta, best, bestMove, depth);
    return best;
}

int Search::rootSolve(Bits mover, Bits opponent, std::vector<RootMove> &moves, int guess,
                      bool &complete, bool &estimated)
{
    // Selective solves first, each less daring than the one before: each
    // costs a fraction of the exact one and leaves it a better guess and the
    // best move of most nodes in the table.
    const int empties = 64 - count(mover | opponent);
    complete = true;
    estimated = false;
    if (empties >= SelectiveSolveFrom) {
        int tag = TranspositionTable::Solved - static_cast<int>(EndCuts.size());
        for (const int cut : EndCuts) {
            m_endCut = cut;
            m_endTag = tag++;
            guess = converge(mover, opponent, moves, guess, SelectivePasses, complete);
            if (!complete)
                break;
        }
        m_endCut = 0;
        m_endTag = TranspositionTable::Solved;
        if (!complete)
            return guess;
        estimated = true;
        // What the selective solves found guides the exact one, but yields
        // its place in the table to it.
        m_table.nextAge();
    }
    // Should the exact solve run out of time, the selective choice stands.
    const RootMove choice = moves.front();
    const int score = converge(mover, opponent, moves, guess, 64, complete);
    if (!complete && estimated) {
        const auto at = std::find_if(moves.begin(), moves.end(), [&](const RootMove &move) {
            return move.square == choice.square;
        });
        std::rotate(moves.begin(), at, at + 1);
        return guess;
    }
    return score;
}

int Search::converge(Bits mover, Bits opponent, std::vector<RootMove> &moves, int guess, int passes,
                     bool &complete)
{
    // Every final margin is even. Windows two wide round a guess (starting
    // from the midgame's estimate) each prove the score above, below or at
    // the guess, far cheaper than one wide window: the guess moves to each
    // bound found until the bounds meet.
    int lower = -64;
    int upper = 64;
    int g = std::clamp(guess / 2 * 2, -64, 64);
    int step = 0;
    bool falling = false;
    complete = true;
    for (; lower < upper && passes > 0; --passes) {
        const int score = rootWindow(mover, opponent, moves, g - 1, g + 1);
        if (m_stopped) {
            complete = false;
            return lower;
        }
        // A selective solve may answer with an odd bound (a cut node gives
        // the window's edge): the next guess is the even score beyond it.
        // Failing low costs a proof for every move, failing high one move's:
        // after two failures low in a row the guess goes further each time,
        // the later proof above it being cheap.
        if (score < g) {
            upper = score;
            step = falling ? step + 2 : 0;
            falling = true;
            g = std::max(score - (score & 1) - step, lower);
        } else if (score > g) {
            lower = score;
            step = 0;
            falling = false;
            g = std::min(score + (score & 1), upper);
        } else {
            lower = upper = score;
        }
    }
    return g;
}

int Search::rootWindow(Bits mover, Bits opponent, std::vector<RootMove> &moves, int alpha, int beta)
{
    int best = -Infinity;
    std::size_t bestIndex = 0;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const Child child = playMove(mover, opponent, moves[i].square);
        const int floor = std::max(alpha, best);
        int score;
        if (i == 0) {
            score = -solveNode(child.mover, child.opponent, -beta, -floor, false);
        } else {
            score = -solveNode(child.mover, child.opponent, -floor - 1, -floor, false);
            if (score > floor && score < beta && !m_stopped)
                score = -solveNode(child.mover, child.opponent, -beta, -score, false);
        }
        if (m_stopped)
            return best;
        if (score > best) {
            best = score;
            bestIndex = i;
            if (best >= beta)
                break;
        }
    }
    // The move that raised the score above the window's bottom goes first.
    if (best > alpha) {
        std::rotate(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(bestIndex),
                    moves.begin() + static_cast<std::ptrdiff_t>(bestIndex) + 1);
    }
    return best;
}

ZENTAVO_COUNTING int Search::solveNode(Bits mover, Bits opponent, int alpha, int beta, bool passed)
{
    const int empties = 64 - count(mover | opponent);
    if (empties <= ShallowEmpties)
        return solveShallow(mover, opponent, alpha, beta, passed, empties);
    if (empties < TableEmpties)
        return solveSmall(mover, opponent, alpha, beta, passed, empties);
    ++m_nodes;
    if (outOfTime())
        return 0;
    const Bits moves = movesOf(mover, opponent);
    if (moves == 0) {
        if (passed)
            return finalMargin(mover, opponent);
        return -solveNode(opponent, mover, -beta, -alpha, true);
    }
    if (const int upper = stableBound(mover, opponent, alpha); upper <= alpha)
        return upper;

    int hashMove = NoMove;
    if (const auto *entry = m_table.find(mover, opponent)) {
        hashMove = entry->move;
        if (entry->depth >= m_endTag) {
            const int lower = entry->lower / DiscScale;
            const int upper = entry->upper / DiscScale;
            if (entry->lower >= beta * DiscScale)
                return lower;
            if (entry->upper <= alpha * DiscScale)
                return upper;
            if (lower == upper)
                return lower;
        }
    }

    if (m_endCut > 0 && empties >= EndCutFrom) {
        // ProbCut in the endgame: a shallow midgame search predicts the final
        // margin within sigma most of the time; a node it puts far enough
        // beyond the window is cut at the window's edge.
        const int shallow = empties < 16 ? 2 : empties < 22 ? 4 : 6;
        const int margin = m_endCut * endCutSigma(empties, shallow) / 100;
        const int leaves = empties - shallow;
        const int top = asScore(beta * DiscScale + margin, leaves);
        if (beta < 64 && pvs(mover, opponent, shallow, top - 1, top, false) >= top)
            return beta;
        const int bottom = asScore(alpha * DiscScale - margin, leaves);
        if (alpha > -64 && pvs(mover, opponent, shallow, bottom, bottom + 1, false) <= bottom)
            return alpha;
        if (m_stopped)
            return 0;
    }

    std::array<int, 64> order;
    int cutoff = 0;
    const int n = orderEndgame(mover, opponent, moves, hashMove, beta, order, cutoff);
    if (n == 0) {
        // A reply already in the table proves the window's top (the enhanced
        // transposition cutoff).
        return cutoff;
    }
    const int alphaIn = alpha;
    int best = -Infinity;
    int bestMove = order[0];
    for (int i = 0; i < n; ++i) {
        const int square = order[static_cast<std::size_t>(i)];
        const Child child = playMove(mover, opponent, square);
        int score;
        if (i == 0) {
            score = -solveNode(child.mover, child.opponent, -beta, -alpha, false);
        } else {
            score = -solveNode(child.mover, child.opponent, -alpha - 1, -alpha, false);
            if (score > alpha && score < beta)
                score = -solveNode(child.mover, child.opponent, -beta, -alpha, false);
        }
        if (m_stopped)
            return 0;
        if (score > best) {
            best = score;
            bestMove = square;
            if (score > alpha) {
                alpha = score;
                if (alpha >= beta)
                    break;
            }
        }
    }
    m_table.store(mover, opponent, m_endTag, alphaIn * DiscScale, beta * DiscScale,
                  best * DiscScale, bestMove, empties);
    return best;
}

int Search::stableBound(Bits mover, Bits opponent, int alpha) const
{
    // The opponent keeps its stable discs whatever happens, so the mover
    // ends with at most the rest. Counting them is worth it only where the
    // bound could reach alpha at all.
    if (alpha < 64 - 2 * count(opponent) || alpha < StabilityFloor)
        return 64;
    return 64 - 2 * count(stableDiscs(opponent, mover));
}

ZENTAVO_COUNTING int Search::solveSmall(Bits mover, Bits opponent, int alpha, int beta, bool passed,
                                        int empties)
{
    ++m_nodes;
    if (outOfTime())
        return 0;
    const Bits moves = movesOf(mover, opponent);
    if (moves == 0) {
        if (passed)
            return finalMargin(mover, opponent);
        return -solveSmall(opponent, mover, -beta, -alpha, true, empties);
    }
    if (const int upper = stableBound(mover, opponent, alpha); upper <= alpha)
        return upper;
    // Fastest first: the move that leaves the opponent fewest replies (its
    // corners counted twice), among equals one in a region of odd parity.
    // Left unset: only the first n entries are ever read, and clearing a
    // kilobyte at every node cost more than the node's own moves.
    std::array<int, 64> order;
    std::array<int, 64> keys;
    std::array<Child, 64> children;
    const Bits odd = oddQuadrants(~(mover | opponent));
    int n = 0;
    for (Bits rest = moves; rest; rest &= rest - 1) {
        const int square = firstSquare(rest);
        const Child child = playMove(mover, opponent, square);
        const Bits replies = movesOf(child.mover, child.opponent);
        order[static_cast<std::size_t>(n)] = n;
        keys[static_cast<std::size_t>(n)] = -4 * (count(replies) + count(replies & Corners))
                                            + ((odd & bit(square)) ? 1 : 0);
        children[static_cast<std::size_t>(n)] = child;
        ++n;
    }
    sortByKey(order, keys, n);
    int best = -Infinity;
    for (int i = 0; i < n; ++i) {
        const Child &child = children[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
        int score;
        if (empties - 1 <= ShallowEmpties) {
            score = -solveShallow(child.mover, child.opponent, -beta, -alpha, false, empties - 1);
        } else if (i == 0) {
            score = -solveSmall(child.mover, child.opponent, -beta, -alpha, false, empties - 1);
        } else {
            score = -solveSmall(child.mover, child.opponent, -alpha - 1, -alpha, false,
                                empties - 1);
            if (score > alpha && score < beta)
                score = -solveSmall(child.mover, child.opponent, -beta, -alpha, false, empties - 1);
        }
        if (improves(score, best, alpha, beta))
            break;
    }
    return best;
}

ZENTAVO_COUNTING int Search::solveShallow(Bits mover, Bits opponent, int alpha, int beta,
                                          bool passed, int empties)
{
    if (empties <= 3) {
        if (empties == 3)
            return solveThree(mover, opponent, alpha, beta, passed);
        if (empties == 2) {
            const Bits empty = ~(mover | opponent);
            return solveTwo(mover, opponent, alpha, beta, passed, firstSquare(empty),
                            firstSquare(empty & (empty - 1)));
        }
        if (empties == 1)
            return solveLast(mover, opponent);
        return count(mover) - count(opponent);
    }
    ++m_nodes;
    const Bits empty = ~(mover | opponent);
    const Bits odd = oddQuadrants(empty);
    int best = -Infinity;
    for (const Bits part : {empty & odd, empty & ~odd}) {
        for (Bits squares = part; squares; squares &= squares - 1) {
            const int square = firstSquare(squares);
            if (!touches(opponent, square))
                continue;
            const Bits flips = flipsOf(mover, opponent, square);
            if (flips == 0)
                continue;
            const Bits nextMover = opponent & ~flips;
            const Bits nextOpponent = mover | flips | bit(square);
            const int score = empties == 4
                                  ? -solveThree(nextMover, nextOpponent, -beta, -alpha, false)
                                  : -solveShallow(nextMover, nextOpponent, -beta, -alpha, false,
                                                  empties - 1);
            if (improves(score, best, alpha, beta))
                return best;
        }
    }
    if (best == -Infinity) {
        if (passed)
            return finalMargin(mover, opponent);
        return -solveShallow(opponent, mover, -beta, -alpha, true, empties);
    }
    return best;
}

ZENTAVO_COUNTING int Search::solveThree(Bits mover, Bits opponent, int alpha, int beta, bool passed)
{
    ++m_nodes;
    Bits empty = ~(mover | opponent);
    std::array<int, 3> squares{};
    for (int &square : squares) {
        square = firstSquare(empty);
        empty &= empty - 1;
    }
    // Parity: a square alone in its quadrant goes first. Of three squares
    // either all lie in odd regions (one quadrant, or three) or one is alone
    // beside a pair.
    const auto quadrant = [](int square) { return ((square >> 2) & 1) | ((square >> 4) & 2); };
    const int q0 = quadrant(squares[0]);
    const int q1 = quadrant(squares[1]);
    const int q2 = quadrant(squares[2]);
    if (q0 == q1 && q1 != q2)
        squares = {squares[2], squares[0], squares[1]};
    else if (q0 == q2 && q0 != q1)
        squares = {squares[1], squares[0], squares[2]};
    int best = -Infinity;
    for (int i = 0; i < 3; ++i) {
        const int square = squares[static_cast<std::size_t>(i)];
        if (!touches(opponent, square))
            continue;
        const Bits flips = flipsOf(mover, opponent, square);
        if (flips == 0)
            continue;
        // The other two, in the order of their squares.
        const int a = squares[i == 0 ? 1 : 0];
        const int b = squares[i == 2 ? 1 : 2];
        const int score = -solveTwo(opponent & ~flips, mover | flips | bit(square), -beta, -alpha,
                                    false, std::min(a, b), std::max(a, b));
        if (improves(score, best, alpha, beta))
            return best;
    }
    if (best == -Infinity) {
        if (passed)
            return finalMargin(mover, opponent);
        return -solveThree(opponent, mover, -beta, -alpha, true);
    }
    return best;
}

ZENTAVO_COUNTING int Search::solveTwo(Bits mover, Bits opponent, int alpha, int beta, bool passed,
                                      int first, int second)
{
    ++m_nodes;
    // Each move leaves one square, whose margin is counted in place (as
    // solveLast counts it, without the call).
    int best = -Infinity;
    if (touches(opponent, first)) {
        if (const Bits flips = flipsOf(mover, opponent, first)) {
            ++m_nodes;
            best = -lastMargin(opponent & ~flips, mover | flips | bit(first), second);
            if (best >= beta)
                return best;
        }
    }
    if (touches(opponent, second)) {
        if (const Bits flips = flipsOf(mover, opponent, second)) {
            ++m_nodes;
            return std::max(best,
                            -lastMargin(opponent & ~flips, mover | flips | bit(second), first));
        }
    }
    if (best > -Infinity)
        return best;
    if (passed)
        return finalMargin(mover, opponent);
    return -solveTwo(opponent, mover, -beta, -alpha, true, first, second);
}

ZENTAVO_COUNTING int Search::solveLast(Bits mover, Bits opponent)
{
    ++m_nodes;
    return lastMargin(mover, opponent, firstSquare(~(mover | opponent)));
}

} // namespace zentavo::engine
