#pragma once

// The engine as it was at commit 21b16ed (full-width search, the solver
// before stability cutoffs), kept as a fixed opponent for engine_match: its
// sources are the copy in bench/baseline/engine, built in a namespace of
// their own, so that a match measures today's engine against a yardstick
// that does not move.

#include <cstdint>
#include <memory>
#include <optional>

namespace zentavo::frozen {

class Player {
public:
    Player(int level, std::uint64_t seed);
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // The square to play from the side to move's discs and the opponent's,
    // or nothing when there is no move.
    [[nodiscard]] std::optional<int> chooseMove(std::uint64_t mine, std::uint64_t theirs);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zentavo::frozen
