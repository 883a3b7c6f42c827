// A thousand games between two scripted copies over loopback. The player
// whose turn it is moves at random among the legal cells, skips now and then
// (always when it cannot move) and sometimes asks for a new game; the player
// who waits sometimes presses the board out of turn. After every step both
// copies are held against each other and against what their windows show,
// and the run stops at the first disagreement with the whole picture.
//
// ZENTAVO_SOAK_GAMES sets the number of games (1000), ZENTAVO_SOAK_SEED the
// dice (a fresh seed otherwise, printed either way so that a failure can be
// replayed).

#include "soak.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

using namespace zentavo;
using namespace zentavo::test;
using namespace zentavo::soak;

namespace {

// The chances of each kind of step, tried in this order on one roll a turn.
constexpr double NewGameChance = 0.01;    // the player to move gives the game up
constexpr double StrayPressChance = 0.02; // the waiting player presses the board
constexpr double SkipChance = 0.05;       // the player to move skips a possible move
// After a game's end, the chance that a player presses or skips first.
constexpr double StrayAfterEndChance = 0.2;
// Neither side can move: after this many skips in a row a new game is asked.
constexpr int SkipsBeforeGivingUp = 4;

// Without the variable, or with text that is not a number, `ok` is false and the default holds;
// zero and negative counts fall back to it too, so play() can rely on at least one game.
int gamesToPlay()
{
    bool ok = false;
    const int games = qEnvironmentVariableIntValue("ZENTAVO_SOAK_GAMES", &ok);
    return ok && games > 0 ? games : 1000;
}

// Zero is accepted as a seed, because `ok` and not the value decides. Only an absent or unreadable
// setting draws a fresh one.
quint32 diceSeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("ZENTAVO_SOAK_SEED").toUInt(&ok);
    return ok ? seed : QRandomGenerator::system()->generate();
}

// The sound of a verdict, if it has one.
QStringList verdictCue(Outcome outcome)
{
    // A draw yields an empty list, so move() can append the result without a special case and then
    // expects no cue beyond the clicks.
    switch (outcome) {
    case Outcome::Win:
        return {QStringLiteral("IFeelGood.wav async")};
    case Outcome::Loss:
        return {QStringLiteral("holyshit.wav async")};
    case Outcome::Draw:
        break;
    }
    return {};
}

// The same result seen from the other side of the board. A draw is its own mirror.
Outcome mirror(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Win:
        return Outcome::Loss;
    case Outcome::Loss:
        return Outcome::Win;
    case Outcome::Draw:
        break;
    }
    return Outcome::Draw;
}

// An empty list still shows, as "[]", so a missing sound or box can be seen in the failure text.
QString quoted(const QStringList &list)
{
    return u'[' + list.join(QStringLiteral(", ")) + u']';
}

// Compares field by field from one side, without swapping the counts. It therefore suits one copy
// before and after a step, or a copy against a fresh start position, but not host against guest,
// which is what mirrored() is for.
bool sameGame(const Game &a, const Game &b)
{
    return a.Map == b.Map && a.YourBlocks == b.YourBlocks && a.EnemyBlocks == b.EnemyBlocks
           && a.YourTurn == b.YourTurn && a.GameStarted == b.GameStarted;
}

// After a full run `finished` + `givenUp` equals `games`, and the host's wins, losses and draws
// add up to `finished`. `newGames` depends on how the last game ended: three games all played to a
// verdict need 2 requests, but if the third is given up there are 3, as giving up is itself a
// request.
struct Tally {
    int games = 0;
    int finished = 0;
    int givenUp = 0;
    int blocked = 0; // given up after skips in a row
    int moves = 0;
    int skips = 0;
    int forcedSkips = 0;
    int newGames = 0;
    int refused = 0;
    int hostWins = 0;
    int hostLosses = 0;
    int draws = 0;
};

// One run: the two copies, the dice, the tally, and the check after each step.
class SoakRun {
public:
    SoakRun(quint32 seed, int games)
        : m_seed(seed)
        , m_games(games)
        , m_dice(seed)
        , m_reference(Duel::options())
    {}

