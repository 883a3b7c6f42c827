#pragma once

// How fast the peer's messages come, judged as they arrive from the system,
// whether or not a box holds them back meanwhile.
//
// Every message a player sends needs an action of a person first: a click on
// the board, Skip Turn, or New Game confirmed in a box. However fast or
// repetitive the play (New Game over and over while the other side's notice
// stays open, New Game and a move, skips), its messages come at a person's
// pace: a few a second at the very most. A burst of hundreds within a second
// is not a person. So the peer has an allowance: FloodBurst messages (and
// as many boards' worth of bytes), given back at FloodRefill a second; a
// peer in debt sends faster than a person, and one whose messages also pile
// up unplayed (see TForm1) is flooding. A peer that sends StormCount
// messages within StormSpan is in a hurry no person is in (each takes a click
// and most a box answered as well): the boxes its messages bring leave the
// player a moment to get away (see TForm1), for a while after.

#include "core/framer.h"

#include <QByteArrayView>

#include <array>
#include <chrono>
#include <cstddef>

namespace zentavo {

class PeerPace {
public:
    using Clock = std::chrono::steady_clock;

    // The allowance: this many messages at once, and back at this rate.
    static constexpr double FloodBurst = 15;
    static constexpr double FloodRefillPerSecond = 5;
    // StormCount messages within StormSpan is a storm; it is remembered for
    // StormMemory after its last message.
    static constexpr std::size_t StormCount = 3;
    static constexpr std::chrono::milliseconds StormSpan{500};
    static constexpr std::chrono::milliseconds StormMemory{3000};

    // This side has sent the peer a message: the peer may answer it at once.
    void answerDue();

    // Bytes that have just come from the peer, at `now`.
    void arrived(QByteArrayView bytes, Clock::time_point now = Clock::now());

    // The peer has spent more than its allowance, and has not earned it back
    // by `now` (a burst of thousands stays in debt for minutes).
    [[nodiscard]] bool flooded(Clock::time_point now = Clock::now()) const;
    // The peer has lately sent faster than a person can.
    [[nodiscard]] bool hurried(Clock::time_point now = Clock::now()) const;

    // A new connection: a full allowance, nothing counted.
    void reset();

private:
    void spend(double messages, double bytes, Clock::time_point now);
    void refill(Clock::time_point now);
    void note(Clock::time_point now);

    // The most answers the peer is owed at once (a move right after "New"
    // leaves one of the two unanswered).
    static constexpr int MostAnswersDue = 2;

    MessageFramer m_framer; // counts whole messages, holds no more than one
    int m_answersDue = 0;
    std::size_t m_pendingBytes = 0; // fed towards the message under way
    double m_messages = FloodBurst;
    double m_bytes = 0;
    bool m_full = true; // nothing spent yet
    Clock::time_point m_last;

    // When the last StormCount messages came, a ring.
    std::array<Clock::time_point, StormCount> m_recent{};
    std::size_t m_recentCount = 0;
    std::size_t m_recentNext = 0;
    Clock::time_point m_stormUntil{};
};

} // namespace zentavo
