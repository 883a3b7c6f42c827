#pragma once

// What the search has learnt about positions it met before: bounds on their
// score at a depth, and the move that was best or refuted the window. One slot
// per index, a few MiB in all; a slot yields to a deeper or a newer search.

#include "engine/bitboard.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentavo::engine {

class TranspositionTable {
public:
    // The depth recorded for a score proven to the end of the game.
    static constexpr int Solved = 127;
    static constexpr int NoMove = -1;

    struct Entry {
        Bits mover = 0;
        Bits opponent = 0;
        std::int16_t lower = 0;
        std::int16_t upper = 0;
        std::int8_t depth = -1;
        std::int8_t move = NoMove;
        std::uint8_t age = 0;
    };

    explicit TranspositionTable(std::size_t bytes);

    // Forgets everything.
    void clear();
    // Marks the entries stored so far as older than those to come.
    void nextAge() { ++m_age; }

    // The entry of this position, or nothing.
    [[nodiscard]] const Entry *find(Bits mover, Bits opponent) const
    {
        const Entry &entry = m_entries[index(mover, opponent)];
        return entry.mover == mover && entry.opponent == opponent && entry.depth >= 0 ? &entry
                                                                                      : nullptr;
    }

    // Records the score of a search of the window (alpha, beta) to depth.
    void store(Bits mover, Bits opponent, int depth, int alpha, int beta, int score, int move);

private:
    [[nodiscard]] std::size_t index(Bits mover, Bits opponent) const
    {
        // Fibonacci hashing of the two halves, then the high bits.
        const Bits mixed = (mover * 0x9e3779b97f4a7c15ULL) ^ (opponent * 0xc2b2ae3d27d4eb4fULL);
        return static_cast<std::size_t>((mixed ^ (mixed >> 29)) & m_mask);
    }

    std::vector<Entry> m_entries;
    std::size_t m_mask;
    std::uint8_t m_age = 0;
};

} // namespace zentavo::engine
