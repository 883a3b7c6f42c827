#include "core/framer.h"

#include "core/wire.h"

#include <algorithm>

namespace zentavo {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::size_t MessageFramer::Feed(std::string_view bytes)
{
    std::size_t taken = 0;
    while (!m_ready && taken < bytes.size()) {
        if (isDigit(m_buffer.empty() ? bytes[taken] : m_buffer.front())) {
            // A board message: take what is missing of its 66 bytes at once.
            const std::size_t part = std::min(BoardMessageLength - m_buffer.size(),
                                              bytes.size() - taken);
            m_buffer.append(bytes.substr(taken, part));
            taken += part;
            m_ready = m_buffer.size() == BoardMessageLength;
            continue;
        }
        m_buffer.push_back(bytes[taken++]);
        if (NewGameText.starts_with(m_buffer)) {
            m_ready = m_buffer.size() == NewGameText.size();
        } else {
            // Neither a board message nor the new-game text: hand on what is
            // held as it stands and drop the rest of this delivery.
            m_ready = true;
            taken = bytes.size();
        }
    }
    return taken;
}

std::optional<std::string> MessageFramer::Take()
{
    if (!m_ready)
        return std::nullopt;
    m_ready = false;
    std::string message;
    message.reserve(Capacity);
    message.swap(m_buffer);
    return message;
}

std::size_t MessageFramer::Count(std::string_view bytes, std::size_t limit) const
{
    MessageFramer framer = *this;
    std::size_t count = 0;
    while (count < limit && !bytes.empty()) {
        bytes.remove_prefix(framer.Feed(bytes));
        if (!framer.Take())
            break; // what is left is the start of a message
        ++count;
    }
    return count;
}

void MessageFramer::Reset()
{
    m_buffer.clear();
    m_ready = false;
}

} // namespace zentavo
