/*
 * Checks the text of the messages that carry a board between two players, in both directions. The
 * encoder exchanges the sides while writing, so '1' is a piece of the reader and '2' one of the
 * sender, and the decoder stores the digits as they are. Cell (x, y) is character 8 * x + y of the
 * first 64, and a trailer after them names a move or a skip. Decoding has to take a message
 * completely or leave the Game as it was, and malformed text is reported by ConversionError.
 */
#include "boardtext.h"

#include "core/wire.h"

#include <QtTest>

#include <string>

using namespace zentavo;
using namespace zentavo::test;

namespace {

std::string field(char fill = '0')
{
    return std::string(BoardFieldLength, fill);
}

// The host's start position in its own view.
Game hostStart()
{
    Game game;
    game.SetupGame(Role::Host);
    return game;
}

} // namespace

class TestWire : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hostOpeningMoveAsTheGuestReadsIt();
    void skipOfHostStart();
    void encodeThenDecodeMirrors_data();
    void encodeThenDecodeMirrors();
    void decodeStoresDigitsAsTheyCome();
    void newGameRecognition_data();
    void newGameRecognition();
    void trailer_data();
    void trailer();
    void malformedChangesNothing_data();
    void malformedChangesNothing();
};

// The host's opening move on (4, 2), which turns the guest's piece on (4, 3):
// the message the host sends, byte for byte, and the board the guest makes
// of it.
void TestWire::hostOpeningMoveAsTheGuestReadsIt()
{
    Game host = hostStart();
    QVERIFY(host.TryMove(4, 2));
    // Called after TryMove(), so the board in the text already contains the move that the trailer
    // names.
    const std::string text = MoveMessage(host, 4, 2);

    // The third column holds '2' in row 3 and '1' in row 4, the fourth '2' in rows 2 to 4,
    // counting from 0. These are four host pieces and one guest piece, matching the counts below.
    const std::string expected = std::string(24, '0') + "00021000" + "00222000"
                                 + std::string(24, '0') + "42";
    QCOMPARE(text, expected);
    QCOMPARE(host.YourBlocks, 4);
    QCOMPARE(host.EnemyBlocks, 1);

    Game guest;
    guest.SetupGame(Role::Guest);
    // The guest has not played the move itself: the decoded board replaces its start position, and
    // its counts follow from that board.
    DecodeBoard(guest, text);
    QCOMPARE(picture(guest), picture(Rows{"........", "........", "....O...", "...OO...",
                                          "...XO...", "........", "........", "........"}));
    QCOMPARE(guest.YourBlocks, 1);
    QCOMPARE(guest.EnemyBlocks, 4);
    QCOMPARE(ReadTrailer(text), Trailer(MoveTrailer{4, 2}));
}

void TestWire::skipOfHostStart()
{
    Game host = hostStart();
    host.YourBlocks = 0; // the encoder recounts in its own pass
    const std::string text = SkipMessage(host);

    QCOMPARE(text.size(), BoardMessageLength);
    std::string expected = field() + "SS";
    // Positions are counted from 1 here, 8 * x + y + 1: 28 is (3, 3) and 37 is (4, 4), the host's
    // own pieces, sent as '2'. 29 is (3, 4) and 36 is (4, 3), the guest's.
    expected[28 - 1] = '2';
    expected[37 - 1] = '2';
    expected[29 - 1] = '1';
    expected[36 - 1] = '1';
    QCOMPARE(text, expected);
    QCOMPARE(host.YourBlocks, 2);
    QCOMPARE(host.EnemyBlocks, 2);
    QCOMPARE(ReadTrailer(text), Trailer(SkipTrailer{}));
}

void TestWire::encodeThenDecodeMirrors_data()
{
    QTest::addColumn<Rows>("sender");
    QTest::newRow("empty board") << Rows{};
    QTest::newRow("mid-game") << Rows{"..XOO...", ".XXXO...", "OOXXXO..", "..OXX...",
                                      "...XO...", "....O...", "",         "X......O"};
    // No cell is empty, so a cell that was left out or misplaced cannot pass for an empty one.
    QTest::newRow("full board") << Rows(8, "XOXOXOXO");
    QTest::newRow("foreign codes travel as themselves") << Rows{"3X9O"};
}

