/*
 * Gives the player hints, undo and redo, a copied or pasted game, and the choice of a computer
 * opponent, all on the board held by the window. started(), moved() and turnShown() feed a record
 * of the game, which undo, redo and copy read back. Until started() has run, moves go unrecorded
 * and those three are refused. A board from the record or from a paste is written straight into
 * the window's Game, then recounted and repainted. A hint arrives later through a signal, so it is
 * checked against the board it was asked for.
 */
#include "play/soloplay.h"

#include "computer/boardposition.h"
#include "computer/movesearch.h"
#include "core/transcript.h"
#include "core/wire.h"
#include "platform/boxes.h"
#include "platform/sound.h"
#include "play/form1.h"
#include "play/levelchoice.h"
#include "ui/boardview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSettings>

namespace zentavo {

namespace {

// Names the store explicitly, so reading and writing meet in the same place whatever names the
// application has set. QSettings cannot be copied; returning it by value works because it is built
// directly in the caller's variable.
QSettings choices()
{
    return QSettings(QStringLiteral("zentavo"), QStringLiteral("zentavo"));
}

void refusalSound()
{
    PlaySoundCue(QStringLiteral("Error.wav"), SoundMode::Asynchronous);
}

} // namespace

SoloPlay::SoloPlay(TForm1 &window) : QObject(&window), m_window(window) {}

SoloPlay::~SoloPlay() = default;

ComputerChoice SoloPlay::lastChoice()
{
    const QSettings remembered = choices();
    // With nothing stored yet, this gives level 3 and the player moving first.
    return {remembered.value(QStringLiteral("computer/level"), 3).toInt(),
            remembered.value(QStringLiteral("computer/youMoveFirst"), true).toBool()};
}

void SoloPlay::remember(const ComputerChoice &choice)
{
    QSettings remembered = choices();
    remembered.setValue(QStringLiteral("computer/level"), choice.level);
    remembered.setValue(QStringLiteral("computer/youMoveFirst"), choice.youMoveFirst);
}

void SoloPlay::started(Role role)
{
    m_record.start(role == Role::Host);
    m_recording = true;
    // A search still running belongs to the board before this game. Clearing the ticket as well
    // makes hintFound() drop an answer that still carries the old one.
    if (m_hints)
        m_hints->cancel();
    m_hintTicket = 0;
    // The paste is played only now because playOnFrom() needs the record started above. The
    // exchange empties the member before the text is used, so a paste is played once; the reset
    // below drops it when the game that began is not against the computer.
    if (m_pendingPaste && m_window.againstComputer())
        playOnFrom(*std::exchange(m_pendingPaste, std::nullopt));
    m_pendingPaste.reset();
}

void SoloPlay::moved(int x, int y, bool own)
{
    if (m_recording && Game::onBoard(x, y))
        m_record.moved({x, y}, own);
}

void SoloPlay::turnShown()
{
    const Game &game = m_window.game;
    if (m_recording && game.GameStarted && game.YourTurn)
        m_record.yourTurn(game);
}

// Returns true when the action is refused. Callers chain the calls with || and leave at the first
// refusal, so there is one sound and one message, and later conditions are not evaluated.
bool SoloPlay::refuse(bool allowed, const QString &why)
{
    if (allowed)
        return false;
    refusalSound();
    m_window.Tell(why);
    return true;
}

// ---------------------------------------------------------------------------
// The hint

void SoloPlay::hint()
{
    const Game &game = m_window.game;
    if (!game.GameStarted || !game.YourTurn) {
        refusalSound();
        m_window.Tell(QStringLiteral("No hint: it is not your turn."));
        return;
    }
    if (!game.HasMove()) {
        m_window.Tell(QStringLiteral("You have no move: P passes."));
        return;
    }
    // The engine, its thread and its tables, for the players who ask.
    if (!m_hints) {
        m_hints = new MoveSearch(HintLevel, QRandomGenerator::global()->generate64(), this);
        connect(m_hints, &MoveSearch::found, this, &SoloPlay::hintFound);
    }
    // Kept for hintFound(): the player may move while the search runs, and the ticket alone does
    // not tell that the board has changed.
    m_hintBoard = game.Map;
    m_hintTicket = m_hints->request(PositionOf(game));
}

void SoloPlay::hintFound(quint64 ticket, int square)
{
    if (ticket != m_hintTicket)
        return;
    // Cleared before the checks, so the answer is used up even when it is dropped below.
    m_hintTicket = 0;
    const Game &game = m_window.game;
    // A hint for a board that is gone says nothing.
    if (!game.GameStarted || !game.YourTurn || game.Map != m_hintBoard || square < 0)
        return;
    const Cell cell = CellOf(square);
    if (!game.CanMove(cell.x, cell.y))
        return;
    m_window.ShowHint({cell.x, cell.y});
}

// ---------------------------------------------------------------------------
// Undo and redo, against the computer alone

void SoloPlay::undo()
{
    const Game &game = m_window.game;
    // A finished game counts too, so its last move can be taken back although it is nobody's turn.
    const bool ownTurnOrOver = game.YourTurn || !game.GameStarted;
    if (refuse(m_window.againstComputer(),
               QStringLiteral("Undo is for a game against the computer."))
        || refuse(m_recording && ownTurnOrOver && m_record.canUndo(game),
                  QStringLiteral("Nothing to undo.")))
        return;
    if (const auto board = m_record.undo(game))
        restore(*board, QStringLiteral("Move taken back."));
}

void SoloPlay::redo()
{
    const Game &game = m_window.game;
    const bool ownTurnOrOver = game.YourTurn || !game.GameStarted;
    if (refuse(m_window.againstComputer(),
               QStringLiteral("Redo is for a game against the computer."))
        || refuse(m_recording && ownTurnOrOver && m_record.canRedo(),
                  QStringLiteral("Nothing to redo.")))
        return;
    if (const auto board = m_record.redo())
        restore(*board, QStringLiteral("Move played again."));
}

void SoloPlay::restore(const Game::Board &board, const QString &told)
{
    Game &game = m_window.game;
    game.Map = board;
    // The counts shown below must come from the new board, so they are taken before anything reads
    // them. GameStarted is set again because undo may begin from a finished game.
    game.CountBlocks();
    game.GameStarted = true;
    game.YourTurn = true;
    m_window.SetGamePanel(QStringLiteral("Game Started"));
    m_window.RepaintMap();
    m_window.ShowCounts(game.YourBlocks, game.EnemyBlocks);
    m_window.Tell(told);
    m_window.SetTurnIndicator(TurnState::Yours);
    // A board played again may be a finished one.
    if (game.GameOver())
        m_window.EndOfGame();
}

// ---------------------------------------------------------------------------
// The game's transcript

void SoloPlay::copy()
{
    if (refuse(m_recording, QStringLiteral("No game to copy.")))
        return;
    // m_recording is not cleared when a game ends, so a finished game can still be copied.
    const std::string text = m_record.text(m_window.game);
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    m_window.Tell(QStringLiteral("The game's moves copied."));
}

void SoloPlay::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!m_window.connected()) {
        // Alone with no game: one against the computer, the player moving
        // first, to play on from what was pasted.
        const auto read = ReadGameText(text.toStdString());
        // Bad text is refused here, before a game is begun for it; playOnFrom() reads the text
        // again once that game has started.
        if (const auto *refused = std::get_if<Refusal>(&read)) {
            ShowMessage(QString::fromStdString(refused->reason), &m_window);
            return;
        }
        // Set before playComputer(), since started() is where it is picked up. The altered choice
        // is not passed to remember(), so the stored preference for who moves first stays as it
        // was.
        m_pendingPaste = text;
        ComputerChoice choice = lastChoice();
        choice.youMoveFirst = true;
        m_window.playComputer(choice);
        return;
    }
    const Game &game = m_window.game;
    // The computer's answer on its way would land on the pasted board.
    if (refuse(m_window.againstComputer(),
               QStringLiteral("A game is pasted to play on against the computer."))
        || refuse(game.YourTurn || !game.GameStarted,
                  QStringLiteral("Not while the computer moves.")))
        return;
    playOnFrom(text);
}

