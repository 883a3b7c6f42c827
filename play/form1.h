#pragma once

// TForm1: the main window with its play handlers. Its looks are MainWindow's
// (ui/); here are the two socket components and what the game does with them:
// hosting and joining, the start and end of a connection, the turns that go
// back and forth over it, Skip Turn, New Game and the end of a game.

#include "core/game.h"
#include "net/discovery.h"
#include "net/invitation.h"
#include "net/jointarget.h"
#include "net/sockets.h"
#include "net/torport.h"
#include "play/reconnection.h"
#include "ui/mainwindow.h"

#include <QHostAddress>
#include <QSet>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo {

class ComputerOpponent;
struct ComputerChoice;
class GameConnection;
class InviteOverTor;
class RouterPort;
class SoloPlay;

// Where a copy hosts: the address and port it listens on (port 0: one the
// system picks). A game on loopback alone is this machine's own: it is not
// announced, nor is the router asked to forward it.
struct Hosting {
    QHostAddress address = QHostAddress::Any;
    quint16 port = GamePort;
};

class TForm1 final : public MainWindow {
    Q_OBJECT
public:
    explicit TForm1(const WindowOptions &options = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    TClientSocket *ClientSocket1 = nullptr;
    TServerSocket *ServerSocket1 = nullptr;

    // Starts a game in this copy's role (read from the active socket); sends nothing.
    void NewGame();
    // Sends a message to the peer: the host's first connection, then the guest's.
    void SendToPeer(std::string_view text);

    // The one way in for hosting and joining, whoever asks (the buttons, the
    // computer on this machine): hosting abandons a join under way; joining
    // goes to the target's port, or the client's own. The caller has checked
    // that this copy may.
    void host(const Hosting &hosting);
    void join(const JoinTarget &target);
    // Joins by an invitation: its addresses first, then its onion through
    // this copy's tor, started for it.
    void join(const Invitation &invitation);

    // The host's invitation over Tor, and the tor a guest joins through.
    [[nodiscard]] InviteOverTor *invite() const { return m_invite; }
    [[nodiscard]] TorPort *guestTor() const { return m_guestTor.get(); }
    // Where this copy's tor keeps its folders and finds the user's lines
    // (tests: a private Tor network's); the host's and the guest's tors each
    // have a folder of their own in it.
    void setTorSettings(const tor::Settings &settings);

    // Starts a game against the computer on this machine, at the choice's
    // level, the player moving first or second; refused while connected.
    void playComputer(const ComputerChoice &choice);

    // Whether a game's connection is there or on its way, either role.
    [[nodiscard]] bool connected() const;
    // Whether the peer is the computer on this machine.
    [[nodiscard]] bool againstComputer() const;
    // Ends the connection as Close Server or Disconnect does.
    void leaveGame();

    // User events, as the window hands them on.
    void Image2MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                         int Y) override;
    void Button1Click() override;
    void Button2Click() override;
    void Button4Click() override;
    void Button5Click() override;
    void Form1Close() override;
    void HintAsked() override;
    void UndoAsked() override;
    void RedoAsked() override;
    void ComputerGameAsked() override;
    void CopyGameAsked() override;
    void PasteGameAsked() override;

    // Socket events.
    void ServerSocket1ClientConnect(TSocketConnection &Socket);
    void ServerSocket1ClientDisconnect(TSocketConnection &Socket);
    void ServerSocket1ClientRead(TSocketConnection &Socket);
    void ServerSocket1ClientError(TSocketConnection &Socket, SocketErrorEvent ErrorEvent,
                                  int &ErrorCode);
    void ClientSocket1Connect(TSocketConnection &Socket);
    void ClientSocket1Disconnect(TSocketConnection &Socket);
    void ClientSocket1Read(TSocketConnection &Socket);
    void ClientSocket1Error(TSocketConnection &Socket, SocketErrorEvent ErrorEvent, int &ErrorCode);

private:
    friend class SoloPlay; // which ends a game it has set up as the end test says