void TestWire::encodeThenDecodeMirrors()
{
    QFETCH(Rows, sender);

    Game mine = gameFromRows(sender);
    const std::string text = EncodeBoard(mine) + "SS";

    // Old pieces in the top row would survive a decoder that wrote the pieces but skipped the
    // empty cells.
    Game peer = gameFromRows({"XXXXXXXX"}); // whatever the peer held before
    DecodeBoard(peer, text);
    QCOMPARE(peer.YourBlocks, mine.EnemyBlocks);
    QCOMPARE(peer.EnemyBlocks, mine.YourBlocks);
    for (int x = 0; x < BoardSize; ++x) {
        for (int y = 0; y < BoardSize; ++y) {
            const auto code = mine.cell(x, y);
            // The exchange concerns the two sides alone; empty cells and foreign codes such as 3
            // and 9 arrive unchanged.
            const auto mirrored = code == Mine ? Theirs : code == Theirs ? Mine : code;
            QCOMPARE(peer.cell(x, y), mirrored);
        }
    }
    QVERIFY(borderIsClear(peer));

    // And back: the peer's encoding is our board again.
    Game back;
    // DecodeBoard() takes a whole message, so the bare board gets a trailer. Exchanging the sides
    // twice gives the first map back.
    DecodeBoard(back, EncodeBoard(peer) + "SS");
    QCOMPARE(back.Map, mine.Map);
}

void TestWire::decodeStoresDigitsAsTheyCome()
{
    std::string text = field() + "77"; // a trailer off the board is read, not checked
    text[0] = '1';
    text[1] = '2';
    text[2] = '9';
    // 63 = 8 * 7 + 7, the last cell. The three characters set above are rows 0 to 2 of column 0.
    text[63] = '3';
    Game game;
    DecodeBoard(game, text);
    QCOMPARE(game.cell(0, 0), Mine);
    QCOMPARE(game.cell(0, 1), Theirs);
    QCOMPARE(game.cell(0, 2), std::uint8_t{9});
    QCOMPARE(game.cell(7, 7), std::uint8_t{3});
    QCOMPARE(game.YourBlocks, 1);
    QCOMPARE(game.EnemyBlocks, 1);
    QCOMPARE(ReadTrailer(text), Trailer(MoveTrailer{7, 7}));
    // 8 and 9 lie outside the board and still come back as a move, so whoever uses the trailer
    // must check its range.
    QCOMPARE(ReadTrailer(field() + "89"), Trailer(MoveTrailer{8, 9}));
}

void TestWire::newGameRecognition_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isNew");
    QTest::newRow("New") << QByteArray("New") << true;
    QTest::newRow("new") << QByteArray("new") << false;
    QTest::newRow("NEW") << QByteArray("NEW") << false;
    QTest::newRow("trailing space") << QByteArray("New ") << false;
    // The whole text has to be New. Splitting it from a message that follows is the framer's work,
    // done before this test is asked.
    QTest::newRow("followed by a board") << QByteArray("New" + QByteArray(66, '0')) << false;
    QTest::newRow("prefix") << QByteArray("Ne") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestWire::newGameRecognition()
{
    QFETCH(QByteArray, text);
    QTEST(IsNewGameMessage(std::string_view(text.constData(), std::size_t(text.size()))), "isNew");
}

void TestWire::trailer_data()
{
    QTest::addColumn<QByteArray>("trailer");
    QTest::addColumn<bool>("skip");
    QTest::newRow("SS") << QByteArray("SS") << true;
    QTest::newRow("S then anything") << QByteArray("S?") << true;
    // The first S settles it, so a skip is accepted one character short, while a move needs both
    // digits.
    QTest::newRow("S then nothing (65 chars)") << QByteArray("S") << true;
    QTest::newRow("move 0,7") << QByteArray("07") << false;
}

