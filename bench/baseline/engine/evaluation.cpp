/*
 * Sums one weight per pattern place, two mobility terms and a constant, all from the one set
 * chosen by the count of empty squares.
 */
#include "engine/evaluation.h"

#include "engine/patterns.h"
#include "engine/weights.h"

#include <algorithm>

namespace zentavo::engine {

ZENTAVO_COUNTING int evaluate(Bits mover, Bits opponent)
{
    const std::int16_t *weights = weightSet(64 - count(mover | opponent));
    int score = weights[patterns::Tempo]
                + weights[patterns::MyMobility] * count(movesOf(mover, opponent))
                + weights[patterns::TheirMobility] * count(movesOf(opponent, mover));
    for (const std::uint32_t index : patterns::indices(mover, opponent))
        score += weights[index];
    // This is 5999, so a sum of 6200 comes back as 5999, one short of an exact 60-disc win.
    constexpr int Limit = 60 * DiscScale - 1;
    return std::clamp(score, -Limit, Limit);
}

} // namespace zentavo::engine
