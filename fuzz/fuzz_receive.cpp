// Fuzz target for the receiving side of the game core. Whatever the peer
// sends goes through MessageFramer, then IsNewGameMessage, DecodeBoard and
// ReadTrailer, the way the socket read handlers drive them; the local player
// then answers on the board that arrived (TryMove, MoveMessage or
// SkipMessage). Every step is checked against what the core promises, and a
// broken promise aborts so that libFuzzer keeps the input.
//
// Input: byte 0 picks the receiving copy (low bit 0: host, 1: guest), byte 1
// is a delimiter, and the rest is the byte stream from the peer, cut into
// read events at each delimiter. "G|<66 bytes>|New" is a guest that receives
// a board message in one read and "New" in the next. Each read also goes,
// unframed and whole, to a second receiver, so that the decoder meets texts
// of every length too.
//
// Built and run by scripts/fuzz.sh.

#include "core/framer.h"
#include "core/game.h"
#include "core/wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace zentavo {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A heap copy exactly as long as the text: ASan then sees a read even one
// byte past its end, which a std::string would answer with its terminator.
class ExactCopy {
public:
    explicit ExactCopy(std::string_view text)
        : m_bytes(std::make_unique<char[]>(text.size()))
        , m_size(text.size())
    {
        std::copy(text.begin(), text.end(), m_bytes.get());
    }

    [[nodiscard]] std::string_view view() const { return {m_bytes.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size;
};

// ---- What the decoder must make of a text, found independently of it ----

// The byte a decoder must refuse: the first position it reads that holds no
// digit, NUL for a position past the end. It reads the board field, then the
// column, then the row unless the column is 'S'.
std::optional<char> firstRefused(std::string_view text)
{
    for (std::size_t i = 0; i < BoardMessageLength; ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        if (i == BoardFieldLength && c == 'S')
            return std::nullopt;
        if (!isDigit(c))
            return c;
    }
    return std::nullopt;
}

char fieldByte(std::string_view text, int x, int y)
{
    return text[static_cast<std::size_t>(BoardSize * x + y)];
}

// The receiver's code for a cell the sender holds as `code`.
std::uint8_t mirrored(std::uint8_t code)
{
    if (code == Mine)
        return Theirs;
    if (code == Theirs)
        return Mine;
    return code;
}

// ---- Checks on the game state ----

bool sameState(const Game &a, const Game &b)
{
    return a.Map == b.Map && a.YourBlocks == b.YourBlocks && a.EnemyBlocks == b.EnemyBlocks
           && a.YourTurn == b.YourTurn && a.GameStarted == b.GameStarted;
}

// What holds after every step: a clear border and a code 0..9 on every
// playable cell (the codes a digit can carry).
void checkBoard(const Game &game)
{
    constexpr std::size_t Last = BoardSize + 1;
    for (std::size_t i = 0; i <= Last; ++i) {
        for (std::size_t j = 0; j <= Last; ++j) {
            const bool border = i == 0 || j == 0 || i == Last || j == Last;
            FUZZ_CHECK(game.Map[i][j] <= (border ? 0 : 9));
        }
    }
}

// The counts agree with the board.
void checkCounts(const Game &game)
{
    Game recount = game;
    recount.CountBlocks();
    FUZZ_CHECK(game.YourBlocks == recount.YourBlocks && game.EnemyBlocks == recount.EnemyBlocks);
    FUZZ_CHECK(game.YourBlocks >= 0 && game.EnemyBlocks >= 0);
    FUZZ_CHECK(game.YourBlocks + game.EnemyBlocks <= BoardSize * BoardSize);
}

// A refused text: the error names the expected byte, in the expected words,
// whole; a NUL byte, which would cut what() short, is named by empty quotes.
void checkRefusal(const ConversionError &error, std::optional<char> expected)
{
    FUZZ_CHECK(expected.has_value() && error.character() == *expected);
    std::string text = "'";
    if (*expected != '\0')
        text += *expected;
    text += "' is not a valid integer value";
    FUZZ_CHECK(std::string_view(error.what()) == text);
}

// A decoded board is the text's board field, digit by digit.
void checkDecoded(const Game &game, std::string_view text)
{
    checkBoard(game);
    checkCounts(game);
    std::int32_t ones = 0;
    std::int32_t twos = 0;
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            const char c = fieldByte(text, x, y);
            FUZZ_CHECK(game.cell(x, y) == c - '0');
            ones += c == '1';
            twos += c == '2';
        }
    }
    FUZZ_CHECK(game.YourBlocks == ones && game.EnemyBlocks == twos);
}

// Whether the move rule accepts a move anywhere for the local player, or
// (with the codes 1 and 2 changed over) for the opponent.
bool anyMove(const Game &game, bool opponent)
{
    Game view = game;
    if (opponent) {
        for (auto &column : view.Map) {
            for (auto &code : column)
                code = code == Mine ? Theirs : code == Theirs ? Mine : code;
        }
    }
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            Game scratch = view;
            if (scratch.TryMove(x, y))
                return true;
        }
    }
    return false;
}

