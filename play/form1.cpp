#include "play/form1.h"

#include "computer/offers.h"
#include "core/wire.h"
#include "net/hostaddresses.h"
#include "net/jointarget.h"
#include "net/router/portmapping.h"
#include "platform/boxes.h"
#include "platform/handler.h"
#include "platform/sound.h"
#include "play/computeropponent.h"
#include "play/internetaddress.h"
#include "ui/boardview.h"
#include "ui/panel.h"
#include "ui/statusbar.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <utility>

namespace zentavo {

namespace {

// Plays one cue; the file names and modes are those the players know.
void Sound(const char *file, SoundMode mode)
{
    PlaySoundCue(QString::fromLatin1(file), mode);
}

// Keeps what the peer sends, and the end of its connection, waiting while a
// flow of play shows a box and goes on after it; released in arrival order,
// from the event loop, unless the flow plays it at once.
class PeerHold {
public:
    explicit PeerHold(TSocketConnection *peer) : m_peer(peer)
    {
        if (m_peer)
            m_peer->Hold();
    }
    ~PeerHold()
    {
        if (m_peer)
            m_peer->Release();
    }
    PeerHold(const PeerHold &) = delete;
    PeerHold &operator=(const PeerHold &) = delete;

    // Plays everything that waited, and the end of the connection if it has
    // come, right now.
    void releaseNow()
    {
        if (TSocketConnection *peer = std::exchange(m_peer, nullptr))
            peer->Release(TSocketConnection::Replay::Now);
    }

private:
    QPointer<TSocketConnection> m_peer;
};

// A real peer sends one board per turn and one "New" per confirmation of its
// player. More than FloodLimit messages waiting at once (or more bytes than
// that many boards take) from a peer that sends faster than a person
// (PeerPace::flooded) is a flood: the connection is closed and everything
// still waiting is dropped. Either alone is play: messages pile up while a
// box holds them back, however slowly they came, and a quick peer whose
// messages are played as they come never piles them up.
constexpr std::size_t FloodLimit = 16;

bool TooManyWaiting(const MessageFramer &framer, QByteArrayView waiting)
{
    constexpr auto limit = static_cast<qsizetype>(FloodLimit * BoardMessageLength);
    return waiting.size() > limit
           || framer.Count(
                  std::string_view(waiting.data(), static_cast<std::size_t>(waiting.size())),
                  FloodLimit + 1)
                  > FloodLimit;
}

// After a box that the peer's message opened, another box from a peer that
// sends faster than a person can (PeerPace::hurried) waits until this long
// after it, unless this side has sent something since: the window takes input
// meanwhile, so a player who has had enough can leave (Close Server,
// Disconnect, Quit) before the next box comes up. A peer that plays, however
// fast, never hurries so: its boxes come as soon as the one before is
// answered.
constexpr std::chrono::milliseconds Breather{1000};

// What the status bar says while a broken connection is being taken up again.
QString reconnectingText()
{
    return QStringLiteral("Connection lost: re-establishing it...");
}

// Whether playing a received text opens a box: the new-game notice, the skip
// notice, or the error box of a malformed text.
bool OpensBox(std::string_view text)
{
    if (IsNewGameMessage(text))
        return true;
    try {
        Game scratch;
        DecodeBoard(scratch, text);
        return std::holds_alternative<SkipTrailer>(ReadTrailer(text));
    } catch (const ConversionError &) {
        return true;
    }
}

} // namespace

TForm1::TForm1(const WindowOptions &options, QWidget *parent)
    : MainWindow(options, parent)
    , ClientSocket1(new TClientSocket(this))
    , ServerSocket1(new TServerSocket(this))
    , m_computer(new ComputerOpponent(*this))
    , m_router(new PortMapping(this))
{
    ClientSocket1->Port = options.port;
    ClientSocket1->OnConnect = [this](TSocketConnection &s) { ClientSocket1Connect(s); };
    ClientSocket1->OnDisconnect = [this](TSocketConnection &s) { ClientSocket1Disconnect(s); };
    ClientSocket1->OnRead = [this](TSocketConnection &s) { ClientSocket1Read(s); };
    ClientSocket1->OnError = [this](TSocketConnection &s, SocketErrorEvent e, int &code) {
        ClientSocket1Error(s, e, code);
    };

    ServerSocket1->Port = options.port;
    // One guest at a time: anyone else who connects while a game is hosted is
    // turned away at once, and neither resets nor receives anything.
    ServerSocket1->MaxConnections = 1;
    ServerSocket1->OnClientConnect = [this](TSocketConnection &s) {
        ServerSocket1ClientConnect(s);
    };
    ServerSocket1->OnClientDisconnect = [this](TSocketConnection &s) {
        ServerSocket1ClientDisconnect(s);
    };
    ServerSocket1->OnClientRead = [this](TSocketConnection &s) { ServerSocket1ClientRead(s); };

    // While hosting, the router is asked to let players on the internet in;
    // what it answered heads the host's addresses.
    new CopyInternetAddress(*m_router, this, {Panel3, StatusBar1});
    connect(m_router, &PortMapping::changed, this, &TForm1::updateAnnouncement);
    ServerSocket1->OnClientError = [this](TSocketConnection &s, SocketErrorEvent e, int &code) {
        ServerSocket1ClientError(s, e, code);
    };
    // While the host waits for its guest to come back, no one else comes in.
    ServerSocket1->Admits = [this](const QHostAddress &peer) {
        return m_reconnection.admits(peer);
    };
    m_reconnection.onRetry = [this] { rejoin(); };
    m_reconnection.onGiveUp = [this] { waitRanOut(); };
    m_reconnection.onTakenUp = [this] {
        if (TSocketConnection *peer = Peer()) {
            showPeer(*peer);
            Sound("Connection.wav", SoundMode::Asynchronous);
        }
    };
}

TForm1::~TForm1() = default;

// ---------------------------------------------------------------------------
// Connection control

void TForm1::Button1Click()
{
    if (ClientSocket1->Active() || guestWaiting()) {
        Sound("Error.wav", SoundMode::Synchronous);
        return;
    }
    if (ServerSocket1->Active()) {
        m_reconnection.stop();
        SetStatusText(QStringLiteral("No Connection"));
        Button1->setText(QStringLiteral("Create Server"));
        ServerSocket1->SetActive(false);
        m_router->stop();
        SetGamePanel(QStringLiteral("Game Stoped"));
        game.GameStarted = false;
        updateAnnouncement();
        return;
    }
    // One role at a time: hosting abandons a join still waiting for its
    // answer, as a new Join does, so that no late connection lands here.
    if (ClientSocket1->Socket()) {
        ClientSocket1->SetActive(false);
        Button2->setText(QStringLiteral("Join Server"));
    }
    Button1->setText(QStringLiteral("Close Server"));
    SetGamePanel(QStringLiteral("Waiting Player"));
    ServerSocket1->SetActive(true);
    // The router is asked for the game's own port alone, the one players type
    // by default.
    if (ServerSocket1->ListeningPort() == GamePort)
        m_router->start(GamePort);
    updateAnnouncement();
}

void TForm1::Button2Click()
{
    if (ServerSocket1->Active()) {
        Sound("Error.wav", SoundMode::Synchronous);
        return;
    }
    if (guestWaiting()) {
        // Gives up waiting for the host: the steps of a connection's end.
        m_reconnection.stop();
        SetStatusText(QStringLiteral("No Connection"));
        ClientSocket1->SetActive(false); // the attempt under way, if any
        guestDisconnectSteps();
        return;
    }
    if (ClientSocket1->Active()) {
        m_reconnection.stop();
        SetStatusText(QStringLiteral("No Connection"));
        m_turnedAway.forget();
        ClientSocket1->SetActive(false);
        Button2->setText(QStringLiteral("Join Server"));
        return;
    }
    // The box offers the games found on the network while it is open, and
    // the computer on this machine; a game picked from its list is joined at
    // its address and port.
    const GameDiscovery::Browsing browsing = m_discovery.browse();
    JoinOffers offers(m_discovery.games());
    const auto answer = InputQueryOffering(QStringLiteral("Join Server"),
                                           QStringLiteral("Enter Host"), &offers, this);
    if (!answer)
        return;
    if (const auto computer = ComputerChoiceOf(answer->text)) {
        playComputer(*computer);
        return;
    }
    const auto picked = answer->picked ? m_discovery.games()->find(answer->text) : std::nullopt;
    if (answer->picked && !picked) {
        // Withdrawn while the box was open: its label is no host's name.
        ShowMessage(QStringLiteral("That game is gone: its host has closed it or found a player."),
                    this);
        return;
    }
    // A port picked or typed holds for this join alone: the next one goes to
    // the game's own port again, unless it names another.
    if (m_portBeforeJoin)
        ClientSocket1->Port = *std::exchange(m_portBeforeJoin, std::nullopt);
    JoinTarget target;
    if (picked) {
        target = {picked->host, picked->port};
    } else {
        const auto parsed = ParseJoinTarget(answer->text);
        if (const auto *bad = std::get_if<BadPort>(&parsed)) {
            ShowMessage(BadPortText(*bad), this);
            return;
        }
        target = std::get<JoinTarget>(parsed);
    }
    ClientSocket1->Host = target.host;
    if (target.port) {
        m_portBeforeJoin = ClientSocket1->Port;
        ClientSocket1->Port = *target.port;
    }
    ClientSocket1->SetActive(true);
    Button2->setText(QStringLiteral("Disconnect"));
}

void TForm1::playComputer(const ComputerChoice &choice)
{
    if (ClientSocket1->Active() || ServerSocket1->Active()) {
        Sound("Error.wav", SoundMode::Synchronous);
        return;
    }
    m_computer->start(choice);
}

void TForm1::Form1Close()
{
    const bool guestWasWaiting = guestWaiting();
    m_reconnection.stop();
    if (ServerSocket1->Active())
        ServerSocket1->SetActive(false);
    m_turnedAway.forget();
    m_router->stop();
    if (ClientSocket1->Active())
        ClientSocket1->SetActive(false);
    if (guestWasWaiting) {
        ClientSocket1->SetActive(false); // the attempt under way, if any
        guestDisconnectSteps();
    }
    updateAnnouncement();
}

void TForm1::ServerSocket1ClientConnect(TSocketConnection &Socket)
{
    m_hostFramer.Reset();
    watchPace(Socket, m_hostPace);
    // Only the guest that was waited for gets in while the host waits.
    if (m_reconnection.waiting() && m_reconnection.role() == Role::Host) {
        connectionResumed(Socket);
        updateAnnouncement();
        return;
    }
    updateAnnouncement();
    m_reconnection.startSession();
    ConnectionMade(Socket, Role::Host);
}

void TForm1::ClientSocket1Connect(TSocketConnection &Socket)
{
    m_guestFramer.Reset();
    m_turnedAway.connected();
    watchPace(Socket, m_guestPace);
    if (guestWaiting()) {
        connectionResumed(Socket);
        return;
    }
    m_reconnection.startSession();
    ConnectionMade(Socket, Role::Guest);
}

void TForm1::watchPace(TSocketConnection &socket, PeerPace &pace)
{
    pace.reset();
    pace.arrived(socket.Peek(socket.BytesAvailable())); // what came with the connection
    socket.OnArrival = [&pace](QByteArrayView bytes) { pace.arrived(bytes); };
}

void TForm1::ConnectionMade(TSocketConnection &socket, Role role)
{
    m_boxBreather = {}; // a new peer's boxes owe nothing to an old one's
    SetGamePanel(QStringLiteral("Game Started"));
    game.SetupGame(role);
    ShowCounts(2, 2);
    SetTurnIndicator(role == Role::Host ? TurnState::Yours : TurnState::Enemy);
    RepaintMap();
    showPeer(socket);
    Sound("Connection.wav", SoundMode::Asynchronous);
}

void TForm1::connectionResumed(TSocketConnection &)
{
    // The board, the turn and the highlights are as the broken connection
    // left them. The peer is named, with the connection's sound, once the
    // connection holds (onTakenUp): a host that still holds the broken one
    // turns the guest's attempts away at once, and those come and go unseen.
    m_boxBreather = {};
    // Last: a send that fails here breaks this connection in turn.
    if (const std::string again = m_reconnection.resumed(game); !again.empty())
        SendToPeer(again);
}

void TForm1::showPeer(TSocketConnection &socket)
{
    // The address at once; the name once the name servers have given it.
    const QString connectedTo = QStringLiteral("Connected to ") + socket.RemoteAddress();
    SetStatusText(connectedTo);
    FocusBoardInGame();
    socket.LookUpRemoteHost([this, connectedTo](const QString &name) {
        if (!name.isEmpty() && StatusBar1->simpleText() == connectedTo)
            SetStatusText(QStringLiteral("Connected to ") + name);
    });
}

void TForm1::ClientSocket1Disconnect(TSocketConnection &)
{
    m_guestFramer.Reset();
    // A connection that broke is waited for; so is one taken up again that
    // the host turned away at once, still holding the broken one.
    if (m_reconnection.unconfirmed() && m_reconnection.role() == Role::Guest)
        m_reconnection.waitOn();
    if (guestWaiting()) {
        m_turnedAway.forget(); // a game of its own, not a busy host
        SetStatusText(reconnectingText());
        return;
    }
    guestDisconnectSteps();
}

void TForm1::guestDisconnectSteps()
{
    Button2->setText(QStringLiteral("Join Server"));
    SetStatusText(QStringLiteral("No Connection"));
    game.GameStarted = false;
    Sound("Disconnect.wav", SoundMode::Synchronous);
    SetGamePanel(QStringLiteral("Game Stopped"));
    game.ClearMap();
    RepaintMap();
    if (m_turnedAway.turnedAway())
        ShowMessage(QStringLiteral("The host is busy: it already has a player."), this);
}

void TForm1::ServerSocket1ClientDisconnect(TSocketConnection &)
{
    // The connection leaves the server's list once this handler has returned.
    QTimer::singleShot(0, this, &TForm1::updateAnnouncement);
    m_hostFramer.Reset();
    if (m_reconnection.unconfirmed() && m_reconnection.role() == Role::Host)
        m_reconnection.waitOn();
    if (m_reconnection.waiting() && m_reconnection.role() == Role::Host) {
        SetStatusText(reconnectingText());
        return;
    }
    hostDisconnectSteps();
}

void TForm1::hostDisconnectSteps()
{
    SetStatusText(QStringLiteral("No Connection"));
    game.GameStarted = false;
    Sound("Disconnect.wav", SoundMode::Synchronous);
    SetGamePanel(QStringLiteral("Waiting Player"));
    game.ClearMap();
    RepaintMap();
}

void TForm1::ClientSocket1Error(TSocketConnection &, SocketErrorEvent, int &ErrorCode)
{
    // A game's connection that breaks is waited for; an attempt of that wait
    // that fails is followed by the next. The error is dealt with.
    if (ClientSocket1->Active() && ErrorCode != 0) {
        m_reconnection.startWaiting(Role::Guest, ErrorCode);
        ErrorCode = 0;
        return;
    }
    if (guestWaiting()) {
        ErrorCode = 0;
        return;
    }
    // The error code stays as it is: the socket reports it once more, in the
    // default error box, when this handler returns.
    m_turnedAway.forget();
    ShowMessage(QStringLiteral("Can`t find server!"), this, QStringLiteral("Can't find server!"));
    Button2->setText(QStringLiteral("Join Server"));
}

void TForm1::ServerSocket1ClientError(TSocketConnection &Socket, SocketErrorEvent, int &ErrorCode)
{
    // The guest's connection broke: the host waits for that guest to come
    // back. (Any other connection has no game: its error shows as it is.)
    if (ErrorCode == 0 || &Socket != ServerSocket1->Connections(0))
        return;
    m_reconnection.startWaiting(Role::Host, ErrorCode, QHostAddress(Socket.RemoteAddress()));
    ErrorCode = 0;
}

bool TForm1::guestWaiting() const
{
    return m_reconnection.waiting() && m_reconnection.role() == Role::Guest;
}

void TForm1::rejoin()
{
    // An attempt that has just been answered is let be: its connect event
    // is on its way.
    if (ClientSocket1->Socket() && ClientSocket1->Socket()->Connected())
        return;
    try {
        ClientSocket1->SetActive(true); // the attempt under way gives way to a new one
    } catch (const SocketError &) {
        // Refused at once (no route yet, say): the next attempt follows.
    }
}

void TForm1::waitRanOut()
{
    // As if the connection had broken just now, with the code it broke with.
    const QString error = ErrorText(SocketError::asynchronous(m_reconnection.code()));
    if (m_reconnection.role() == Role::Guest) {
        ClientSocket1->SetActive(false); // the attempt under way, if any
        ShowMessage(QStringLiteral("Can`t find server!"), this);
        Button2->setText(QStringLiteral("Join Server"));
        ShowErrorBox(error);
        guestDisconnectSteps();
    } else {
        ShowErrorBox(error);
        if (ServerSocket1->Active())
            hostDisconnectSteps();
    }
}

void TForm1::NewGame()
{
    SetGamePanel(QStringLiteral("Game Started"));
    ShowCounts(2, 2);
    if (ServerSocket1->Active()) {
        game.SetupGame(Role::Host);
        SetTurnIndicator(TurnState::Yours);
    }
    if (ClientSocket1->Active()) {
        game.SetupGame(Role::Guest);
        SetTurnIndicator(TurnState::Enemy);
    }
    RepaintMap();
    FocusBoardInGame();
}

void TForm1::SendToPeer(std::string_view text)
{
    m_boxBreather = {}; // the peer answers now: its boxes need not wait
    // Kept for taking the game up again: with no peer (its connection broke)
    // this is what goes out once it is back.
    m_reconnection.sent(text);
    if (ServerSocket1->Active() && ServerSocket1->ActiveConnections() > 0)
        m_hostPace.answerDue();
    if (ClientSocket1->Active())
        m_guestPace.answerDue();
    if (ServerSocket1->Active() && ServerSocket1->ActiveConnections() > 0)
        ServerSocket1->Connections(0)->SendText(text);
    if (ClientSocket1->Active())
        ClientSocket1->Socket()->SendText(text);
}

TSocketConnection *TForm1::Peer() const
{
    if (ServerSocket1->Active() && ServerSocket1->ActiveConnections() > 0)
        return ServerSocket1->Connections(0);
    if (ClientSocket1->Active())
        return ClientSocket1->Socket();
    return nullptr;
}

void TForm1::updateAnnouncement()
{
    // A game on loopback alone (against the computer) is for no one else;
    // nor is one whose host waits for its guest to come back.
    const bool listening = ServerSocket1->Active()
                           && !ServerSocket1->ListeningAddress().isLoopback();
    const bool waitingForGuest = m_reconnection.waiting() && m_reconnection.role() == Role::Host;
    m_discovery.setAnnounced(listening && ServerSocket1->ActiveConnections() == 0
                                 && !waitingForGuest,
                             ServerSocket1->ListeningPort());
    const QStringList addresses = listening ? HostAddresses() : QStringList();
    QStringList lines;
    if (const QString internet = InternetAddressReport(*m_router, ServerSocket1->ListeningPort());
        listening && !internet.isEmpty())
        lines << internet;
    if (!addresses.isEmpty())
        lines << QStringLiteral("Host addresses: ") + addresses.join(QStringLiteral(", "));
    const QString where = lines.join(u'\n');
    for (QWidget *shown : {static_cast<QWidget *>(Panel3), static_cast<QWidget *>(StatusBar1)}) {
        shown->setToolTip(where);
        shown->setAccessibleDescription(where);
    }
}

// ---------------------------------------------------------------------------
// Turn exchange

void TForm1::Image2MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    if (!game.GameStarted || !game.YourTurn) {
        Sound("Error.wav", SoundMode::Asynchronous);
        return;
    }
    const int x = cellAt({X, Y}).x();
    const int y = cellAt({X, Y}).y();
    if (!game.TryMove(x, y)) {
        Sound("Error.wav", SoundMode::Asynchronous);
        return;
    }
    Sound("Click.wav", SoundMode::Asynchronous);
    RepaintMap();
    HighlightOwnMove(x, y);
    const std::string text = MoveMessage(game, x, y);
    ShowCounts(game.YourBlocks, game.EnemyBlocks);
    SendToPeer(text);
    game.YourTurn = false;
    SetTurnIndicator(TurnState::Enemy);
    if (game.GameOver())
        EndOfGame();
}

