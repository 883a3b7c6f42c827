#pragma once

// What a player alone reaches for, beside the game's own rules: a hint, the
// moves taken back and played again against the computer, the game copied
// as its transcript and played on from a pasted one, and the choice of a
// game against the computer. Nothing of it goes on the wire but what a game
// sends anyway: after an undo or a paste the computer gets the board with
// the player's next move, or a pass when it is the computer's turn to move.

#include "computer/offers.h"
#include "play/gamerecord.h"

#include <QObject>

#include <optional>

namespace zentavo {

class MoveSearch;
class TForm1;

class SoloPlay final : public QObject {
    Q_OBJECT
public:
    // The level the hint is found at: quick, and with little chance in it.
    static constexpr int HintLevel = 4;

    explicit SoloPlay(TForm1 &window);
    ~SoloPlay() override;

    // The game's events, as the window's handlers see them.
    void started(Role role);
    void moved(int x, int y, bool own);
    // After each flow of play that may have given the player the turn.
    void turnShown();

    // The keys.
    void hint();
    void undo();
    void redo();
    void copy();
    void paste();
    void chooseComputerGame();

    // The choice of a game against the computer the player made last
    // (remembered between runs), and remembers a new one.
    [[nodiscard]] static ComputerChoice lastChoice();
    static void remember(const ComputerChoice &choice);

private:
    // Goes back to a board of the player's turn.
    void restore(const Game::Board &board, const QString &told);
    // Plays on from the text on the clipboard, in a game against the
    // computer under way.
    void playOnFrom(const QString &text);
    void hintFound(quint64 ticket, int square);
    // Refused when not allowed: Error.wav, and why, for a screen reader.
    [[nodiscard]] bool refuse(bool allowed, const QString &why);

    TForm1 &m_window;
    GameRecord m_record;
    bool m_recording = false;

    MoveSearch *m_hints = nullptr; // made at the first hint
    quint64 m_hintTicket = 0;
    Game::Board m_hintBoard{};

    // A paste that waits for the game against the computer it started.
    std::optional<QString> m_pendingPaste;
};

} // namespace zentavo
