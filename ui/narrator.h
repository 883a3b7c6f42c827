#pragma once

// What a player who cannot see the window hears without pressing a key: the
// window's display states, as the play handlers set them, told in words
// through an Announcer. One flow of play is one short utterance:
//
//   "Connected to 10.0.0.2. Game started. Your turn."
//   "Enemy played D3. You 3, enemy 4. Your turn."
//   "You played C4. You 6, enemy 2."
//   "Enemy played H8. You lost, 24 to 40."
//   "Enemy played B2. You 20, enemy 30. Your turn. You have no move: P passes."
//   "You passed. Enemy's turn."
//   "Disconnected. Waiting for a player. Host addresses: 10.0.0.2."
//
// Nothing is said for what changes nothing a listener needs: a repaint, the
// counters at a game's start, the peer's name arriving after its address.

#include "core/game.h"
#include "ui/mainwindow.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

namespace zentavo {

class Announcer;

class Narrator final : public QObject {
    Q_OBJECT
public:
    // `hostAddresses` gives where a hosting copy can be reached, as shown to
    // the player ("Host addresses: ..."), or nothing.
    Narrator(Announcer *announcer, std::function<QString()> hostAddresses);

    // The display operations, as the window performs them.
    void gamePanelShown(const QString &caption);
    void statusShown(const QString &text);
    void turnShown(TurnState state);
    void countsShown(int yourBlocks, int enemyBlocks);
    void moveShown(QPoint cell, bool own);
    void resultShown(Outcome outcome);
    // The player's own pass (Skip Turn, P).
    void passShown();
    // Whether the player, to move, has no legal move (before turnShown).
    void noMoveShown(bool none);

    // Where the game stands, said at once: the score and the turn, or the
    // result, or the state of the game; the connection; where a host can
    // be reached.
    void tellSummary();
    [[nodiscard]] QString summary() const;

private:
    struct Move {
        QPoint cell;
        bool own;
    };
    // What one flow of play has shown so far.
    struct Flow {
        QString connection;
        bool started = false;
        bool stopped = false;
        bool waiting = false;
        std::optional<Move> move;
        bool result = false;
        bool turnChanged = false;
        bool passed = false;
    };

    Flow &flow();
    void tellFlow();
    [[nodiscard]] QString score() const;
    [[nodiscard]] QString turn() const;
    [[nodiscard]] QString result() const;
    [[nodiscard]] QString waitingForPlayer() const;

    Announcer *m_announcer;
    std::function<QString()> m_hostAddresses;
    std::optional<Flow> m_flow;

    // The states shown now.
    QString m_status;
    QString m_gamePanel;
    TurnState m_turn = TurnState::Idle;
    bool m_noMove = false;
    int m_yourBlocks = 0;
    int m_enemyBlocks = 0;
    std::optional<Outcome> m_outcome;
};

} // namespace zentavo
