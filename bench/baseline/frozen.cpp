// Built with `zentavo` defined as another name (see bench/CMakeLists.txt):
// "engine/engine.h" here is the frozen copy's, in that namespace. The name
// is given back before frozen.h, whose class is today's program's.
#include "engine/engine.h"

namespace zentavo_frozen_api {
using FrozenEngine = zentavo::engine::Engine;
} // namespace zentavo_frozen_api

#undef zentavo

#include "frozen.h"

namespace zentavo::frozen {

struct Player::Impl {
    zentavo_frozen_api::FrozenEngine engine;
    Impl(int level, std::uint64_t seed) : engine(level, seed) {}
};

Player::Player(int level, std::uint64_t seed) : m_impl(std::make_unique<Impl>(level, seed)) {}

Player::~Player() = default;

std::optional<int> Player::chooseMove(std::uint64_t mine, std::uint64_t theirs)
{
    return m_impl->engine.chooseMove({mine, theirs});
}

} // namespace zentavo::frozen
