#pragma once

// The three messages two copies exchange, as plain single-byte text with no
// terminator, length or greeting:
//
//   move   <board field: 64 chars> <column '0'-'7'> <row '0'-'7'>   66 bytes
//   skip   <board field: 64 chars> 'S' 'S'                          66 bytes
//   new    "New"                                                     3 bytes
//
// The board field lists the cells column by column (x outer, y inner), so the
// cell (x, y) is character 8 * x + y. It is written in the receiver's point of
// view: '0' empty, '1' the receiver's piece (the sender's code 2), '2' the
// sender's piece (the sender's code 1). The trailer coordinates are not
// mirrored: both copies number columns and rows alike.
//
// A cell holding any other code (only a foreign peer can put one there, as a
// digit 3 to 9) travels as that same digit, so it stays no one's piece on
// either side; a code above 9 cannot arise and would travel as '0'.

#include "core/game.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace zentavo {

inline constexpr std::string_view NewGameText = "New";
inline constexpr std::size_t BoardFieldLength = 64;
inline constexpr std::size_t BoardMessageLength = 66;

// A received character that is not a decimal digit where one must stand. A
// NUL byte is named by an empty pair of quotes.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(char offending);
    [[nodiscard]] char character() const { return m_character; }

private:
    char m_character;
};

struct SkipTrailer {
    friend bool operator==(SkipTrailer, SkipTrailer) = default;
};
struct MoveTrailer {
    int x;
    int y;
    friend bool operator==(MoveTrailer, MoveTrailer) = default;
};
using Trailer = std::variant<SkipTrailer, MoveTrailer>;

// The board field of game.Map; recounts both sides in the same pass.
std::string EncodeBoard(Game &game);

// The move message for the local move at (x, y), 0..7 each; recounts.
std::string MoveMessage(Game &game, int x, int y);

// The skip message of the current board; recounts.
std::string SkipMessage(Game &game);

// Exactly "New", byte for byte.
[[nodiscard]] bool IsNewGameMessage(std::string_view text);

// Replaces the 64 playable cells of Map with the received board and sets the
// counts from it. The whole text is checked first (the board field, then
// position 65 and, unless that is 'S', position 66): a malformed text throws
// ConversionError for its first bad character and leaves Map and the counts
// exactly as they were. A text too short to hold those positions is malformed
// at its end, reported as the character NUL.
void DecodeBoard(Game &game, std::string_view text);

// The trailer of a received board message: a skip when position 65 is 'S',
// otherwise the move's cell, unchecked against 0..7. Throws ConversionError
// like DecodeBoard for a non-digit.
[[nodiscard]] Trailer ReadTrailer(std::string_view text);

} // namespace zentavo
