// What a player alone reaches for, through the window and its keys: the end
// of a game where neither side can move, in a game between two copies and
// against the computer in this process; a turn with no move told and passed
// with P; a refused move told; the legal moves and a hint shown; undo and
// redo against the real computer; the game's transcript copied and pasted;
// the choice of a game against the computer by the keyboard.

#include "duel.h"

#include "../core/boardtext.h"
#include "computer/computerguest.h"
#include "computer/computerhost.h"
#include "computer/computerplayer.h"
#include "computer/offers.h"
#include "core/transcript.h"
#include "platform/announcer.h"

#include <QClipboard>
#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace zentavo;
using namespace zentavo::test;

namespace {

// The computer pauses 0.8 s before each answer; a loaded machine adds to it.
constexpr int AnswerLimitMs = 10'000;

bool activate(TForm1 &w)
{
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// Everything one window's announcer says from now on.
class Heard {
public:
    explicit Heard(TForm1 &w)
    {
        QObject::connect(w.announcer(), &Announcer::spoken,
                         [this](const QString &utterance) { said << utterance; });
    }
    // Waits until something said contains `text`.
    bool waitFor(const QString &text)
    {
        return QTest::qWaitFor([&] {
            return std::any_of(said.cbegin(), said.cend(),
                               [&](const QString &s) { return s.contains(text); });
        });
    }
    QStringList said;
};

// Puts a position on both copies of a duel, each from its own side: the host
// ('X') to move.
void setUp(Duel &d, const Rows &hostSide)
{
    d.host.game.Map = gameFromRows(hostSide).Map;
    Rows guestSide;
    for (QByteArray row : hostSide)
        guestSide << row.replace('X', '#').replace('O', 'X').replace('#', 'O');
    d.guest.game.Map = gameFromRows(guestSide).Map;
    for (TForm1 *w : {&d.host, &d.guest}) {
        w->game.CountBlocks();
        w->RepaintMap();
        w->ShowCounts(w->game.YourBlocks, w->game.EnemyBlocks);
    }
    d.host.game.YourTurn = true;
    d.guest.game.YourTurn = false;
    d.host.SetTurnIndicator(TurnState::Yours);
    d.guest.SetTurnIndicator(TurnState::Enemy);
}

// The host plays c1 and leaves the guest's single piece on a1 alone: no one
// can move, with empty cells left.
const Rows NeitherCanMove{"XO.", "", "", "", "", "", "", "O"};
// The host plays c1; the guest's a8 and b8 are left with no move, the host
// still has one (c8).
const Rows OnlyTheHostCanMove{"XO.", "", "", "", "", "", "", "XO"};

void clearChoices()
{
    QSettings(QStringLiteral("zentavo"), QStringLiteral("zentavo")).clear();
}

// A game against the computer, started as the Join box or Ctrl+N would.
bool playComputer(TForm1 &window, ComputerChoice choice)
{
    window.playComputer(choice);
    return QTest::qWaitFor([&] { return window.game.GameStarted && window.game.YourTurn; },
                           AnswerLimitMs);
}

// Plays the first legal move and waits for the computer's answer.
bool moveAndWait(TForm1 &window)
{
    const auto cell = legalMove(window.game);
    if (!cell)
        return false;
    pressCell(window, *cell);
    return QTest::qWaitFor([&] { return window.game.YourTurn || !window.game.GameStarted; },
                           AnswerLimitMs);
}

ComputerPlayer *computerOf(TForm1 &window)
{
    if (auto *guest = window.findChild<ComputerGuest *>())
        return &guest->player();
    if (auto *host = window.findChild<ComputerHost *>())
        return &host->player();
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(zentavo::test::Rows)

class TestAlone : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void endWhereNeitherCanMove();
    void endAgainstTheComputer_data();
    void endAgainstTheComputer();
    void noMoveToldAndPassedWithP();
    void refusedMoveTold();
    void legalMovesAndHint();
    void undoAndRedoAgainstTheComputer();
    void noUndoBetweenTwoCopies();
    void transcriptRoundTrip();
    void pasteWithNoGameStartsOne();
    void damagedPaste_data();
    void damagedPaste();
    void levelChosenByKeyboard();
    void soundSwitchAndKeysListed();

private:
    QTemporaryDir m_config;
};

void TestAlone::initTestCase()
{
    // The player's own choices stay untouched, and no other test's reach
    // these: a settings folder of this run's own.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestAlone::init()
{
    clearChoices();
}

// Both copies end the game from their own boards, with nothing more on the
// wire: the host after its move, the guest on receiving it.
void TestAlone::endWhereNeitherCanMove()
{
    Duel d;
    QVERIFY(d.connect());
    d.boxes.take(); // the Join box
    setUp(d, NeitherCanMove);
    d.sound.take();
    pressCell(d.host, {2, 0});
    QVERIFY(!d.host.game.GameStarted);
    QVERIFY(QTest::qWaitFor([&] { return !d.guest.game.GameStarted; }));
    for (TForm1 *w : {&d.host, &d.guest}) {
        QCOMPARE(caption(w->Panel3), QStringLiteral("Game Stoped"));
        QCOMPARE(caption(w->Panel5), QStringLiteral("Turn"));
    }
    QVERIFY(d.host.Image2->accessibleDescription().contains(QStringLiteral("You Win!")));
    QVERIFY(d.guest.Image2->accessibleDescription().contains(QStringLiteral("You Lost!")));
    const QStringList cues = d.sound.take();
    QVERIFY2(cues.contains(QStringLiteral("IFeelGood.wav async")), qPrintable(cues.join(',')));
    QVERIFY2(cues.contains(QStringLiteral("holyshit.wav async")), qPrintable(cues.join(',')));
    QVERIFY(d.boxes.shown.isEmpty());
}

void TestAlone::endAgainstTheComputer_data()
{
    QTest::addColumn<Rows>("position");
    QTest::addColumn<bool>("over");
    QTest::newRow("neither can move") << NeitherCanMove << true;
    QTest::newRow("only the player can move: the computer passes") << OnlyTheHostCanMove << false;
}

// The computer ends the game on its own board too, or passes and the game
// goes on.
void TestAlone::endAgainstTheComputer()
{
    QFETCH(Rows, position);
    QFETCH(bool, over);

    RecordingSound sound;
    BoxScript boxes;
    TForm1 window(Duel::options());
    window.show();
    QVERIFY(playComputer(window, {1, true}));
    ComputerPlayer *computer = computerOf(window);
    QVERIFY(computer);
    QSignalSpy ended(computer, &ComputerPlayer::gameOver);

    window.game.Map = gameFromRows(position).Map;
    window.game.CountBlocks();
    window.RepaintMap();
    pressCell(window, {2, 0});
    if (over) {
        QVERIFY(!window.game.GameStarted);
        QVERIFY(window.Image2->accessibleDescription().contains(QStringLiteral("You Win!")));
        QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, AnswerLimitMs));
        QCOMPARE(ended.at(0).at(0).value<Outcome>(), Outcome::Loss);
        QVERIFY(boxes.shown.isEmpty());
    } else {
        QVERIFY(QTest::qWaitFor([&] { return window.game.YourTurn; }, AnswerLimitMs));
        QCOMPARE(boxes.take(), QStringList{QStringLiteral("Enemy Skiped This Turn!")});
        QVERIFY(window.game.GameStarted);
        QVERIFY(window.game.CanMove(2, 7));
        QCOMPARE(ended.count(), 0);
    }
}

// The guest is left with no move: the status bar and the screen reader say
// so, and P on the board passes.
void TestAlone::noMoveToldAndPassedWithP()
{
    Duel d;
    QVERIFY(d.connect());
    d.boxes.take(); // the Join box
    Heard guestHeard(d.guest);
    Heard hostHeard(d.host);
    setUp(d, OnlyTheHostCanMove);
    pressCell(d.host, {2, 0});
    QVERIFY(Duel::waitForTurn(d.guest));
    QVERIFY(d.guest.game.GameStarted);
    QVERIFY2(status(d.guest).endsWith(QStringLiteral("You have no move: P or Skip Turn passes.")),
             qPrintable(status(d.guest)));
    QVERIFY(guestHeard.waitFor(QStringLiteral("Your turn. You have no move: P passes.")));
    QVERIFY(!status(d.host).contains(QStringLiteral("no move")));

    QVERIFY(activate(d.guest));
    d.guest.Image2->takeFocus(true);
    QTest::keyClick(d.guest.Image2, Qt::Key_P);
    QVERIFY(!d.guest.game.YourTurn);
    QCOMPARE(status(d.guest), d.guest.StatusText()); // the notice gone with the turn
    QVERIFY(guestHeard.waitFor(QStringLiteral("You passed. Enemy's turn.")));
    QVERIFY(Duel::waitForTurn(d.host));
    QCOMPARE(d.boxes.take(), QStringList{QStringLiteral("Enemy Skiped This Turn!")});
}

// A move refused on the board is heard, and Error.wav plays as ever.
void TestAlone::refusedMoveTold()
{
    Duel d;
    QVERIFY(d.connect());
    Heard heard(d.host);
    d.sound.take();
    pressCell(d.host, {3, 3}); // the host's own piece
    QCOMPARE(d.sound.take(), QStringList{QStringLiteral("Error.wav async")});
    QVERIFY(heard.waitFor(QStringLiteral("No move there.")));
    pressCell(d.guest, {2, 3}); // not the guest's turn
    QCOMPARE(d.sound.take(), QStringList{QStringLiteral("Error.wav async")});
    QCOMPARE(d.host.game.YourBlocks, 2);
}

// L shows the legal moves on the player's turn alone, and is remembered; ?
// shows a legal move as the hint, in a game between two copies too.
void TestAlone::legalMovesAndHint()
{
    Duel d;
    QVERIFY(d.connect());
    QVERIFY(activate(d.host));
    QTest::keyClick(&d.host, Qt::Key_L);
    QVERIFY(d.host.LegalMovesShown());
    const QList<QPoint> opening{{2, 4}, {3, 5}, {4, 2}, {5, 3}};
    QCOMPARE(d.host.Image2->marks(), opening);
    QVERIFY(d.host.Image2->cellText({2, 4}).endsWith(QStringLiteral("you may move here")));

    Heard heard(d.host);
    QTest::keyClick(&d.host, Qt::Key_Question);
    QVERIFY(QTest::qWaitFor([&] { return d.host.Image2->hint().has_value(); }, AnswerLimitMs));
    QVERIFY(opening.contains(*d.host.Image2->hint()));
    QVERIFY(heard.waitFor(QStringLiteral("Hint: ")));

    pressCell(d.host, {2, 4});
    QVERIFY(d.host.Image2->marks().isEmpty()); // the opponent's turn
    QVERIFY(!d.host.Image2->hint());
    QVERIFY(Duel::waitForTurn(d.guest));
    QVERIFY(d.guest.Image2->marks().isEmpty()); // the guest never asked
    pressCell(d.guest, *legalMove(d.guest.game));
    QVERIFY(Duel::waitForTurn(d.host));
    QVERIFY(!d.host.Image2->marks().isEmpty());

    // Remembered: a window opened later shows them from the start.
    TForm1 later(Duel::options());
    QVERIFY(later.LegalMovesShown());
}

// Back to the player's previous turns, the computer's answers with them,
// down to the start; forward again while nothing new was played; and the
// computer plays on from the board it is sent next.
void TestAlone::undoAndRedoAgainstTheComputer()
{
    RecordingSound sound;
    BoxScript boxes;
    TForm1 window(Duel::options());
    window.show();
    QVERIFY(activate(window));
    QVERIFY(playComputer(window, {1, true}));
    QList<Game::Board> turns{window.game.Map};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(moveAndWait(window));
        QVERIFY(window.game.GameStarted);
        turns << window.game.Map;
    }
    sound.take();
    const auto undo = [&] { QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier); };
    const auto redo = [&] {
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    };
    for (qsizetype back = 2; back >= 0; --back) {
        undo();
        QVERIFY(window.game.Map == turns[back]);
        QVERIFY(window.game.YourTurn);
        QCOMPARE(caption(window.Panel5), QStringLiteral("YourTurn"));
    }
    undo(); // at the start: nothing to take back
    QCOMPARE(sound.take(), QStringList{QStringLiteral("Error.wav async")});
    QVERIFY(window.game.Map == turns[0]);
    for (qsizetype forward = 1; forward <= 3; ++forward) {
        redo();
        QVERIFY(window.game.Map == turns[forward]);
    }
    redo();
    QCOMPARE(sound.take(), QStringList{QStringLiteral("Error.wav async")});

    undo();
    QVERIFY(window.game.Map == turns[2]);
    // Something else played: the computer answers on this board, and there
    // is nothing to play again any more.
    const auto other = legalMove(window.game, true);
    pressCell(window, *other);
    QVERIFY(QTest::qWaitFor([&] { return window.game.YourTurn; }, AnswerLimitMs));
    QVERIFY(mirrored(window.game, computerOf(window)->game()));
    redo();
    QCOMPARE(sound.take().last(), QStringLiteral("Error.wav async"));
    QVERIFY(boxes.shown.isEmpty());
}

