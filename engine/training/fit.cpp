/*
 * Turns positions from played games into the evaluation's weights, one stage of the game at a
 * time. fitWeights shuffles the positions and sorts them into sets by empty squares, then goes
 * from the set nearest the end back to the opening. Within a set, threads first score the
 * positions, exactly or by a search that leans on the sets before, and only after they have joined
 * does fitSet adjust that set's weights. Each set therefore depends on the ones before it, and the
 * loop cannot be reordered or run in parallel. The finished weights leave as 16-bit hundredths of
 * a disc.
 */
#include "engine/training/training.h"

#include "engine/patterns.h"
#include "engine/search.h"
#include "engine/weights.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

namespace zentavo::engine::training {
namespace {

using namespace patterns;

constexpr int Scale = 100; // hundredths of a disc, as the engine counts

int emptiesOf(const Sample &s)
{
    return 64 - count(s.mine | s.theirs);
}

// The fewest empty squares of a set. Set 0 holds six counts, 0 to 5, and the later ones five each:
// set 1 starts at 6, set 2 at 11, set 3 at 16. This has to agree with weightSetOf, since the
// search depth in fitWeights is worked out from it.
int firstOfSet(int set)
{
    return set == 0 ? 0 : 5 * set + 1;
}

// The pattern numbers of a place and of its mirror image are worth the same:
// both map to the smaller.
std::vector<std::uint32_t> canonicalIndices()
{
    std::vector<std::uint32_t> canonical(PatternWeights);
    for (std::size_t kind = 0; kind < KindCount; ++kind) {
        const int offset = Offsets[kind];
        // A pattern of n squares has 3^n numbers, three states to a square; the kind's offset
        // shifts them into the range that all kinds share. If 5 and 7 are images of each other,
        // both entries hold offset + 5.
        for (int local = 0; local < power3(Squares[kind]); ++local) {
            const int image = mirrorIndex(static_cast<Kind>(kind), local);
            canonical[static_cast<std::size_t>(offset + local)] = static_cast<std::uint32_t>(
                offset + std::min(local, image));
        }
    }
    return canonical;
}

// The weights being fitted, in discs, by set.
struct Model {
    std::vector<std::vector<float>> sets = std::vector<std::vector<float>>(
        WeightSets, std::vector<float>(WeightsPerSet, 0.0f));