    // Starts a game in the role of the connection just made, either side.
    void ConnectionMade(TSocketConnection &socket, Role role);
    // Goes on with the game on the connection that has taken a broken one's
    // place, either side.
    void connectionResumed();
    // Names the peer in the status bar: its address, then its name.
    void showPeer(TSocketConnection &socket);

    // The steps of a connection's end in each role; the guest's tell when
    // the host turned it away.
    void guestDisconnectSteps(bool turnedAway = false);
    void hostDisconnectSteps();

    // While the guest waits for its host: the next attempt to join it, and
    // what happens when the wait runs out (either role).
    [[nodiscard]] bool guestWaiting() const;
    void rejoin();
    void waitRanOut();

    // While the host waits for its guest (or tells that the wait ran out),
    // connections come in as candidates: nothing is sent to them, and the
    // first whose message continues the game takes it up; any other word
    // closes its connection. After the wait has run out, the first one still
    // there gets a new game.
    [[nodiscard]] bool hostWaiting() const;
    [[nodiscard]] GameConnection *candidate(const TSocketConnection &socket) const;
    void hearCandidate(TSocketConnection &socket);
    // Lets the candidate go (closing its connection, unless it has ended).
    void dropCandidate(const TSocketConnection &socket);
    void dropCandidates();
    // After the host's wait has run out: a new game with the first
    // candidate still connected.
    void startWithCandidate();
    // The server keeps one connection at a time, or a few candidates.
    void updateConnectionLimit();

    // Plays the next whole message that the connection has brought; a flood
    // ends the connection.
    void ReceiveFrom(TSocketConnection &socket);
    // Plays one message taken from the game's connection.
    void Play(TSocketConnection &socket, const std::string &message);
    // Shows a notice the peer's doing brought, unless one with the same text
    // is open already: a game's connection waits behind its box, but one
    // stranger after another, each on a connection of its own, would stack
    // them.
    void showPeerNotice(const QString &text, const QString &spoken = {});
    // Plays one message; true when it showed a box.
    bool ReceiveMessage(const std::string &text, Role role);
    void EndOfGame();

    // The connection to the peer, if there is one.
    TSocketConnection *Peer() const;

    // Announces the game on the local network while the server listens with
    // no guest, and shows where the host can be reached while it listens.
    void updateAnnouncement();

    // The port Create Server hosts on.
    quint16 m_hostPort;
    // The client's own port while a join goes to a port picked or typed.
    std::optional<quint16> m_portBeforeJoin;

    // The connection a game is played on, while there is one.
    std::unique_ptr<GameConnection> m_connection;
    // New connections while the host waits for its guest, in arrival order.
    std::vector<std::unique_ptr<GameConnection>> m_candidates;
    // The host is telling that its wait ran out.
    bool m_endingWait = false;
    // The texts of the peer's notices open now.
    QSet<QString> m_noticesOpen;

    // A game whose connection broke, waiting to be taken up again.
    Reconnection m_reconnection;

    // The game announced on the local network, and the games found there.
    GameDiscovery m_discovery;

    // The computer, when the player plays against it.
    ComputerOpponent *m_computer;
    // A hint, undo and redo, the game's transcript, the choice of a game
    // against the computer.
    SoloPlay *m_solo;
    // The host's router, asked to let players on the internet in.
    RouterPort *m_router;
    // The invitation over Tor, when the player asks for it; the guest's tor,
    // once an invitation with an onion has been joined, and what it said
    // when it failed.
    InviteOverTor *m_invite;
    tor::Settings m_torSettings;
    std::unique_ptr<TorPort> m_guestTor;
    QString m_torFailure;
    // What a screen reader was last told of the invitation: 0 nothing,
    // 1 ready, 2 failed.
    int m_inviteTold = 0;
};

} // namespace zentavo
