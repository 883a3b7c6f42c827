#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo {

// Cuts the byte stream from the peer into messages, in order.
//
// The wire carries no framing of its own (see wire.h), so the shape of the
// text decides: exactly "New" is a 3-byte message, and a text that starts
// with a digit is a 66-byte move or skip message, held until all 66 bytes are
// in. As soon as what is held can be neither, it is handed on as one
// malformed text (which the decoder rejects with the error of its first bad
// character) and the rest of the bytes offered with it are dropped.
//
// Feed() takes bytes only up to the end of the next message, and nothing
// while a message waits to be taken, so the framer never holds more than one
// message: at most BoardMessageLength (66) bytes, whatever the peer sends.
// Bytes it did not take stay with the caller, who offers them again.
class MessageFramer {
public:
    static constexpr std::size_t Capacity = 66;

    // Takes bytes from the front of `bytes`; returns how many it took.
    std::size_t Feed(std::string_view bytes);

    // The next whole (or malformed) message, once one is ready.
    [[nodiscard]] bool HasMessage() const { return m_ready; }
    std::optional<std::string> Take();

    // Bytes held towards a message that is not complete yet.
    [[nodiscard]] std::size_t pending() const { return m_ready ? 0 : m_buffer.size(); }

    // Forgets everything held, as when the connection ends.
    void Reset();

    // How many messages, whole or malformed, what is held and `bytes` make
    // together, counting no further than `limit`; an unfinished one at the
    // end does not count. Changes nothing.
    [[nodiscard]] std::size_t Count(std::string_view bytes, std::size_t limit) const;

private:
    std::string m_buffer;
    bool m_ready = false;
};

} // namespace zentavo