// The end test the read handler runs last, and the outcome it would show.
void checkEndTest(const Game &game)
{
    const std::int32_t yours = game.YourBlocks;
    const std::int32_t enemy = game.EnemyBlocks;
    const bool over = yours + enemy == BoardSize * BoardSize || yours == 0 || enemy == 0
                      || (!anyMove(game, false) && !anyMove(game, true));
    FUZZ_CHECK(game.GameOver() == over);
    const Outcome outcome = yours > enemy   ? Outcome::Win
                            : yours < enemy ? Outcome::Loss
                                            : Outcome::Draw;
    FUZZ_CHECK(game.GameResult() == outcome);
}

void checkTrailer(const Trailer &trailer, std::string_view text)
{
    if (text[BoardFieldLength] == 'S') {
        FUZZ_CHECK(std::holds_alternative<SkipTrailer>(trailer));
        return;
    }
    const MoveTrailer expected{text[BoardFieldLength] - '0', text[BoardFieldLength + 1] - '0'};
    FUZZ_CHECK(trailer == Trailer(expected));
}

// ---- One copy's receiving side ----

class Receiver {
public:
    explicit Receiver(Role role) : m_role(role) { m_game.SetupGame(role); }

    // One message, as the read handler treats it.
    void receive(std::string_view message);

private:
    void answer(const Trailer &trailer, std::string_view text);
    bool tryMove(int x, int y);
    void checkReply(const std::string &reply, std::optional<MoveTrailer> move);

    Role m_role;
    Game m_game;
};

void Receiver::receive(std::string_view message)
{
    const ExactCopy copy(message);
    const std::string_view text = copy.view();

    const bool newGame = IsNewGameMessage(text);
    FUZZ_CHECK(newGame == (text == NewGameText));
    if (newGame) {
        m_game.SetupGame(m_role);
        checkBoard(m_game);
        checkCounts(m_game);
        FUZZ_CHECK(m_game.YourBlocks == 2 && m_game.EnemyBlocks == 2 && m_game.GameStarted);
        return;
    }

    const std::optional<char> refused = firstRefused(text);
    const Game before = m_game;
    bool decoded = false;
    try {
        DecodeBoard(m_game, text);
        decoded = true;
    } catch (const ConversionError &error) {
        checkRefusal(error, refused);
        FUZZ_CHECK(sameState(m_game, before));
    }
    FUZZ_CHECK(decoded == !refused.has_value());

    std::optional<Trailer> trailer;
    try {
        trailer = ReadTrailer(text);
    } catch (const ConversionError &error) {
        checkRefusal(error, refused);
    }
    FUZZ_CHECK(trailer.has_value() == decoded);
    if (!decoded)
        return;

    checkDecoded(m_game, text);
    checkTrailer(*trailer, text);
    checkEndTest(m_game);
    answer(*trailer, text);
}

// The local player's turn on the board that arrived, then the message that
// goes back. The cell tried is the one the peer named (its digits may lie off
// the board); after a skip it is drawn from the byte the skip leaves unread,
// anywhere from one cell beyond the board on each side.
void Receiver::answer(const Trailer &trailer, std::string_view text)
{
    MoveTrailer cell{};
    if (const auto *move = std::get_if<MoveTrailer>(&trailer)) {
        cell = *move;
    } else {
        const std::size_t row = BoardFieldLength + 1;
        const int free = row < text.size() ? static_cast<unsigned char>(text[row]) : 0;
        cell = MoveTrailer{free % 10 - 1, free / 10 % 10 - 1};
    }
    const bool made = tryMove(cell.x, cell.y);
    const std::string reply = made ? MoveMessage(m_game, cell.x, cell.y) : SkipMessage(m_game);
    checkReply(reply, made ? std::optional(cell) : std::nullopt);
}

// TryMove, checked: a refusal changes nothing; a move puts a piece on an
// empty cell and turns only pieces that were no one's or the opponent's,
// each on one of the eight rays from it; neither counts nor flags change.
bool Receiver::tryMove(int x, int y)
{
    const Game before = m_game;
    if (!m_game.TryMove(x, y)) {
        FUZZ_CHECK(sameState(m_game, before));
        return false;
    }
    checkBoard(m_game);
    FUZZ_CHECK(Game::onBoard(x, y) && before.cell(x, y) == Empty && m_game.cell(x, y) == Mine);
    FUZZ_CHECK(m_game.YourBlocks == before.YourBlocks && m_game.EnemyBlocks == before.EnemyBlocks);
    FUZZ_CHECK(m_game.YourTurn == before.YourTurn && m_game.GameStarted == before.GameStarted);
    int turned = 0;
    for (int cx = 0; cx < BoardSize; ++cx) {
        for (int cy = 0; cy < BoardSize; ++cy) {
            if ((cx == x && cy == y) || m_game.cell(cx, cy) == before.cell(cx, cy))
                continue;
            const int dx = cx - x;
            const int dy = cy - y;
            FUZZ_CHECK(dx == 0 || dy == 0 || dx == dy || dx == -dy);
            FUZZ_CHECK(before.cell(cx, cy) != Empty && before.cell(cx, cy) != Mine);
            FUZZ_CHECK(m_game.cell(cx, cy) == Mine);
            ++turned;
        }
    }
    FUZZ_CHECK(turned > 0);
    return true;
}

