#pragma once

// The search's signature: the nodes it visits over a fixed set of searches
// (midgame searches to a fixed depth, full width and selective, and exact
// solves, from positions of seeded random games). A change that claims to leave the search as it
// was leaves this number as it was; tests/engine holds it against the number written there, and
// bench_engine prints it.

#include <cstdint>

namespace zentavo::engine {

[[nodiscard]] std::uint64_t searchSignature();

} // namespace zentavo::engine