void TestWire::trailer()
{
    QFETCH(QByteArray, trailer);
    QFETCH(bool, skip);
    const std::string text = field() + trailer.toStdString();
    const Trailer read = ReadTrailer(text);
    // Just the kind of trailer is compared here; the numbers of a move are checked in other tests.
    QCOMPARE(std::holds_alternative<SkipTrailer>(read), skip);
    Game game;
    DecodeBoard(game, text); // well-formed, so no throw
}

void TestWire::malformedChangesNothing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");

    const QByteArray board(64, '1');
    QTest::newRow("New followed by a board") << QByteArray("New" + QByteArray(66, '0'))
                                             << QStringLiteral("'N' is not a valid integer value");
    QTest::newRow("letter in the last column")
        << QByteArray(QByteArray(60, '0') + "x000" + "00")
        << QStringLiteral("'x' is not a valid integer value");
    QTest::newRow("first bad character wins") << QByteArray(
        QByteArray(10, '0') + "-" + QByteArray(20, '0') + "+" + QByteArray(32, '0') + "00")
                                              << QStringLiteral("'-' is not a valid integer value");
    QTest::newRow("space") << QByteArray(QByteArray(5, '0') + " " + QByteArray(58, '0') + "00")
                           << QStringLiteral("' ' is not a valid integer value");
    // The 64 digits before it are valid, so the fault shows up after the board has been read. The
    // trailer must therefore be checked before anything is stored, or the game would be left full
    // of pieces.
    QTest::newRow("lowercase s is no skip")
        << QByteArray(board + "sS") << QStringLiteral("'s' is not a valid integer value");
    // S means a skip in the first place of the trailer alone; after the '4' a digit is expected.
    QTest::newRow("bad row") << QByteArray(board + "4S")
                             << QStringLiteral("'S' is not a valid integer value");
    QTest::newRow("bad column") << QByteArray(board + "x1")
                                << QStringLiteral("'x' is not a valid integer value");
    QTest::newRow("NUL byte is named by empty quotes")
        << QByteArray(QByteArray(3, '0') + QByteArray(1, '\0') + QByteArray(60, '0') + "00")
        << QStringLiteral("'' is not a valid integer value");
    // After 40 good digits the text ends, and the missing character is reported like the NUL byte,
    // with empty quotes.
    QTest::newRow("too short") << QByteArray(board.left(40))
                               << QStringLiteral("'' is not a valid integer value");
    // Both parts are bad. The error names '#', so the board is judged before the trailer.
    QTest::newRow("board before trailer") << QByteArray(QByteArray(63, '0') + "#" + "xx")
                                          << QStringLiteral("'#' is not a valid integer value");
}

void TestWire::malformedChangesNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);

    Game game = gameFromRows({"XO", "OX", "..X"});
    // The board holds three X and two O, so 17 and 4 would not survive a recount.
    game.YourBlocks = 17;
    game.EnemyBlocks = 4;
    const Game before = game;

    // The length is given explicitly, because the row with a NUL byte would otherwise end at its
    // third character.
    const std::string_view view(text.constData(), std::size_t(text.size()));
    try {
        DecodeBoard(game, view);
        QFAIL("DecodeBoard accepted a malformed text");
    } catch (const ConversionError &e) {
        QCOMPARE(QString::fromLatin1(e.what()), error);
    }
    QCOMPARE(game.Map, before.Map);
    QCOMPARE(game.YourBlocks, 17);
    QCOMPARE(game.EnemyBlocks, 4);
    // ReadTrailer() has to refuse the same texts, including those whose trailer is a valid "00"
    // and whose fault lies in the board. It therefore checks the whole message and not just its
    // end.
    QVERIFY_THROWS_EXCEPTION(ConversionError, (void)ReadTrailer(view));
}

QTEST_APPLESS_MAIN(TestWire)
#include "tst_wire.moc"