// The reply is a whole message that the peer reads back as the mirror of
// this board, with the counts exchanged and the same move or skip.
void Receiver::checkReply(const std::string &reply, std::optional<MoveTrailer> move)
{
    FUZZ_CHECK(reply.size() == BoardMessageLength);
    checkCounts(m_game);

    MessageFramer framer;
    FUZZ_CHECK(framer.Feed(reply) == BoardMessageLength);
    FUZZ_CHECK(framer.Take() == reply);

    const ExactCopy copy(reply);
    Game peer;
    DecodeBoard(peer, copy.view());
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y)
            FUZZ_CHECK(peer.cell(x, y) == mirrored(m_game.cell(x, y)));
    }
    FUZZ_CHECK(peer.YourBlocks == m_game.EnemyBlocks && peer.EnemyBlocks == m_game.YourBlocks);
    const Trailer expected = move ? Trailer(*move) : Trailer(SkipTrailer{});
    FUZZ_CHECK(ReadTrailer(copy.view()) == expected);
}

// ---- The framed path ----

// Reads as the socket's read handler takes them: each offered to the framer
// until all of it is taken, each message handed on as soon as it is ready.
class FramedReceiver {
public:
    explicit FramedReceiver(Role role) : m_receiver(role) {}

    void read(std::string_view delivery);

    // The connection ends: whatever was held is forgotten.
    void close();

private:
    void checkHandedOn(const std::string &message, bool readDropped) const;

    MessageFramer m_framer;
    Receiver m_receiver;
    std::string m_taken; // what the framer took since it last handed a message on
};

void FramedReceiver::read(std::string_view delivery)
{
    const ExactCopy copy(delivery);
    std::string_view rest = copy.view();
    do {
        const std::size_t taken = m_framer.Feed(rest);
        FUZZ_CHECK(taken <= rest.size());
        FUZZ_CHECK(taken > 0 || rest.empty()); // else the handler would spin
        m_taken.append(rest.substr(0, taken));
        rest.remove_prefix(taken);
        FUZZ_CHECK(m_framer.pending() <= MessageFramer::Capacity);
        if (!m_framer.HasMessage()) {
            FUZZ_CHECK(m_framer.pending() == m_taken.size());
            continue;
        }
        FUZZ_CHECK(m_framer.Feed(rest) == 0); // nothing more while a message waits

        const std::optional<std::string> message = m_framer.Take();
        FUZZ_CHECK(message.has_value());
        FUZZ_CHECK(!m_framer.HasMessage() && m_framer.pending() == 0 && !m_framer.Take());
        checkHandedOn(*message, rest.empty());
        m_taken.clear();
        m_receiver.receive(*message);
    } while (!rest.empty());
}

void FramedReceiver::close()
{
    m_framer.Reset();
    m_taken.clear();
    FUZZ_CHECK(!m_framer.HasMessage() && m_framer.pending() == 0 && !m_framer.Take());
}

// A message handed on is "New", a 66-byte text that starts with a digit, or
// a malformed text: a start of "New" and the byte that broke it, which drops
// the rest of its read. Nothing else of what was taken is lost.
void FramedReceiver::checkHandedOn(const std::string &message, bool readDropped) const
{
    FUZZ_CHECK(!message.empty() && message.size() <= MessageFramer::Capacity);
    FUZZ_CHECK(std::string_view(m_taken).starts_with(message));
    if (message == NewGameText || isDigit(message.front())) {
        FUZZ_CHECK(message == NewGameText || message.size() == BoardMessageLength);
        FUZZ_CHECK(m_taken == message);
        return;
    }
    const std::string_view text = message;
    FUZZ_CHECK(text.size() <= NewGameText.size() && !NewGameText.starts_with(text));
    FUZZ_CHECK(NewGameText.starts_with(text.substr(0, text.size() - 1)));
    FUZZ_CHECK(readDropped);
}

} // namespace
} // namespace zentavo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace zentavo;
    if (size < 2)
        return 0;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const Role role = (input[0] & 1) != 0 ? Role::Guest : Role::Host;
    const char delimiter = input[1];

    FramedReceiver framed(role);
    Receiver unframed(role);
    std::string_view stream = input.substr(2);
    for (;;) {
        const std::size_t cut = stream.find(delimiter);
        const std::string_view delivery = stream.substr(0, cut);
        framed.read(delivery);
        unframed.receive(delivery);
        if (cut == std::string_view::npos)
            break;
        stream.remove_prefix(cut + 1);
    }
    framed.close();
    return 0;
}