// The peer has not agreed to take moves back.
void TestAlone::noUndoBetweenTwoCopies()
{
    Duel d;
    QVERIFY(d.connect());
    pressCell(d.host, *legalMove(d.host.game));
    QVERIFY(Duel::waitForTurn(d.guest));
    pressCell(d.guest, *legalMove(d.guest.game));
    QVERIFY(Duel::waitForTurn(d.host));
    const Game::Board before = d.host.game.Map;
    d.sound.take();
    QVERIFY(activate(d.host));
    QTest::keyClick(&d.host, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(d.sound.take(), QStringList{QStringLiteral("Error.wav async")});
    QVERIFY(d.host.game.Map == before);
}

// What is copied reads back as the game played, and pasted it brings the
// game back where it was.
void TestAlone::transcriptRoundTrip()
{
    RecordingSound sound;
    BoxScript boxes;
    TForm1 window(Duel::options());
    window.show();
    QVERIFY(activate(window));
    QVERIFY(playComputer(window, {2, true}));
    for (int i = 0; i < 5; ++i)
        QVERIFY(moveAndWait(window));
    QVERIFY(window.game.GameStarted);
    const Game::Board reached = window.game.Map;

    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied.size(), 20); // ten moves, no pass
    const auto read = ReadGameText(copied.toStdString());
    QVERIFY(std::holds_alternative<ReadGame>(read));
    QVERIFY(std::get<ReadGame>(read).position.Map == reached); // the player moved first
    QVERIFY(std::get<ReadGame>(read).position.firstToMove);

    window.Button5->click(); // New Game
    QVERIFY(window.game.YourBlocks + window.game.EnemyBlocks == 4);
    QVERIFY(activate(window)); // back from the box
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(window.game.Map == reached);
    QVERIFY(window.game.YourTurn);
    QCOMPARE(caption(window.Panel5), QStringLiteral("YourTurn"));
    // And the computer plays on from it.
    QVERIFY(moveAndWait(window));
    QVERIFY(mirrored(window.game, computerOf(window)->game()));
    QCOMPARE(boxes.take(), QStringList{QStringLiteral("Are You Sure?")}); // New Game's alone
}

