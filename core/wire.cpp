/*
 * Turns the board into message text and back. Encoding swaps the codes of the two sides and
 * decoding stores the digits unchanged, so a board is swapped once per trip. DecodeBoard and
 * ReadTrailer both run checkWellFormed first, and their plain indexing into the text relies on it.
 * Encoding writes the counts too, which is why it needs a Game it can change.
 */
#include "core/wire.h"

#include <optional>

namespace zentavo {

namespace {

constexpr std::size_t TrailerColumn = BoardFieldLength;  // position 65
constexpr std::size_t TrailerRow = BoardFieldLength + 1; // position 66

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char encodeCell(std::uint8_t code)
{
    // A cell of 1 leaves as '2' and a 2 as '1', while a 5 leaves as '5'.
    switch (code) {
    case Empty:
        return '0';
    case Mine:
        return '2';
    case Theirs:
        return '1';
    default:
        return code <= 9 ? static_cast<char>('0' + code) : '0';
    }
}

// The character at `index`, or NUL where the text ends early.
char at(std::string_view text, std::size_t index)
{
    // NUL is not a digit, so a text of ten digits fails at index 10 through the same test as a
    // wrong character.
    return index < text.size() ? text[index] : '\0';
}

// The first character of a board message that is not a digit where a digit
// must stand, in the order the decoder reads them.
std::optional<char> firstBadCharacter(std::string_view text)
{
    for (std::size_t i = 0; i < BoardFieldLength; ++i) {
        if (!isDigit(at(text, i)))
            return at(text, i);
    }
    // A skip ends the check here: the character after the 'S' is not examined.
    if (at(text, TrailerColumn) == 'S')
        return std::nullopt;
    for (std::size_t i : {TrailerColumn, TrailerRow}) {
        if (!isDigit(at(text, i)))
            return at(text, i);
    }
    return std::nullopt;
}

std::string conversionMessage(char offending)
{
    std::string text;
    text.reserve(40);
    text.push_back('\'');
    // A NUL would end what() early: it stays out of the text.
    if (offending != '\0')
        text.push_back(offending);
    text.append("' is not a valid integer value");
    return text;
}

void checkWellFormed(std::string_view text)
{
    if (const auto bad = firstBadCharacter(text))
        throw ConversionError(*bad);
}

} // namespace

ConversionError::ConversionError(char offending)
    : std::runtime_error(conversionMessage(offending))
    , m_character(offending)
{}

std::string EncodeBoard(Game &game)
{
    std::string field;
    field.reserve(BoardMessageLength); // room for the trailer the callers append
    field.resize(BoardFieldLength);
    std::int32_t yours = 0;
    std::int32_t enemy = 0;
    std::size_t i = 0;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            const std::uint8_t code = game.cell(x, y);
            field[i++] = encodeCell(code);
            // Counted from the codes before the swap, so these are the sender's own totals.
            yours += code == Mine;
            enemy += code == Theirs;
        }
    }
    game.YourBlocks = yours;
    game.EnemyBlocks = enemy;
    return field;
}

std::string MoveMessage(Game &game, int x, int y)
{
    std::string text = EncodeBoard(game);
    // One character per coordinate, which holds only for single digits: (2, 5) appends "25".
    text.push_back(static_cast<char>('0' + x));
    text.push_back(static_cast<char>('0' + y));
    return text;
}

std::string SkipMessage(Game &game)
{
    std::string text = EncodeBoard(game);
    text.append("SS");
    return text;
}

bool IsNewGameMessage(std::string_view text)
{
    return text == NewGameText;
}

void DecodeBoard(Game &game, std::string_view text)
{
    // Must come before the loop: a throw halfway through would leave a board mixed from two
    // positions.
    checkWellFormed(text);
    std::int32_t yours = 0;
    std::int32_t enemy = 0;
    std::size_t i = 0;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y, ++i) {
            const char c = text[i];
            game.setCell(x, y, static_cast<std::uint8_t>(c - '0'));
            // The sender has already swapped the codes, so '1' is a piece of this side.
            yours += c == '1';
            enemy += c == '2';
        }
    }
    game.YourBlocks = yours;
    game.EnemyBlocks = enemy;
}

Trailer ReadTrailer(std::string_view text)
{
    checkWellFormed(text);
    if (text[TrailerColumn] == 'S')
        return SkipTrailer{};
    return MoveTrailer{text[TrailerColumn] - '0', text[TrailerRow] - '0'};
}

} // namespace zentavo
