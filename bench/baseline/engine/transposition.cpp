#include "engine/transposition.h"

#include <bit>
#include <limits>

namespace zentavo::engine {

TranspositionTable::TranspositionTable(std::size_t bytes)
    : m_entries(std::bit_floor(std::max<std::size_t>(bytes / sizeof(Entry), 1)))
    , m_mask(m_entries.size() - 1)
{}

void TranspositionTable::clear()
{
    std::fill(m_entries.begin(), m_entries.end(), Entry{});
}

void TranspositionTable::store(Bits mover, Bits opponent, int depth, int alpha, int beta, int score,
                               int move)
{
    Entry &entry = m_entries[index(mover, opponent)];
    const bool same = entry.mover == mover && entry.opponent == opponent;
    if (!same && entry.age == m_age && entry.depth > depth)
        return;
    constexpr int Low = std::numeric_limits<std::int16_t>::min();
    constexpr int High = std::numeric_limits<std::int16_t>::max();
    if (!same || entry.depth != depth) {
        entry.lower = static_cast<std::int16_t>(Low);
        entry.upper = static_cast<std::int16_t>(High);
    }
    // A fail-low bounds the score from above, a fail-high from below; a score
    // inside the window is exact. Bounds of the same depth narrow each other.
    if (score < beta)
        entry.upper = static_cast<std::int16_t>(score);
    if (score > alpha)
        entry.lower = static_cast<std::int16_t>(score);
    entry.mover = mover;
    entry.opponent = opponent;
    entry.depth = static_cast<std::int8_t>(depth);
    if (move != NoMove || !same)
        entry.move = static_cast<std::int8_t>(move);
    entry.age = m_age;
}

} // namespace zentavo::engine