    // Plays every game; false at the first disagreement, told by failure().
    bool play();
    [[nodiscard]] const QString &failure() const { return m_failure; }
    [[nodiscard]] const Tally &tally() const { return m_tally; }

private:
    // Tells play() whether the next game is still to be asked for (Verdict) or is already running
    // (NewGame).
    enum class End { Verdict, NewGame };

    // `end` is to be read only when the call returns true; false means that failure() has been
    // filled.
    bool playGame(End &end);
    bool move(TForm1 &mover, TForm1 &other, QPoint cell, bool &over);
    bool skip(TForm1 &mover, TForm1 &other);
    bool newGame(TForm1 &asker, TForm1 &other);
    bool strayPress(TForm1 &w);
    bool straySkip(TForm1 &w);
    bool verdict(TForm1 &mover, TForm1 &other, QPoint cell);

    bool consistent();
    bool expect(const QStringList &cues, const QStringList &boxes);
    bool desync(const QString &what);

    TForm1 &host() { return m_duel.host; }
    TForm1 &guest() { return m_duel.guest; }
    // Tells the copies apart by address, so it must be given one of the duel's own windows and not
    // `m_reference`.
    QString name(const TForm1 &w) const
    {
        return &w == &m_duel.host ? QStringLiteral("host") : QStringLiteral("guest");
    }

    const quint32 m_seed;
    const int m_games;
    QRandomGenerator m_dice;
    Duel m_duel;
    MainWindow m_reference; // paints the picture a finished game should show
    Tally m_tally;
    // Restarts at 0 with each game. A request made after a verdict still counts as a step of the
    // game that has just ended.
    int m_step = 0;
    QString m_action;
    // What expect() took last, kept here because taking empties the recorders and desync() still
    // has to print it.
    QStringList m_cues;
    QStringList m_boxes;
    QString m_failure;
};

bool SoakRun::play()
{
    m_action = QStringLiteral("the guest joins");
    if (!m_duel.connect())
        return desync(QStringLiteral("the copies did not connect"));
    // Both copies play the connection sound, hence the same cue twice. The check also empties the
    // recorders, so the first step of the first game starts with nothing left over.
    if (!expect({QStringLiteral("Connection.wav async"), QStringLiteral("Connection.wav async")},
                {QStringLiteral("Enter Host")})
        || !consistent())
        return false;

    // The count goes up only when another game follows, so a failure names the game being played
    // and a full run leaves exactly `m_games` in the tally, not one more.
    for (m_tally.games = 1;; ++m_tally.games) {
        m_step = 0;
        End end = End::Verdict;
        if (!playGame(end))
            return false;
        if (m_tally.games == m_games)
            return true;
        if (end == End::NewGame)
            continue; // the next game has started already
        // Both copies wait now; either may ask, after a try at playing on.
        TForm1 &asker = m_dice.bounded(2) ? host() : guest();
        TForm1 &other = &asker == &host() ? guest() : host();
        // The second die is rolled only if the first one calls for a stray try. Both kinds of try
        // must be refused, since the game is over for either player.
        if (m_dice.generateDouble() < StrayAfterEndChance
            && !(m_dice.bounded(2) ? strayPress(asker) : straySkip(asker)))
            return false;
        if (!newGame(asker, other))
            return false;
    }
}