void TForm1::Button4Click()
{
    if (!game.GameStarted || !game.YourTurn) {
        Sound("Error.wav", SoundMode::Asynchronous);
        return;
    }
    const std::string text = SkipMessage(game);
    ShowCounts(game.YourBlocks, game.EnemyBlocks);
    SendToPeer(text);
    game.YourTurn = false;
    SetTurnIndicator(TurnState::Enemy);
}

void TForm1::Button5Click()
{
    if (!ClientSocket1->Active() && !ServerSocket1->Active()) {
        Sound("Error.wav", SoundMode::Synchronous);
        return;
    }
    if (ServerSocket1->Active() && ServerSocket1->ActiveConnections() == 0) {
        Sound("Error.wav", SoundMode::Synchronous);
        return;
    }
    m_turnedAway.forget(); // a player who asks for a new game has had one
    PeerHold hold(Peer());
    if (!Confirm(QStringLiteral("Are You Sure?"), this))
        return;
    // What the peer sent while the box was open belongs to the game that ends
    // now: it is played first, before "New" goes out and the new game starts,
    // so that both sides start from the same board. A peer that left
    // meanwhile has had its disconnect steps, and there is no one to tell.
    m_breatherWaived = true;
    hold.releaseNow();
    m_breatherWaived = false;
    if (!Peer())
        return;
    SendToPeer(NewGameText);
    NewGame();
}