// Alone with no game, a paste starts one against the computer from it.
void TestAlone::pasteWithNoGameStartsOne()
{
    RecordingSound sound;
    BoxScript boxes;
    TForm1 window(Duel::options());
    window.show();
    QVERIFY(activate(window));
    QGuiApplication::clipboard()->setText(QStringLiteral("f5d6"));
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&] { return window.game.GameStarted && window.game.YourTurn; },
                            AnswerLimitMs));
    const auto read = std::get<ReadGame>(ReadGameText("f5d6"));
    QVERIFY(window.game.Map == read.position.Map);
    QCOMPARE(status(window), QStringLiteral("Connected to the computer, level 3"));
    QVERIFY(moveAndWait(window)); // and the computer answers on it
    QVERIFY(mirrored(window.game, computerOf(window)->game()));
}

void TestAlone::damagedPaste_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("told");
    QTest::newRow("a move that captures nothing")
        << "f5d6c3a1"
        << "Move 4, a1, is not a legal move for the second player there.";
    QTest::newRow("not a cell") << "f5 d6 x3"
                                << "Move 3, \"x3\", is not a cell: a cell is a letter a to h and a "
                                   "digit 1 to 8, as in f5.";
    QTest::newRow("a position a cell short")
        << QString(63, u'-')
        << "A position has 64 cells and then, if you like, the side to move; "
           "this has 63 characters.";
}