bool SoakRun::playGame(End &end)
{
    int skipsInARow = 0;
    for (;;) {
        // The host's flag is enough to find the mover: while a game runs, consistent() has shown
        // after the last step that exactly one copy has the turn.
        TForm1 &mover = host().game.YourTurn ? host() : guest();
        TForm1 &other = &mover == &host() ? guest() : host();
        const double roll = m_dice.generateDouble();
        // One roll is cut into bands: below 0.01 gives up, up to 0.03 is a stray press, up to 0.08
        // a skip, and the rest a move. So 0.02 presses out of turn and 0.05 skips. After four
        // skips in a row the next pass gives up whatever the roll.
        if (roll < NewGameChance || skipsInARow >= SkipsBeforeGivingUp) {
            ++m_tally.givenUp;
            m_tally.blocked += skipsInARow >= SkipsBeforeGivingUp;
            end = End::NewGame;
            return newGame(mover, other);
        }
        if (roll < NewGameChance + StrayPressChance) {
            if (!strayPress(other))
                return false;
            // A refused press leaves the turn where it was and does not break a row of skips; the
            // same mover simply gets a new roll.
            continue;
        }
        const QList<QPoint> cells = legalCells(mover.game);
        // Testing for an empty list here also protects the random choice further down, which needs
        // at least one cell to index.
        if (cells.isEmpty() || roll < NewGameChance + StrayPressChance + SkipChance) {
            m_tally.forcedSkips += cells.isEmpty();
            if (!skip(mover, other))
                return false;
            // Chosen and forced skips both count towards the row; only a move sets it back to 0.
            ++skipsInARow;
            continue;
        }
        skipsInARow = 0;
        bool over = false;
        if (!move(mover, other, cells.at(m_dice.bounded(int(cells.size()))), over))
            return false;
        if (over) {
            end = End::Verdict;
            return true;
        }
    }
}

// Plays one legal cell and follows it to the other copy. `over` is meant for the caller only when
// the result is true, as it is set before the sounds, the boards and the verdict have been
// checked.
bool SoakRun::move(TForm1 &mover, TForm1 &other, QPoint cell, bool &over)
{
    ++m_step;
    ++m_tally.moves;
    m_action = QStringLiteral("%1 moves at (%2, %3)").arg(name(mover)).arg(cell.x()).arg(cell.y());
    pressCell(mover, cell);
    // An accepted press gives up the turn before pressCell() returns, so a flag still set means a
    // refusal. Without this test the wait below would run out and blame the connection.
    if (mover.game.YourTurn)
        return desync(QStringLiteral("the press on a legal cell was refused"));
    if (!waitUntil([&] { return other.game.YourTurn; }))
        return desync(QStringLiteral("the move did not arrive"));

    // The mover's copy decides whether the game is over; consistent() then makes sure that the
    // other agrees. The expected cues are the mover's first, then the receiver's: a winning move
    // gives "Click.wav async", "IFeelGood.wav async", "Click.wav sync", "holyshit.wav async",
    // while a draw leaves just the two clicks.
    over = !mover.game.GameStarted;
    QStringList cues{QStringLiteral("Click.wav async")};
    if (over)
        cues << verdictCue(mover.game.GameResult());
    cues << QStringLiteral("Click.wav sync");
    if (over)
        cues << verdictCue(other.game.GameResult());
    if (!expect(cues, {}) || !consistent())
        return false;
    return !over || verdict(mover, other, cell);
}

// Unlike a move, a skip makes one sound in all, and it brings up a box that names it. The arriving
// turn is the sign that the message got through.
bool SoakRun::skip(TForm1 &mover, TForm1 &other)
{
    ++m_step;
    ++m_tally.skips;
    m_action = QStringLiteral("%1 skips").arg(name(mover));
    mover.Button4->click();
    if (!waitUntil([&] { return other.game.YourTurn; }))
        return desync(QStringLiteral("the skip did not arrive"));
    return expect({QStringLiteral("Click.wav sync")}, {QStringLiteral("Enemy Skiped This Turn!")})
           && consistent();
}

bool SoakRun::newGame(TForm1 &asker, TForm1 &other)
{
    ++m_step;
    ++m_tally.newGames;
    m_action = QStringLiteral("%1 asks for a new game").arg(name(asker));
    asker.Button5->click();
    const QString notice = QStringLiteral("Enemy start new game!");
    // Waits for the notice and not for a turn flag, which may already have the value the new game
    // gives it. texts() only looks, so both boxes are still there for expect() to take.
    if (!waitUntil([&] { return m_duel.boxes.texts().contains(notice); }))
        return desync(QStringLiteral("the new game did not arrive"));
    // Has to come before expect(), which empties the list. The wait has just found the notice, so
    // there is a last box to ask for its owner.
    if (m_duel.boxes.shown.constLast().owner != &other)
        return desync(QStringLiteral("the notice did not come from the peer's window"));
    if (!expect({}, {QStringLiteral("Are You Sure?"), notice}) || !consistent())
        return false;

    // Only the host is held against a fresh game; the guest needs no such check, because
    // consistent() has just found it to be the host's mirror.
    Game start;
    start.SetupGame(Role::Host);
    if (!sameGame(host().game, start))
        return desync(QStringLiteral("the host is not at its start position"));
    return true;
}