void TForm1::ServerSocket1ClientRead(TSocketConnection &Socket)
{
    ReceiveFrom(Socket, m_hostFramer, m_hostPace, ReceiveOrder::Host);
}

void TForm1::ClientSocket1Read(TSocketConnection &Socket)
{
    m_turnedAway.heard();
    ReceiveFrom(Socket, m_guestFramer, m_guestPace, ReceiveOrder::Guest);
}

void TForm1::ReceiveFrom(TSocketConnection &socket, MessageFramer &framer, const PeerPace &pace,
                         ReceiveOrder order)
{
    const QByteArray bytes = socket.Peek(socket.BytesAvailable());
    if (pace.flooded() && TooManyWaiting(framer, bytes)) {
        framer.Reset();
        socket.Close(); // this role's disconnect steps
        ShowMessage(QStringLiteral("The other side sent more messages than a game allows. "
                                   "The connection was closed."),
                    this);
        return;
    }
    // Cuts the next whole (or malformed) message out of what has arrived; a
    // malformed text drops the rest of what was offered with it. Nothing is
    // taken from the socket until the message is played.
    MessageFramer next = framer;
    const std::size_t taken = next.Feed(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!next.HasMessage()) {
        framer = next;
        socket.Skip(static_cast<qint64>(taken));
        return;
    }
    const std::string message = *next.Take();
    if (pace.hurried() && !m_boxBreather.hasExpired() && !m_breatherWaived && OpensBox(message)) {
        socket.Pause(
            std::chrono::ceil<std::chrono::milliseconds>(m_boxBreather.remainingTimeAsDuration()));
        return;
    }
    framer = next;
    socket.Skip(static_cast<qint64>(taken));
    const Role role = order == ReceiveOrder::Host ? Role::Host : Role::Guest;
    const Reconnection::Verdict verdict = m_reconnection.judge(message, game, role);
    m_reconnection.received(message);
    if (verdict == Reconnection::Verdict::Ignore)
        return; // a copy of what has been played already
    // One message is one flow of play, run to its end: an error ends that
    // flow alone, and what arrives meanwhile waits its turn. The next message
    // comes from the event loop.
    bool boxShown = true; // the error box, unless the flow ends in order
    {
        const PeerHold hold(&socket);
        RunHandler([&] {
            if (verdict == Reconnection::Verdict::StartOver)
                NewGame(); // the peer has started over; its board is the new game's
            boxShown = ReceiveMessage(message, order);
        });
    }
    if (boxShown)
        m_boxBreather.setRemainingTime(Breather);
}