void SoloPlay::playOnFrom(const QString &text)
{
    const auto read = ReadGameText(text.toStdString());
    if (const auto *refused = std::get_if<Refusal>(&read)) {
        ShowMessage(QString::fromStdString(refused->reason), &m_window);
        return;
    }
    const ReadGame &pasted = std::get<ReadGame>(read);
    Game &game = m_window.game;
    game.Map = m_record.boardOf(pasted.position);
    game.CountBlocks();
    game.GameStarted = true;
    m_record.startFrom(pasted.moves, pasted.fromStart);
    // The turn is the player's when both values agree. If the first side is to move and the player
    // is not first, true == false gives false: the indicator shows the enemy and a skip carries
    // the board to the computer.
    const bool yours = pasted.position.firstToMove == m_record.mineFirst();
    game.YourTurn = yours;
    m_window.SetGamePanel(QStringLiteral("Game Started"));
    m_window.RepaintMap();
    m_window.ShowCounts(game.YourBlocks, game.EnemyBlocks);
    m_window.Tell(QStringLiteral("Game pasted."));
    if (game.GameOver()) {
        // A finished position gives nobody the turn, so the indicator, the record of a turn and
        // the message to the computer are all passed over.
        game.YourTurn = false;
        m_window.EndOfGame();
        return;
    }
    m_window.SetTurnIndicator(yours ? TurnState::Yours : TurnState::Enemy);
    if (yours)
        m_record.yourTurn(game);
    else
        m_window.SendToPeer(SkipMessage(game)); // the computer plays from it
}

// ---------------------------------------------------------------------------
// The choice of a game against the computer

void SoloPlay::chooseComputerGame()
{
    const auto choice = ChooseComputerGame(lastChoice(), &m_window);
    if (!choice)
        return;
    // Stored before the question below, so this choice is offered next time even if the player
    // then stays in the current game.
    remember(*choice);
    // A game under way ends only once the player has said so.
    if (m_window.connected()) {
        if (m_window.game.GameStarted && !Confirm(QStringLiteral("Are You Sure?"), &m_window))
            return;
        m_window.leaveGame();
    }
    m_window.playComputer(*choice);
}

} // namespace zentavo