// Any pixel of the board will do, on a legal cell or not, as the press must be refused either way.
// After a game's end the presser may even hold the turn, so the refusal then has to come from the
// game being over.
bool SoakRun::strayPress(TForm1 &w)
{
    ++m_step;
    ++m_tally.refused;
    const QPoint pixel(m_dice.bounded(BoardPixels), m_dice.bounded(BoardPixels));
    m_action = QStringLiteral("%1 presses (%2, %3) out of turn")
                   .arg(name(w))
                   .arg(pixel.x())
                   .arg(pixel.y());
    const Game hostBefore = host().game;
    const Game guestBefore = guest().game;
    QTest::mousePress(w.Image2, Qt::LeftButton, {}, pixel);
    if (!sameGame(host().game, hostBefore) || !sameGame(guest().game, guestBefore))
        return desync(QStringLiteral("a refused press changed the game"));
    return expect({QStringLiteral("Error.wav async")}, {}) && consistent();
}

bool SoakRun::straySkip(TForm1 &w)
{
    ++m_step;
    ++m_tally.refused;
    m_action = QStringLiteral("%1 skips after the end").arg(name(w));
    const Game before = w.game;
    w.Button4->click();
    // Comparing this copy alone is enough: consistent() below holds the other one against it.
    if (!sameGame(w.game, before))
        return desync(QStringLiteral("a refused skip changed the game"));
    return expect({QStringLiteral("Error.wav async")}, {}) && consistent();
}

bool SoakRun::verdict(TForm1 &mover, TForm1 &other, QPoint cell)
{
    ++m_tally.finished;
    const Outcome outcome = mover.game.GameResult();
    if (other.game.GameResult() != mirror(outcome))
        return desync(QStringLiteral("the verdicts do not match"));
    // The tally is kept from the host's side, so a result won by the guest's move is turned round:
    // the guest's win counts as a host loss.
    const Outcome hostOutcome = &mover == &host() ? outcome : mirror(outcome);
    m_tally.hostWins += hostOutcome == Outcome::Win;
    m_tally.hostLosses += hostOutcome == Outcome::Loss;
    m_tally.draws += hostOutcome == Outcome::Draw;

    // The last move still passes the turn on, although nobody can use it. A new game must
    // therefore set the turn afresh.
    if (mover.game.YourTurn || !other.game.YourTurn)
        return desync(QStringLiteral("the turn did not stay where the last move left it"));
    // Both pictures are painted from the same last cell; the flag tells the mover's view from the
    // peer's, and each gets the verdict as its own side sees it.
    if (mover.Image2->image() != endPicture(m_reference, mover.game, cell, true, outcome))
        return desync(QStringLiteral("the mover's board does not show its verdict"));
    if (other.Image2->image() != endPicture(m_reference, other.game, cell, false, mirror(outcome)))
        return desync(QStringLiteral("the peer's board does not show its verdict"));
    return true;
}

