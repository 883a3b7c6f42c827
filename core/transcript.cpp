/*
 * Turns written games into positions and back. ReadGameText() strips white space and decides by
 * the first character whether the text is a position or a list of moves; either reader returns the
 * game reached or a Refusal. Boards are kept from the first player's side, while the move rule in
 * Game plays only for Mine, so the board is swapped whenever the second player is to move. Each
 * change of position ends with passIfStuck(), and the test for the end of the game relies on that.
 */
#include "core/transcript.h"

#include <cctype>

namespace zentavo {

namespace {

constexpr std::size_t Cells = BoardSize * BoardSize;

// The board seen from the other side: 1 and 2 change places.
Game::Board swapped(const Game::Board &map)
{
    Game::Board out = map;
    for (auto &column : out) {
        for (auto &code : column) {
            if (code == Mine)
                code = Theirs;
            else if (code == Theirs)
                code = Mine;
        }
    }
    return out;
}

// The board from the side to move, as the move rule wants it.
Game moverView(const GamePosition &position)
{
    // Only Map is filled in. The counts stay 0, so GameOver() and GameResult() mean nothing on
    // this object; HasMove() and TryMove() read the board alone.
    Game game;
    game.Map = position.firstToMove ? position.Map : swapped(position.Map);
    return game;
}

bool moverCanMove(const GamePosition &position)
{
    return moverView(position).HasMove(Mine);
}

bool otherCanMove(const GamePosition &position)
{
    return moverView(position).HasMove(Theirs);
}

// The side to move passes when it has no move and the other has one.
void passIfStuck(GamePosition &position)
{
    // When neither side can move, the turn stays where it is. After this call, a side to move
    // without a move therefore means that the game is over.
    if (!moverCanMove(position) && otherCanMove(position))
        position.firstToMove = !position.firstToMove;
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

// Empty is a valid answer and differs from nothing, which marks a character that is no cell at
// all.
std::optional<std::uint8_t> cellCode(char c)
{
    switch (c) {
    case 'X':
    case 'x':
    case '*':
    case 'B':
    case 'b':
        return Mine;
    case 'O':
    case 'o':
    case 'W':
    case 'w':
        return Theirs;
    case '-':
    case '.':
    case '_':
        return Empty;
    default:
        return std::nullopt;
    }
}

std::variant<ReadGame, Refusal> readPosition(const std::string &text)
{
    if (text.size() != Cells && text.size() != Cells + 1) {
        return Refusal{"A position has 64 cells and then, if you like, the side to move; this has "
                       + std::to_string(text.size()) + " characters."};
    }
    ReadGame read;
    read.fromStart = false;
    for (std::size_t i = 0; i < Cells; ++i) {
        const auto code = cellCode(text[i]);
        if (!code) {
            return Refusal{"Cell " + std::to_string(i + 1) + " of the position, "
                           + quoted(text.substr(i, 1)) + ", is neither X, O nor -."};
        }
        // Row by row from the notation's top, which is this board's bottom.
        const int x = static_cast<int>(i % BoardSize);
        // Character 27 (counted from 0) is in column 3 of the fourth row from the top, so it lands
        // on the cell (3, 4), written d4.
        const int y = BoardSize - 1 - static_cast<int>(i / BoardSize);
        read.position.Map[static_cast<std::size_t>(x + 1)][static_cast<std::size_t>(y + 1)] = *code;
    }
    if (text.size() == Cells + 1) {
        const auto side = cellCode(text[Cells]);
        if (!side || *side == Empty)
            return Refusal{"The side to move, " + quoted(text.substr(Cells))
                           + ", is neither X nor O."};
        read.position.firstToMove = *side == Mine;
    }
    // Without a 65th character the first player is to move. Either way the turn may change here: a
    // text that names O ends with X to move if only X has a move.
    passIfStuck(read.position);
    read.over = !moverCanMove(read.position);
    return read;
}

std::variant<ReadGame, Refusal> readTranscript(const std::string &text)
{
    ReadGame read;
    read.position = StartPosition();
    for (std::size_t at = 0; at < text.size(); at += 2) {
        const std::string written = text.substr(at, 2);
        const std::string number = std::to_string(read.moves.size() + 1);
        const char column = static_cast<char>(std::tolower(static_cast<unsigned char>(written[0])));
        // An odd length leaves one character at the end; the NUL put in place of its row fails the
        // range check below, so it is refused as no cell.
        const char row = written.size() == 2 ? written[1] : '\0';
        if (column < 'a' || column > 'h' || row < '1' || row > '8') {
            return Refusal{
                "Move " + number + ", " + quoted(written)
                + ", is not a cell: a cell is a letter a to h and a digit 1 to 8, as in f5."};
        }
        // "f5" gives x = 5 and y = 8 - 5 = 3, the reverse of SquareName().
        const Square square{column - 'a', BoardSize - (row - '0')};
        const std::string name = SquareName(square);
        // Tested before the move is tried, because PlayOn() would refuse it too and the reason
        // given would then be an illegal move.
        if (!moverCanMove(read.position)) {
            return Refusal{"Move " + number + ", " + name
                           + ", comes after the end of the game: neither side can move."};
        }
        if (!PlayOn(read.position, square)) {
            return Refusal{"Move " + number + ", " + name + ", is not a legal move for "
                           + (read.position.firstToMove ? "the first player" : "the second player")
                           + " there."};
        }
        read.moves.push_back(square);
    }
    read.over = !moverCanMove(read.position);
    return read;
}

} // namespace

std::string SquareName(Square square)
{
    if (!Game::onBoard(square.x, square.y))
        return {};
    return {static_cast<char>('a' + square.x), static_cast<char>('0' + BoardSize - square.y)};
}

std::string TranscriptText(const std::vector<Square> &moves)
{
    std::string text;
    for (const Square &move : moves)
        text += SquareName(move);
    return text;
}

GamePosition StartPosition()
{
    Game game;
    // The host moves first and its pieces are Mine in its own view, so the host's board is already
    // the first player's view.
    game.SetupGame(Role::Host);
    return {game.Map, true};
}

std::string PositionText(const GamePosition &position)
{
    std::string text;
    // Rows run from y = 7 down to 0, the order in which readPosition() takes them. The space
    // before the side to move is dropped again on reading.
    for (int y = BoardSize - 1; y >= 0; --y) {
        for (int x = 0; x < BoardSize; ++x) {
            switch (
                position.Map[static_cast<std::size_t>(x + 1)][static_cast<std::size_t>(y + 1)]) {
            case Mine:
                text += 'X';
                break;
            case Theirs:
                text += 'O';
                break;
            default:
                text += '-';
                break;
            }
        }
    }
    text += position.firstToMove ? " X" : " O";
    return text;
}

bool PlayOn(GamePosition &position, Square square)
{
    Game game = moverView(position);
    if (!game.TryMove(square.x, square.y))
        return false;
    // firstToMove must still name the side that just moved: it decides whether the board has to be
    // swapped back. Only then does the turn change, and the pass is judged for the new side.
    position.Map = position.firstToMove ? game.Map : swapped(game.Map);
    position.firstToMove = !position.firstToMove;
    passIfStuck(position);
    return true;
}

std::variant<ReadGame, Refusal> ReadGameText(std::string_view text)
{
    std::string packed;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            packed += c;
    }
    // A transcript starts with a column's letter; a position with a cell
    // that is no column's.
    const bool position = !packed.empty()
                          && std::string_view("XxOo*Ww-._").find(packed.front())
                                 != std::string_view::npos;
    // B is missing from the characters tested above because b is also a column: a text that starts
    // with it is read as moves, although cellCode() accepts it as a piece further on.
    if (position)
        return readPosition(packed);
    // An empty text also comes here and gives the start position with no moves.
    return readTranscript(packed);
}

} // namespace zentavo
