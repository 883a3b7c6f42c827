#include "play/peerpace.h"

#include "core/wire.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace zentavo {

namespace {

constexpr double BytesPerMessage = BoardMessageLength;

} // namespace

void PeerPace::answerDue()
{
    m_answersDue = std::min(m_answersDue + 1, MostAnswersDue);
}

void PeerPace::arrived(QByteArrayView bytes, Clock::time_point now)
{
    std::string_view rest(bytes.data(), static_cast<std::size_t>(bytes.size()));
    double messages = 0;
    double messageBytes = 0;
    while (!rest.empty()) {
        const std::size_t taken = m_framer.Feed(rest);
        rest.remove_prefix(taken);
        m_pendingBytes += taken; // a malformed text takes the rest with it
        const auto message = m_framer.Take();
        if (!message)
            break; // the start of a message, kept for the next bytes
        note(now);
        const auto cost = static_cast<double>(std::exchange(m_pendingBytes, 0));
        if (m_answersDue > 0) {
            // An answer is one message: whatever a malformed one dragged in
            // beyond a board's length is paid for all the same.
            --m_answersDue;
            messageBytes += std::max(0.0, cost - BytesPerMessage);
            continue;
        }
        ++messages;
        messageBytes += cost;
    }
    spend(messages, messageBytes, now);
}

void PeerPace::refill(Clock::time_point now)
{
    const double burstBytes = FloodBurst * BytesPerMessage;
    if (m_full) {
        m_full = false;
        m_messages = FloodBurst;
        m_bytes = burstBytes;
    } else {
        const double seconds = std::max(0.0, std::chrono::duration<double>(now - m_last).count());
        m_messages = std::min(FloodBurst, m_messages + seconds * FloodRefillPerSecond);
        m_bytes = std::min(burstBytes, m_bytes + seconds * FloodRefillPerSecond * BytesPerMessage);
    }
    m_last = now;
}

void PeerPace::spend(double messages, double bytes, Clock::time_point now)
{
    refill(now);
    m_messages -= messages;
    m_bytes -= bytes;
}

bool PeerPace::flooded(Clock::time_point now) const
{
    if (m_full)
        return false;
    PeerPace later = *this;
    later.refill(now);
    return later.m_messages < 0 || later.m_bytes < 0;
}

void PeerPace::note(Clock::time_point now)
{
    m_recent[m_recentNext] = now;
    m_recentNext = (m_recentNext + 1) % m_recent.size();
    m_recentCount = std::min(m_recentCount + 1, m_recent.size());
    // Once full, the next slot holds the oldest of the last StormCount.
    if (m_recentCount == m_recent.size() && now - m_recent[m_recentNext] < StormSpan)
        m_stormUntil = now + StormMemory;
}

bool PeerPace::hurried(Clock::time_point now) const
{
    return now < m_stormUntil;
}

void PeerPace::reset()
{
    *this = PeerPace();
}

} // namespace zentavo