// Run after every step, once expect() has passed. The first check that fails is the one reported,
// and later ones build on earlier ones.
bool SoakRun::consistent()
{
    const Game &h = host().game;
    const Game &g = guest().game;
    if (!mirrored(h, g))
        return desync(QStringLiteral("the boards or the counts are not mirrored"));
    for (TForm1 *w : {&host(), &guest()}) {
        if (const QString problem = disagreement(*w); !problem.isEmpty())
            return desync(name(*w) + QStringLiteral(": ") + problem);
    }
    if (h.GameStarted != g.GameStarted)
        return desync(QStringLiteral("one copy plays, the other does not"));
    if (h.GameStarted && h.YourTurn == g.YourTurn)
        return desync(QStringLiteral("both or neither have the turn"));
    // Looking at the host alone is enough here, since the check above has shown that both copies
    // have stopped or neither has.
    if (!h.GameStarted) {
        for (TForm1 *w : {&host(), &guest()}) {
            if (caption(w->Panel5) != QStringLiteral("Turn")
                || caption(w->Panel3) != QStringLiteral("Game Stoped"))
                return desync(name(*w) + QStringLiteral(": the indicators do not show the end"));
        }
    }
    if (host().ServerSocket1->ActiveConnections() != 1 || !guest().ClientSocket1->Active())
        return desync(QStringLiteral("the connection is gone"));
    return true;
}

// Takes everything recorded since the last call and wants exactly these lists, in this order, so
// one extra sound or box fails the step. Both are taken before either is compared, so that a
// report on the sounds shows the boxes as well.
bool SoakRun::expect(const QStringList &cues, const QStringList &boxes)
{
    m_cues = m_duel.sound.take();
    m_boxes = m_duel.boxes.take();
    if (m_cues != cues)
        return desync(
            QStringLiteral("the sounds were %1, not %2").arg(quoted(m_cues), quoted(cues)));
    if (m_boxes != boxes)
        return desync(
            QStringLiteral("the boxes were %1, not %2").arg(quoted(m_boxes), quoted(boxes)));
    return true;
}

// Returns false so that callers can report and leave in one statement. When a step fails before
// its expect(), the "sounds of the step" are still those of the step before, and this step's own
// appear under "since then", where the recorders are emptied once more.
bool SoakRun::desync(const QString &what)
{
    m_failure = QStringLiteral("desync in game %1 of %2, step %3 (%4): %5\n"
                               "seed %6 (ZENTAVO_SOAK_SEED=%6 replays the run)\n"
                               "sounds of the step %7, boxes %8; since then %9, %10\n%11")
                    .arg(m_tally.games)
                    .arg(m_games)
                    .arg(m_step)
                    .arg(m_action, what)
                    .arg(m_seed)
                    .arg(quoted(m_cues), quoted(m_boxes), quoted(m_duel.sound.take()),
                         quoted(m_duel.boxes.take()), sideBySide(m_duel.host, m_duel.guest));
    return false;
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { dropSizeHintWarnings(); }
    void randomGames();
};

void TestSoak::randomGames()
{
    const quint32 seed = diceSeed();
    const int games = gamesToPlay();
    qInfo().noquote() << QStringLiteral("seed %1, %2 games").arg(seed).arg(games);

    QElapsedTimer clock;
    // Started before the run is built, so the time reported includes setting up the windows and
    // connecting.
    clock.start();
    SoakRun run(seed, games);
    if (!run.play()) {
        // Line by line: a test message is cut short, the boards come last.
        const QStringList lines = run.failure().split(u'\n');
        for (const QString &line : lines)
            qWarning().noquote() << line;
        // The first line alone names the game, the step and the action. QFAIL leaves the function,
        // so the summary below is printed only for a full run.
        QFAIL(qPrintable(lines.constFirst()));
    }

    const Tally &t = run.tally();
    qInfo().noquote()
        << QStringLiteral("%1 games (%2 to the end, %3 given up, %4 of them after %5 skips in a "
                          "row), %6 moves, %7 skips (%8 forced), %9 new games, %10 refused presses "
                          "and skips; host %11 won, %12 lost, %13 drawn; %14 s")
               .arg(t.games)
               .arg(t.finished)
               .arg(t.givenUp)
               .arg(t.blocked)
               .arg(SkipsBeforeGivingUp)
               .arg(t.moves)
               .arg(t.skips)
               .arg(t.forcedSkips)
               .arg(t.newGames)
               .arg(t.refused)
               .arg(t.hostWins)
               .arg(t.hostLosses)
               .arg(t.draws)
               .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1);
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
