#pragma once

// What the search has learnt about positions it met before: bounds on their
// score at a depth, and the move that was best or refuted the window.
//
// The table is made of buckets of two slots, one cache line for every four
// buckets' worth of keys: the first slot keeps the entry that cost most to
// find (the deepest search, or the solve from the most empty squares), the
// second takes whatever comes, so that a costly entry is not pushed out by
// the many cheap ones below it, nor the cheap ones by each other for long. An
// entry of an earlier search counts for nothing against one of this search.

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
        // What it cost to find: the depth, or for a solve its empty squares.
        std::uint8_t cost = 0;
    };

    explicit TranspositionTable(std::size_t bytes);

    // Forgets everything.
    void clear();
    // Marks the entries stored so far as older than those to come.
    void nextAge() { ++m_age; }

    // The entry of this position, or nothing.
    [[nodiscard]] const Entry *find(Bits mover, Bits opponent) const
    {
        const Entry *bucket = &m_entries[index(mover, opponent)];
        for (int slot = 0; slot < 2; ++slot) {
            const Entry &entry = bucket[slot];
            if (entry.mover == mover && entry.opponent == opponent && entry.depth >= 0)
                return &entry;
        }
        return nullptr;
    }

    // Records the score of a search of the window (alpha, beta) to depth;
    // `cost` ranks it against the entry it might replace.
    void store(Bits mover, Bits opponent, int depth, int alpha, int beta, int score, int move,
               int cost);

private:
    // The first slot of the bucket.
    [[nodiscard]] std::size_t index(Bits mover, Bits opponent) const
    {
        // Fibonacci hashing of the two halves, then the high bits.
        const Bits mixed = (mover * 0x9e3779b97f4a7c15ULL) ^ (opponent * 0xc2b2ae3d27d4eb4fULL);
        return static_cast<std::size_t>((mixed ^ (mixed >> 29)) & m_mask) * 2;
    }

    std::vector<Entry> m_entries;
    std::size_t m_mask;
    std::uint8_t m_age = 0;
};

} // namespace zentavo::engine