    [[nodiscard]] float evaluate(Bits mine, Bits theirs, int newestSet) const
    {
        const int empties = 64 - count(mine | theirs);
        // The cap at newestSet keeps a leaf from reading a set that is not fitted yet.
        const auto &w = sets[static_cast<std::size_t>(std::min(weightSetOf(empties), newestSet))];
        float score = w[Tempo] + w[MyMobility] * float(count(movesOf(mine, theirs)))
                      + w[TheirMobility] * float(count(movesOf(theirs, mine)));
        for (const std::uint32_t index : indices(mine, theirs))
            score += w[index];
        return score;
    }
};

// A plain alpha-beta search to `depth` on the weights of the sets up to
// `newestSet`, in discs.
float search(const Model &model, int newestSet, Bits mine, Bits theirs, int depth, float alpha,
             float beta, bool passed)
{
    // Tested before the depth, so a finished game gets its true margin even at a leaf.
    if (mine == 0 || theirs == 0 || (mine | theirs) == ~Bits{0})
        return float(finalMargin(mine, theirs));
    if (depth == 0)
        return model.evaluate(mine, theirs, newestSet);
    Bits moves = movesOf(mine, theirs);
    if (moves == 0) {
        if (passed)
            return float(finalMargin(mine, theirs));
        // A pass fills no square and so costs no depth: a leaf always has exactly `depth` fewer
        // empty squares than the root. fitWeights relies on this to place the leaves in earlier
        // sets. A second pass in a row ends the game above.
        return -search(model, newestSet, theirs, mine, depth, -beta, -alpha, true);
    }
    float best = -1e9f;
    for (; moves; moves &= moves - 1) {
        const int square = firstSquare(moves);
        const Bits flips = flipsOf(mine, theirs, square);
        const float score = -search(model, newestSet, theirs & ~flips, mine | flips | bit(square),
                                    depth - 1, -beta, -alpha, false);
        if (score > best) {
            best = score;
            alpha = std::max(alpha, score);
            if (alpha >= beta)
                break;
        }
    }
    return best;
}

// What the fit needs of a position, worked out once so that the epochs need not generate moves or
// look up patterns again. The indices are canonical, and the target is in discs.
struct Prepared {
    std::array<std::uint32_t, Places> index;
    std::uint8_t myMoves;
    std::uint8_t theirMoves;
    float target;
};

float predict(const std::vector<float> &w, const Prepared &p)
{
    float predicted = w[Tempo] + w[MyMobility] * p.myMoves + w[TheirMobility] * p.theirMoves;
    for (const std::uint32_t i : p.index)
        predicted += w[i];
    return predicted;
}

// Least squares by averaged gradient steps: each weight moves by a share of
// the mean error of the positions it appears in; the rarer it is, the more a
// prior of zero holds it back.
void fitSet(std::vector<float> &w, const std::vector<Prepared> &data, const FitSettings &settings)
{
    std::vector<float> seen(PatternWeights, 0.0f);
    // Starting from 1 rather than 0 keeps the divisions below defined when no position has a move
    // for one side, or there are no positions.
    double mobilitySquares[2] = {1, 1};
    for (const Prepared &p : data) {
        // A number that occurs at several places of one position counts once for each, just as its
        // gradient gathers the error once for each.
        for (const std::uint32_t i : p.index)
            seen[i] += 1;
        mobilitySquares[0] += double(p.myMoves) * p.myMoves;
        mobilitySquares[1] += double(p.theirMoves) * p.theirMoves;
    }
    std::vector<float> gradient(PatternWeights);
    // A prediction adds up one weight per place, so if each took the whole mean error, their sum
    // would overshoot about Places times.
    constexpr float Step = 1.0f / Places;
    // Added to the count when averaging: 40 sightings with an error of 1 disc each give 40 / 48,
    // about 0.83 of the full step, while 392 give 0.98.
    constexpr float Prior = 8.0f;
    // A pattern seen less often than this keeps what it learned later in the
    // game: too few positions to say more, and the file stays small.
    const auto fewestSeen = static_cast<float>(settings.fewestSeen);
    for (int epoch = 0; epoch < settings.epochs; ++epoch) {
        std::fill(gradient.begin(), gradient.end(), 0.0f);
        double tempo = 0, mine = 0, theirs = 0, squares = 0;
        for (const Prepared &p : data) {
            // The weights stay fixed during the pass over the data and move only after it, so the
            // order of the positions hardly matters, and the rms printed is that from before this
            // epoch's update.
            const float error = p.target - predict(w, p);
            for (const std::uint32_t i : p.index)
                gradient[i] += error;
            tempo += error;
            mine += double(error) * p.myMoves;
            theirs += double(error) * p.theirMoves;
            squares += double(error) * error;
        }
        for (int i = 0; i < PatternWeights; ++i) {
            if (seen[static_cast<std::size_t>(i)] >= fewestSeen)
                w[static_cast<std::size_t>(i)] += Step * gradient[static_cast<std::size_t>(i)]
                                                  / (seen[static_cast<std::size_t>(i)] + Prior);
        }
        w[Tempo] += float(Step * tempo / double(data.size() + 1));
        w[MyMobility] += float(Step * mine / mobilitySquares[0]);
        w[TheirMobility] += float(Step * theirs / mobilitySquares[1]);
        if (epoch % 25 == 0 || epoch == settings.epochs - 1)
            std::printf("    epoch %3d: rms %.2f discs\n", epoch,
                        std::sqrt(squares / double(std::max<std::size_t>(data.size(), 1))));
    }
}

Prepared prepare(const Sample &s, const std::vector<std::uint32_t> &canonical, float target)
{
    Prepared p{};
    const auto raw = indices(s.mine, s.theirs);
    for (std::size_t i = 0; i < raw.size(); ++i)
        p.index[i] = canonical[raw[i]];
    p.myMoves = static_cast<std::uint8_t>(count(movesOf(s.mine, s.theirs)));
    p.theirMoves = static_cast<std::uint8_t>(count(movesOf(s.theirs, s.mine)));
    p.target = target;
    return p;
}

double rms(const std::vector<float> &w, const std::vector<Prepared> &data)
{
    double squares = 0;
    for (const Prepared &p : data) {
        const double error = p.target - predict(w, p);
        squares += error * error;
    }
    return std::sqrt(squares / double(std::max<std::size_t>(data.size(), 1)));
}

} // namespace

std::vector<std::int16_t> fitWeights(std::vector<Sample> samples, const FitSettings &settings)
{
    const auto canonical = canonicalIndices();
    std::mt19937_64 random(settings.seed);
    // The shuffle makes the cut to perSet a random sample, and every twentieth position a fair
    // held-out one. It has to come before both.
    std::shuffle(samples.begin(), samples.end(), random);
    std::vector<std::vector<Sample>> bySet(WeightSets);
    for (const Sample &s : samples) {
        const int empties = emptiesOf(s);
        // A full board needs no estimate, and the start position already has just 60 empty
        // squares.
        if (empties >= 1 && empties <= 60)
            bySet[static_cast<std::size_t>(weightSetOf(empties))].push_back(s);
    }

    Model model;
    for (int set = 0; set < WeightSets; ++set) {
        auto &positions = bySet[static_cast<std::size_t>(set)];
        if (positions.size() > settings.perSet)
            positions.resize(settings.perSet);
        // Score every position: exactly near the end, otherwise by a search
        // whose leaves all lie in the sets already fitted.
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < settings.threads; ++t) {
            // The shared counter hands each position to one worker, so the writes to the scores
            // never meet. The model is only read until the join. At least one thread is needed, or
            // the scores stay as they came.
            workers.emplace_back([&] {
                Search solver(std::size_t{16} << 20);
                for (std::size_t i; (i = next++) < positions.size();) {
                    Sample &s = positions[i];
                    const int empties = emptiesOf(s);
                    if (empties <= settings.exactFrom) {
                        s.score = solver.solve(s.mine, s.theirs).score;
                    } else {
                        // Deep enough to leave the set: with 18 empty squares in set 3, which
                        // starts at 16, depth 3 puts the leaves at 15, in set 2. In set 0 the
                        // depth exceeds the empty squares, so the game ends before a leaf needs
                        // the set -1.
                        const int depth = std::max(settings.minDepth,
                                                   empties - firstOfSet(set) + 1);
                        s.score = static_cast<std::int32_t>(std::lround(
                            Scale
                            * search(model, set - 1, s.mine, s.theirs, depth, -1e9f, 1e9f, false)));
                    }
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();

        std::vector<Prepared> training;
        std::vector<Prepared> heldOut;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // Scores are kept in hundredths, the fit works in discs: 325 becomes 3.25.
            const Prepared p = prepare(positions[i], canonical, float(positions[i].score) / Scale);
            (i % 20 == 0 ? heldOut : training).push_back(p);
        }
        auto &w = model.sets[static_cast<std::size_t>(set)];
        // Start from the set before: a pattern this stage rarely sees keeps
        // what the later stage learned of it.
        if (set > 0)
            w = model.sets[static_cast<std::size_t>(set - 1)];
        std::printf("set %d (%d-%d empty squares): %zu positions\n", set, firstOfSet(set),
                    5 * set + 5, positions.size());
        fitSet(w, training, settings);
        std::printf("    held out: rms %.2f discs\n", rms(w, heldOut));
        std::fflush(stdout);
    }

    std::vector<std::int16_t> weights(static_cast<std::size_t>(WeightSets) * WeightsPerSet);
    for (int set = 0; set < WeightSets; ++set) {
        const auto &w = model.sets[static_cast<std::size_t>(set)];
        std::int16_t *out = weights.data() + static_cast<std::ptrdiff_t>(set) * WeightsPerSet;
        for (int i = 0; i < WeightsPerSet; ++i) {
            // The fit moved only the canonical pattern weights, so each number takes the value of
            // its canonical one and mirror images come out equal. The tempo and mobility weights
            // have no image and are copied as they are.
            const float value = i < PatternWeights ? w[canonical[static_cast<std::size_t>(i)]]
                                                   : w[static_cast<std::size_t>(i)];
            // Rounded to hundredths, 1.234 discs becomes 123; the clamp keeps the value inside 16
            // bits, where a larger one would wrap.
            out[i] = static_cast<std::int16_t>(
                std::clamp(std::lround(Scale * value), -32000L, 32000L));
        }
    }
    return weights;
}

} // namespace zentavo::engine::training