bool TForm1::ReceiveMessage(const std::string &text, ReceiveOrder order)
{
    if (IsNewGameMessage(text)) {
        ShowMessage(QStringLiteral("Enemy start new game!"), this);
        NewGame();
        return true;
    }
    DecodeBoard(game, text);
    RepaintMap();
    const Trailer trailer = ReadTrailer(text);
    const bool skipped = std::holds_alternative<SkipTrailer>(trailer);
    if (skipped) {
        ShowMessage(QStringLiteral("Enemy Skiped This Turn!"), this,
                    QStringLiteral("Enemy skipped this turn!"));
    } else {
        const auto [x, y] = std::get<MoveTrailer>(trailer);
        HighlightEnemyMove(x, y);
    }
    if (order == ReceiveOrder::Guest) {
        Sound("Click.wav", SoundMode::Synchronous);
        ShowCounts(game.YourBlocks, game.EnemyBlocks);
        game.YourTurn = true;
    } else {
        ShowCounts(game.YourBlocks, game.EnemyBlocks);
        game.YourTurn = true;
        Sound("Click.wav", SoundMode::Synchronous);
    }
    SetTurnIndicator(TurnState::Yours);
    if (game.GameOver())
        EndOfGame();
    return skipped;
}

void TForm1::EndOfGame()
{
    SetTurnIndicator(TurnState::Idle);
    game.GameStarted = false;
    SetGamePanel(QStringLiteral("Game Stoped"));
    switch (const Outcome outcome = game.GameResult()) {
    case Outcome::Win:
        Sound("IFeelGood.wav", SoundMode::Asynchronous);
        ShowResultBanner(outcome);
        break;
    case Outcome::Loss:
        Sound("holyshit.wav", SoundMode::Asynchronous);
        ShowResultBanner(outcome);
        break;
    case Outcome::Draw:
        ShowResultBanner(outcome);
        break;
    }
}

} // namespace zentavo
