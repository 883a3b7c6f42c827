#pragma once

// What each level of the computer may do.

#include "engine/engine.h"
#include "engine/search.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace zentavo::engine {

struct LevelSettings {
    // How deep it looks, and from how many empty squares it plays the end
    // perfectly.
    int depth;
    int exactFrom;
    // The chance in its choice: a random amount up to this, in hundredths of
    // a disc, added to each move's score before the best is taken.
    int noise;
    // How long it may think about one move; zero: as long as its depth takes.
    std::chrono::microseconds budget;
    // Without noise: it chooses by chance among the moves within this many
    // hundredths of a disc of the best, so that the same moves against it
    // do not replay the same game.
    int spread = 0;
    // A beginner: no search, a legal move by chance, twice as often one on a
    // square that gives an empty corner away (as people new to the game
    // play them).
    bool beginner = false;

    // It prunes its midgame search by ProbCut.
    bool selective = false;

    // From how many empty squares it finds out whether it can win or draw.
    int decideFrom = 0;

    [[nodiscard]] SearchLimits limits() const
    {
        return {depth, exactFrom, decideFrom, budget, spread, selective};
    }
};

inline constexpr std::array<LevelSettings, MaxLevel> Levels{{
    {0, 0, 0, {}, 0, true},
    {2, 6, 400, {}},
    {4, 12, 120, {}},
    {6, 16, 30, {}},
    {60, 20, 0, std::chrono::milliseconds{900}, 30, false, true, 22},
}};

[[nodiscard]] inline const LevelSettings &levelSettings(int level)
{
    return Levels[static_cast<std::size_t>(std::clamp(level, MinLevel, MaxLevel) - 1)];
}

} // namespace zentavo::engine
