/*
 * Turns the window's display states into short spoken sentences. The "shown" methods store the
 * latest state and mark what is news in a pending flow; the first mark queues a zero timer, so
 * states set in one run of handlers are told together once the event loop returns. tellFlow then
 * empties the flow and joins its sentences in a fixed order, whatever order the states came in.
 * Counts and turn are read at telling time, not when marked. The summary ignores the flow and
 * speaks at once from the stored states.
 */
#include "ui/narrator.h"

#include "platform/announcer.h"

#include <QStringList>
#include <QTimer>

#include <utility>

namespace zentavo {

namespace {

const QString ConnectedPrefix = QStringLiteral("Connected to ");

QString cellName(QPoint cell)
{
    // Columns become letters and rows count from 1: the cell (3, 2) reads "D3".
    return QChar(static_cast<char16_t>(u'A' + cell.x())) + QString::number(cell.y() + 1);
}

bool isStopped(const QString &caption)
{
    // Both spellings the game panel shows.
    return caption == QLatin1StringView("Game Stoped")
           || caption == QLatin1StringView("Game Stopped");
}

} // namespace

// The announcer is also the QObject parent, so it deletes this object and m_announcer stays valid
// for the narrator's whole life.
Narrator::Narrator(Announcer *announcer, std::function<QString()> hostAddresses)
    : QObject(announcer)
    , m_announcer(announcer)
    , m_hostAddresses(std::move(hostAddresses))
{}

// The flow under way, begun by the first state it shows and told when the
// event loop comes back.
Narrator::Flow &Narrator::flow()
{
    if (!m_flow) {
        m_flow = Flow{}; // not emplace(): clang 14 finds no default constructor of Flow there
        // With this object as context, the call is dropped if the narrator is destroyed first.
        QTimer::singleShot(0, this, &Narrator::tellFlow);
    }
    return *m_flow;
}

void Narrator::gamePanelShown(const QString &caption)
{
    m_gamePanel = caption;
    if (caption == QLatin1StringView("Game Started")) {
        // A finished game's outcome must not linger, or summary() would report it after this game
        // stops without a result.
        m_outcome.reset();
        flow().started = true;
    } else if (caption == QLatin1StringView("Waiting Player")) {
        flow().waiting = true;
    } else if (isStopped(caption)) {
        flow().stopped = true;
    }
}

void Narrator::statusShown(const QString &text)
{
    const bool wasConnected = m_status.startsWith(ConnectedPrefix);
    m_status = text;
    if (text.startsWith(ConnectedPrefix)) {
        if (!wasConnected) // the peer's name after its address is no news
            flow().connection = text + u'.';
    } else if (wasConnected) {
        flow().connection = QStringLiteral("Disconnected.");
    }
}

void Narrator::turnShown(TurnState state)
{
    // A repeated state is no news; without this check a mere repaint would announce the turn
    // again.
    if (state == m_turn)
        return;
    m_turn = state;
    flow().turnChanged = true;
}

void Narrator::countsShown(int yourBlocks, int enemyBlocks)
{
    // Stored without opening a flow, so new counts alone say nothing; they are heard beside a
    // move, a result or in the summary.
    m_yourBlocks = yourBlocks;
    m_enemyBlocks = enemyBlocks;
}

// When an earlier move is still pending, it is told here with the counts held now, so the new
// move's counts have to be set after this call.
void Narrator::moveShown(QPoint cell, bool own)
{
    // One move, one utterance: a move that comes before the last one was
    // told (the player quicker than the event loop) is told after it.
    if (m_flow && m_flow->move)
        tellFlow();
    flow().move = Move{cell, own};
}

void Narrator::passShown()
{
    flow().passed = true;
}

void Narrator::noMoveShown(bool none)
{
    // When the turn is just coming to the player, m_turn still holds the old state here and
    // turnShown marks the change instead.
    if (none != m_noMove && m_turn == TurnState::Yours)
        flow().turnChanged = true; // the same turn, news all the same
    m_noMove = none;
}

void Narrator::resultShown(Outcome outcome)
{
    // Kept after the flow is told, since summary() still needs it once the game is over.
    m_outcome = outcome;
    flow().result = true;
}

void Narrator::tellFlow()
{
    // Telling a move early leaves its timer queued, so a timer can fire with no flow left.
    if (!m_flow)
        return; // told already
    // The flow is taken out before anything is said, so a state shown from here on starts a new
    // one.
    const Flow shown = *std::exchange(m_flow, std::nullopt);
    QStringList said;
    if (!shown.connection.isEmpty())
        said << shown.connection;
    if (shown.waiting)
        said << waitingForPlayer();
    if (shown.started)
        said << QStringLiteral("Game started.");
    if (shown.passed)
        said << QStringLiteral("You passed.");
    if (shown.move) {
        said << (shown.move->own ? QStringLiteral("You played %1.")
                                 : QStringLiteral("Enemy played %1."))
                    .arg(cellName(shown.move->cell));
    }
    // A result replaces score, turn and stop notice, as it carries the final counts itself.
    if (shown.result) {
        said << result();
    } else {
        if (shown.move)
            said << score();
        // After the player's own move the turn has plainly passed.
        const bool ownMove = shown.move && shown.move->own;
        if ((shown.turnChanged || shown.started) && !ownMove && m_turn != TurnState::Idle)
            said << turn();
        // A stop is told only when nothing else explains it: a lost connection gives
        // "Disconnected." and not "Game stopped." as well.
        if (shown.stopped && !shown.started && shown.connection.isEmpty() && !shown.waiting)
            said << QStringLiteral("Game stopped.");
    }
    if (!said.isEmpty())
        m_announcer->say(said.join(u' '));
}

QString Narrator::score() const
{
    return QStringLiteral("You %1, enemy %2.").arg(m_yourBlocks).arg(m_enemyBlocks);
}

QString Narrator::turn() const
{
    if (m_turn != TurnState::Yours)
        return QStringLiteral("Enemy's turn.");
    return m_noMove ? QStringLiteral("Your turn. You have no move: P passes.")
                    : QStringLiteral("Your turn.");
}

QString Narrator::result() const
{
    const QString counts = QStringLiteral("%1 to %2").arg(m_yourBlocks).arg(m_enemyBlocks);
    switch (m_outcome.value_or(Outcome::Draw)) {
    case Outcome::Win:
        return QStringLiteral("You win, %1.").arg(counts);
    case Outcome::Loss:
        return QStringLiteral("You lost, %1.").arg(counts);
    case Outcome::Draw:
        break;
    }
    return QStringLiteral("A draw, %1.").arg(counts);
}

QString Narrator::waitingForPlayer() const
{
    // Asked anew on each telling, so the addresses are current; an unset function counts as no
    // address, because calling it would throw.
    const QString where = m_hostAddresses ? m_hostAddresses() : QString();
    return where.isEmpty() ? QStringLiteral("Waiting for a player.")
                           : QStringLiteral("Waiting for a player. %1.").arg(where);
}

QString Narrator::summary() const
{
    QStringList said;
    if (m_gamePanel == QLatin1StringView("Game Started")) {
        said << score();
        // An idle turn adds an empty string, which is removed before joining so that no double
        // space is left.
        said << (m_turn == TurnState::Idle ? QString() : turn());
    } else if (m_gamePanel == QLatin1StringView("Waiting Player")) {
        said << waitingForPlayer();
    } else if (m_outcome) {
        said << QStringLiteral("Game over.") << result();
    } else {
        said << QStringLiteral("No game.");
    }
    if (m_status.startsWith(ConnectedPrefix))
        said << m_status + u'.';
    else if (m_gamePanel != QLatin1StringView("Waiting Player"))
        said << QStringLiteral("Not connected.");
    said.removeAll(QString());
    return said.join(u' ');
}

void Narrator::tellSummary()
{
    m_announcer->say(summary());
}

} // namespace zentavo
