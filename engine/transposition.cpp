#include "engine/transposition.h"

#include <bit>
#include <limits>

namespace zentavo::engine {

TranspositionTable::TranspositionTable(std::size_t bytes)
    : m_entries(2 * std::bit_floor(std::max<std::size_t>(bytes / (2 * sizeof(Entry)), 1)))
    , m_mask(m_entries.size() / 2 - 1)
{}

void TranspositionTable::clear()
{
    std::fill(m_entries.begin(), m_entries.end(), Entry{});
}

void TranspositionTable::store(Bits mover, Bits opponent, int depth, int alpha, int beta, int score,
                               int move, int cost)
{
    Entry *bucket = &m_entries[index(mover, opponent)];
    Entry *slot = nullptr;
    for (int i = 0; i < 2 && !slot; ++i) {
        if (bucket[i].mover == mover && bucket[i].opponent == opponent)
            slot = &bucket[i];
    }
    if (slot && slot->depth > depth && slot->age == m_age)
        return;
    if (!slot) {
        // The first slot yields only to an entry that cost as much, or to
        // any entry of a later search; the second to every entry.
        Entry &first = bucket[0];
        if (first.depth < 0 || first.age != m_age || cost >= first.cost) {
            // What it held moves to the second slot, if worth more there.
            if (first.depth >= 0 && first.age == m_age)
                bucket[1] = first;
            slot = &first;
        } else {
            slot = &bucket[1];
        }
        *slot = Entry{};
    }
    const bool same = slot->mover == mover && slot->opponent == opponent;
    constexpr int Low = std::numeric_limits<std::int16_t>::min();
    constexpr int High = std::numeric_limits<std::int16_t>::max();
    if (!same || slot->depth != depth) {
        slot->lower = static_cast<std::int16_t>(Low);
        slot->upper = static_cast<std::int16_t>(High);
    }
    // A fail-low bounds the score from above, a fail-high from below; a score
    // inside the window is exact. Bounds of the same depth narrow each other.
    if (score < beta)
        slot->upper = static_cast<std::int16_t>(score);
    if (score > alpha)
        slot->lower = static_cast<std::int16_t>(score);
    slot->mover = mover;
    slot->opponent = opponent;
    slot->depth = static_cast<std::int8_t>(depth);
    if (move != NoMove || !same)
        slot->move = static_cast<std::int8_t>(move);
    slot->age = m_age;
    slot->cost = static_cast<std::uint8_t>(cost);
}

} // namespace zentavo::engine
