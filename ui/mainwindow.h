#pragma once

// The main window's looks: the layout of every component, the board view and
// its drawing operations, the side panel, the indicators and their states.
// It holds the game state it paints but no game logic: the play handlers are
// TForm1's (play/form1.h), which derives from this class.

#include "core/game.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace zentavo {

class Announcer; // platform/announcer.h: speaks through the screen reader
class BoardView; // ui/boardview.h: the 320 x 320 board picture
class Label;     // ui/label.h: a text sized to itself, without background
class Narrator;  // ui/narrator.h: the display states told in words
class Panel;     // ui/panel.h: a captioned, bevelled panel that takes no focus
class Picture;   // ui/picture.h: a picture shown unscaled
class StatusBar; // ui/statusbar.h: one simple text across the bar

enum class TurnState { Idle, Yours, Enemy }; // "Turn" gray, "YourTurn" blue, "EnemyTurn" red

struct WindowOptions {
    quint16 port = 8888;    // the sockets' port (tests use another, or 0)
    bool showSplash = true; // tests skip the 2.1 s start-up splash
};

// The window keeps its size: it cannot be resized by dragging. It can be
// maximised, though; then the board view and the side panel grow, but the
// board picture stays 320 x 320 at the top-left and presses beside it are
// not handed on, so Image2MouseDown only ever sees pixels of the board.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the window and runs Form1Create, the splash first (unless the
    // options leave it out): returns after the splash has closed. The window
    // is not shown; it centres itself on the screen for its first showing.
    explicit MainWindow(const WindowOptions &options = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The one game state of this copy.
    Game game;

    // Drawing operations on the board picture.
    void RepaintMap();
    void HighlightOwnMove(int x, int y);    // lime outline, image 0
    void HighlightEnemyMove(int x, int y);  // yellow outline, image 1
    void ShowResultBanner(Outcome outcome); // "You Win!" / "You Lost!" / "Equals!"

    // Indicator states.
    void SetTurnIndicator(TurnState state);
    void SetGamePanel(const QString &caption);
    void ShowCounts(int yourBlocks, int enemyBlocks);
    void SetStatusText(const QString &text);
    // What the status bar says of the connection, without the notice below.
    [[nodiscard]] QString StatusText() const { return m_statusText; }

    // The player's own choices, remembered between runs: the legal moves
    // shown on the board (L) and the sound (M).
    [[nodiscard]] bool LegalMovesShown() const { return m_legalMovesShown; }
    void SetLegalMovesShown(bool shown);
    void SetSoundOn(bool on);

    // The hint's mark on a cell, and its words; gone with the next board.
    void ShowHint(QPoint cell);
    // A move on the board refused: a screen reader hears why ("No move there.").
    void TellRefusal(const QString &why);
    // The player's own pass, told.
    void ShowOwnPass();
    // Words for a screen reader alone, at once (the answer to a key).
    void Tell(const QString &sentence);
    // The keys, as F1 lists them.
    [[nodiscard]] static QString KeysText();

    // Components, in creation order (public, so that tests and the play
    // handlers reach them by name). Each also carries its name as its
    // objectName.
    BoardView *Image2 = nullptr;
    Panel *Panel1 = nullptr;
    StatusBar *StatusBar1 = nullptr;
    // On Panel1:
    Picture *Image1 = nullptr;
    Label *Label1 = nullptr;
    Label *Label2 = nullptr;
    Label *Label3 = nullptr;
    Label *Label4 = nullptr;
    Label *Label5 = nullptr;
    Label *Label6 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    Panel *YourPanel = nullptr;
    Panel *Panel3 = nullptr;
    Panel *EnemyPanel = nullptr;
    QPushButton *Button3 = nullptr;
    Panel *Panel5 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button5 = nullptr;

    // What a screen reader is told without a key: the display states above
    // in words, one utterance per flow of play, and the player's own
    // questions (S on the board).
    Announcer *announcer() const { return m_announcer; }
    Narrator *narrator() const { return m_narrator; }

protected:
    // Handlers of play, overridden by TForm1. The window calls each one inside
    // RunHandler when its event arrives.
    virtual void Image2MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int /*X*/, int /*Y*/) {}
    virtual void Button1Click() {}
    virtual void Button2Click() {}
    virtual void Button3Click(); // closes the window
    virtual void Button4Click() {}
    virtual void Button5Click() {}
    virtual void Form1Close() {} // runs first whenever the window closes

    // Keys of play, handed on as the buttons are: ? (a hint), Ctrl+Z and
    // Ctrl+Shift+Z (undo, redo), Ctrl+N and the panels' context menus (a
    // game against the computer), Ctrl+Shift+C and Ctrl+V (the game's
    // transcript copied, a game pasted). P on the board is Skip Turn.
    virtual void HintAsked() {}
    virtual void UndoAsked() {}
    virtual void RedoAsked() {}
    virtual void ComputerGameAsked() {}
    virtual void CopyGameAsked() {}
    virtual void PasteGameAsked() {}

    void Label4Click(); // opens a new About box, modally

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

    const WindowOptions m_options;

    // Gives the keyboard focus back to the board while a game runs, so that
    // a keyboard player goes on from the board without Tabbing back to it.
    void FocusBoardInGame();

private:
    void createComponents();
    void createKeys();
    // The marks of the legal moves and the notice of a turn with none, from
    // the game's state now.
    void updateMoveMarks();
    void showStatus();
    void alignComponents();
    void handOn(QPushButton *button, void (MainWindow::*handler)());
    void Form1Create();

    Announcer *m_announcer = nullptr;
    Narrator *m_narrator = nullptr;

    QString m_statusText;
    QString m_notice; // shown after the status, while the player has no move
    bool m_legalMovesShown = false;
};

} // namespace zentavo