// A damaged text gets a box that names what is wrong, and nothing changes.
void TestAlone::damagedPaste()
{
    QFETCH(QString, pasted);
    RecordingSound sound;
    BoxScript boxes;
    TForm1 window(Duel::options());
    window.show();
    QVERIFY(activate(window));
    QVERIFY(playComputer(window, {1, true}));
    QVERIFY(moveAndWait(window));
    const Game before = window.game;
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
    QTEST(boxes.take().value(0), "told");
    QVERIFY(window.game.Map == before.Map);
    QCOMPARE(window.game.YourTurn, before.YourTurn);
    QVERIFY(window.game.GameStarted);
}

// Ctrl+N opens the choice; the keyboard alone picks level 5 with the
// computer moving first. During a game it asks first.
void TestAlone::levelChosenByKeyboard()
{
    RecordingSound sound;
    BoxScript boxes;
    TForm1 window(Duel::options());
    window.show();
    QVERIFY(activate(window));
    boxes.hook = [](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Input)
            return false;
        QDialog *dialog = box.dialog();
        const auto key = [dialog](Qt::Key k) { QTest::keyClick(dialog->focusWidget(), k); };
        key(Qt::Key_Down); // level 3 to 4
        key(Qt::Key_Down); // to 5
        key(Qt::Key_Tab);
        key(Qt::Key_Down); // the computer first
        key(Qt::Key_Return);
        if (dialog->isVisible())
            box.reject(); // the keys did not get there
        return true;
    };
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&] { return window.game.GameStarted && window.game.YourTurn; },
                            AnswerLimitMs));
    auto *computer = window.findChild<ComputerHost *>();
    QVERIFY(computer);
    QCOMPARE(computer->player().level(), 5);
    QCOMPARE(window.game.YourBlocks, 1); // the computer's opening came first
    QCOMPARE(status(window), QStringLiteral("Connected to the computer, level 5"));
    QCOMPARE(boxes.take(), QStringList{QStringLiteral("Play against the computer")});

    // During a game the choice asks before it ends one; Cancel keeps it.
    boxes.hook = [](OpenBox &box) {
        if (box.kind() != OpenBox::Kind::Input)
            return false;
        box.accept();
        return true;
    };
    boxes.confirm = false;
    // This time from the status bar's context menu, which the side panel's shares.
    QAction *choice = nullptr;
    for (QAction *action : window.StatusBar1->actions()) {
        if (action->text() == QLatin1StringView("Play against the computer..."))
            choice = action;
    }
    QVERIFY(choice);
    QVERIFY(window.Panel1->actions().contains(choice));
    QCOMPARE(window.Panel1->contextMenuPolicy(), Qt::ActionsContextMenu);
    choice->trigger();
    QCOMPARE(boxes.take(), (QStringList{QStringLiteral("Play against the computer"),
                                        QStringLiteral("Are You Sure?")}));
    QCOMPARE(window.findChild<ComputerHost *>(), computer);
    QVERIFY(window.game.GameStarted);

    // OK ends the game under way and starts the one chosen (the last
    // choice again, remembered).
    boxes.confirm = true;
    const QPointer<ComputerHost> old = computer;
    choice->trigger();
    QCOMPARE(boxes.take(), (QStringList{QStringLiteral("Play against the computer"),
                                        QStringLiteral("Are You Sure?")}));
    QVERIFY(QTest::qWaitFor([&] { return old.isNull(); }, AnswerLimitMs));
    QVERIFY(QTest::qWaitFor([&] { return window.game.GameStarted && window.game.YourTurn; },
                            AnswerLimitMs));
    QVERIFY(window.findChild<ComputerHost *>());
    QCOMPARE(window.findChild<ComputerHost *>()->player().level(), 5);
    QCOMPARE(status(window), QStringLiteral("Connected to the computer, level 5"));
}

