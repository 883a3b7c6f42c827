#include "play/peerpace.h"

#include "core/wire.h"

#include <algorithm>
#include <string_view>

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
    double answerBytes = 0;
    while (!rest.empty()) {
        rest.remove_prefix(m_framer.Feed(rest));
        const auto message = m_framer.Take();
        if (!message)
            break; // the start of a message, kept for the next bytes
        note(now);
        if (m_answersDue > 0) {
            --m_answersDue;
            answerBytes += static_cast<double>(message->size());
            continue;
        }
        ++messages;
    }
    spend(messages, std::max(0.0, static_cast<double>(bytes.size()) - answerBytes), now);
}

void PeerPace::spend(double messages, double bytes, Clock::time_point now)
{
    const double burstBytes = FloodBurst * BytesPerMessage;
    if (m_full) {
        m_full = false;
        m_messages = FloodBurst;
        m_bytes = burstBytes;
    } else {
        const double seconds = std::chrono::duration<double>(now - m_last).count();
        m_messages = std::min(FloodBurst, m_messages + seconds * FloodRefillPerSecond);
        m_bytes = std::min(burstBytes, m_bytes + seconds * FloodRefillPerSecond * BytesPerMessage);
    }
    m_last = now;
    m_messages -= messages;
    m_bytes -= bytes;
    if (m_messages < 0 || m_bytes < 0)
        m_flooded = true;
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
