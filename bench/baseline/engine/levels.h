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

    [[nodiscard]] SearchLimits limits() const { return {depth, exactFrom, budget}; }
};

inline constexpr std::array<LevelSettings, MaxLevel> Levels{{
    {1, 0, 1200, {}},
    {2, 6, 400, {}},
    {4, 12, 120, {}},
    {6, 16, 30, {}},
    {60, 18, 0, std::chrono::milliseconds{900}},
}};

[[nodiscard]] inline const LevelSettings &levelSettings(int level)
{
    return Levels[static_cast<std::size_t>(std::clamp(level, MinLevel, MaxLevel) - 1)];
}

} // namespace zentavo::engine