// M leaves every cue out, and is remembered; F1 lists every key.
void TestAlone::soundSwitchAndKeysListed()
{
    RecordingSound sound;
    BoxScript boxes;
    {
        TForm1 window(Duel::options());
        window.show();
        QVERIFY(activate(window));
        Heard heard(window);
        QTest::keyClick(&window, Qt::Key_M);
        QVERIFY(heard.waitFor(QStringLiteral("Sound off.")));
        window.Button4->click(); // refused: Error.wav, unheard
        QCOMPARE(sound.take(), QStringList());

        QTest::keyClick(&window, Qt::Key_F1);
        const QString keys = boxes.take().value(0);
        for (const char *key :
             {"P: pass", "L: show or hide the legal moves", "?: a hint", "H is column H",
              "Ctrl+Z: undo", "Ctrl+Shift+Z: redo", "Ctrl+N: a game against the computer",
              "Ctrl+Shift+C: copy", "Ctrl+V: play on", "M: sound", "S: the score", "F1"})
            QVERIFY2(keys.contains(QLatin1StringView(key)), key);
    }
    TForm1 later(Duel::options());
    later.show();
    later.Button4->click();
    QCOMPARE(sound.take(), QStringList()); // still off
    QVERIFY(activate(later));
    QTest::keyClick(&later, Qt::Key_M);
    later.Button4->click();
    QCOMPARE(sound.take(), QStringList{QStringLiteral("Error.wav async")});
}

QTEST_MAIN(TestAlone)
#include "tst_alone.moc"
