#include "play/form1.h"

#include "computer/offers.h"
#include "core/wire.h"
#include "net/foundgames.h"
#include "net/hostaddresses.h"
#include "net/routerport.h"
#include "platform/announcer.h"
#include "platform/boxes.h"
#include "platform/handler.h"
#include "platform/sound.h"
#include "play/computeropponent.h"
#include "play/gameconnection.h"
#include "play/internetaddress.h"
#include "play/invitation.h"
#include "play/soloplay.h"
#include "ui/boardview.h"
#include "ui/panel.h"
#include "ui/statusbar.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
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

// The most connections the host keeps while it waits for its guest: the
// guest coming back among strangers, a second machine behind its router.
constexpr std::size_t CandidateLimit = 4;

const QString FloodNotice = QStringLiteral(
    "The other side sent more messages than a game allows. The connection was closed.");

// What the status bar says while a broken connection is being taken up again.
QString reconnectingText()
{
    return QStringLiteral("Connection lost: re-establishing it...");
}

} // namespace

TForm1::TForm1(const WindowOptions &options, QWidget *parent)
    : MainWindow(options, parent)
    , ClientSocket1(new TClientSocket(this))
    , ServerSocket1(new TServerSocket(this))
    , m_hostPort(options.port)
    , m_computer(new ComputerOpponent(*this))
    , m_solo(new SoloPlay(*this))
    , m_router(new RouterPort(this))
    , m_invite(new InviteOverTor(*m_router, this, {Panel3, StatusBar1}))
{
    ClientSocket1->Port = options.port;
    ClientSocket1->OnConnect = [this](TSocketConnection &s) { ClientSocket1Connect(s); };
    ClientSocket1->OnDisconnect = [this](TSocketConnection &s) { ClientSocket1Disconnect(s); };
    ClientSocket1->OnRead = [this](TSocketConnection &s) { ClientSocket1Read(s); };
    ClientSocket1->OnError = [this](TSocketConnection &s, SocketErrorEvent e, int &code) {
        ClientSocket1Error(s, e, code);
    };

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
    new CopyInternetAddress(*m_router, *m_invite, this, {Panel3, StatusBar1});
    connect(m_router, &RouterPort::changed, this, &TForm1::updateAnnouncement);
    connect(m_invite, &InviteOverTor::changed, this, &TForm1::updateAnnouncement);
    // A screen reader is told once when the invitation is ready, or why it
    // is not; the progress is in the addresses that S tells.
    connect(m_invite, &InviteOverTor::changed, this, [this] {
        const bool failed = m_invite->tor() && m_invite->asked()
                            && m_invite->tor()->state() == TorPort::State::Failed;
        const int told = m_invite->ready() ? 1 : failed ? 2 : 0;
        if (told != 0 && told != m_inviteTold)
            announcer()->say(told == 1 ? QStringLiteral("Invitation ready: Ctrl+C copies it.")
                                       : m_invite->report());
        m_inviteTold = told;
    });
    setTorSettings({});
    ServerSocket1->OnClientError = [this](TSocketConnection &s, SocketErrorEvent e, int &code) {
        ServerSocket1ClientError(s, e, code);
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

void TForm1::setTorSettings(const tor::Settings &settings)
{
    m_torSettings = settings;
    if (m_torSettings.directory.isEmpty())
        m_torSettings.directory = tor::DefaultDirectory();
    tor::Settings hosting = m_torSettings;
    hosting.directory += QStringLiteral("/host");
    m_invite->setSettings(hosting);
    m_guestTor.reset();
}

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
        dropCandidates();
        SetStatusText(QStringLiteral("No Connection"));
        Button1->setText(QStringLiteral("Create Server"));
        ServerSocket1->SetActive(false);
        updateConnectionLimit();
        m_router->stop();
        m_invite->hosting(0);
        SetGamePanel(QStringLiteral("Game Stoped"));
        game.GameStarted = false;
        updateAnnouncement();
        return;
    }
    host({QHostAddress::Any, m_hostPort});
}

void TForm1::host(const Hosting &hosting)
{
    // One role at a time: hosting abandons a join still waiting for its
    // answer, as a new Join does, so that no late connection lands here.
    if (ClientSocket1->Socket()) {
        ClientSocket1->SetActive(false);
        Button2->setText(QStringLiteral("Join Server"));
    }
    Button1->setText(QStringLiteral("Close Server"));
    SetGamePanel(QStringLiteral("Waiting Player"));
    ServerSocket1->Address = hosting.address;
    ServerSocket1->Port = hosting.port;
    ServerSocket1->SetActive(true);
    // The router is asked for the game's own port alone, the one players type
    // by default, and never for a game on loopback.
    if (ServerSocket1->ListeningPort() == GamePort
        && !ServerSocket1->ListeningAddress().isLoopback())
        m_router->start(GamePort);
    // The onion, when asked for: never for a game on loopback alone.
    if (ServerSocket1->Active() && !ServerSocket1->ListeningAddress().isLoopback())
        m_invite->hosting(ServerSocket1->ListeningPort());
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
        if (m_connection)
            m_connection->turnedAway().forget();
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
    if (answer->picked) {
        if (!answer->entry.isValid()) {
            // Withdrawn while the box was open.
            ShowMessage(
                QStringLiteral("That game is gone: its host has closed it or found a player."),
                this);
        } else if (const auto computer = offers.computerAt(answer->entry)) {
            playComputer(*computer);
        } else {
            join({answer->entry.data(FoundGames::HostRole).toString(),
                  static_cast<quint16>(answer->entry.data(FoundGames::PortRole).toUInt())});
        }
        return;
    }
    if (LooksLikeInvitation(answer->text)) {
        const auto invitation = ParseInvitation(answer->text);
        if (const auto *damage = std::get_if<InvitationDamage>(&invitation)) {
            ShowMessage(damage->text, this);
            return;
        }
        join(std::get<Invitation>(invitation));
        return;
    }
    const auto parsed = ParseJoinTarget(answer->text);
    if (const auto *bad = std::get_if<BadPort>(&parsed)) {
        ShowMessage(BadPortText(*bad), this);
        return;
    }
    join(std::get<JoinTarget>(parsed));
}

void TForm1::join(const JoinTarget &target)
{
    // A port picked or typed holds for this join alone (and for joining the
    // same game again after a drop): the next one goes to the client's own
    // port again, unless it names another.
    if (m_portBeforeJoin)
        ClientSocket1->Port = *std::exchange(m_portBeforeJoin, std::nullopt);
    ClientSocket1->Host = target.host;
    ClientSocket1->Addresses.clear();
    ClientSocket1->Proxy.reset();
    if (target.port) {
        m_portBeforeJoin = ClientSocket1->Port;
        ClientSocket1->Port = *target.port;
    }
    ClientSocket1->SetActive(true);
    Button2->setText(QStringLiteral("Disconnect"));
}

void TForm1::join(const Invitation &invitation)
{
    if (m_portBeforeJoin)
        ClientSocket1->Port = *std::exchange(m_portBeforeJoin, std::nullopt);
    ClientSocket1->Host.clear();
    ClientSocket1->Addresses.clear();
    for (const Invitation::Address &way : invitation.addresses)
        ClientSocket1->Addresses.append({way.address, way.port});
    ClientSocket1->Proxy.reset();
    m_torFailure.clear();
    if (!invitation.onion.isEmpty()) {
        // Tor is started only now, and only if no direct address answers in
        // time; the key goes to it alone.
        const QByteArray id = invitation.onion;
        const tor::SecretBytes key(invitation.onionKey);
        ClientSocket1->Proxy = TClientSocket::ProxyRoute{
            invitation.onionHost(), GamePort,
            [this, id, key](std::function<void(const sockets::SocketEndpoint &)> ready,
                            std::function<void(int)> failed) {
                if (!m_guestTor) {
                    tor::Settings guest = m_torSettings;
                    guest.directory += QStringLiteral("/guest");
                    m_guestTor = std::make_unique<TorPort>(guest);
                    connect(m_guestTor.get(), &TorPort::progressed, this, [this] {
                        if (!ClientSocket1->Active() && ClientSocket1->Socket()
                            && m_guestTor->state() == TorPort::State::Bootstrapping)
                            SetStatusText(QStringLiteral("Joining through Tor: %1 % (%2)")
                                              .arg(m_guestTor->percent())
                                              .arg(m_guestTor->summary()));
                    });
                }
                m_guestTor->authorize(id, key, [this, ready, failed](const QString &failure) {
                    if (failure.isEmpty()) {
                        const tor::Endpoint socks = m_guestTor->socksEndpoint();
                        ready({socks.path, socks.address, socks.port});
                        return;
                    }
                    m_torFailure = failure;
                    failed(ENETUNREACH);
                });
            }};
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

bool TForm1::connected() const
{
    return ClientSocket1->Active() || ServerSocket1->Active() || guestWaiting();
}

bool TForm1::againstComputer() const
{
    return m_computer->peer() && Peer();
}

void TForm1::leaveGame()
{
    if (ServerSocket1->Active())
        Button1Click(); // Close Server
    else if (ClientSocket1->Active() || guestWaiting())
        Button2Click(); // Disconnect
}

void TForm1::HintAsked()
{
    m_solo->hint();
}

void TForm1::UndoAsked()
{
    m_solo->undo();
}

void TForm1::RedoAsked()
{
    m_solo->redo();
}

void TForm1::ComputerGameAsked()
{
    m_solo->chooseComputerGame();
}

void TForm1::CopyGameAsked()
{
    m_solo->copy();
}

void TForm1::PasteGameAsked()
{
    m_solo->paste();
}

void TForm1::Form1Close()
{
    const bool guestWasWaiting = guestWaiting();
    m_reconnection.stop();
    dropCandidates();
    if (ServerSocket1->Active())
        ServerSocket1->SetActive(false);
    updateConnectionLimit();
    if (m_connection)
        m_connection->turnedAway().forget();
    m_router->stop();
    // The game's tors end with it, and the service with them.
    m_invite->hosting(0);
    if (m_guestTor)
        m_guestTor->stop();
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
    // While the host waits, a connection is heard before anything else.
    if (hostWaiting() || m_endingWait) {
        // The oldest gives way to the newest: strangers that say nothing
        // never hold the door against the guest, whose next attempt comes.
        if (m_candidates.size() >= CandidateLimit) {
            if (TSocketConnection *oldest = m_candidates.front()->socket())
                dropCandidate(*oldest);
            else
                m_candidates.erase(m_candidates.begin());
        }
        m_candidates.push_back(std::make_unique<GameConnection>(Socket, Role::Host));
        return;
    }
    m_connection = std::make_unique<GameConnection>(Socket, Role::Host);
    updateAnnouncement();
    m_reconnection.startSession();
    ConnectionMade(Socket, Role::Host);
}

void TForm1::ClientSocket1Connect(TSocketConnection &Socket)
{
    m_connection = std::make_unique<GameConnection>(Socket, Role::Guest);
    if (guestWaiting()) {
        connectionResumed();
        return;
    }
    m_reconnection.startSession();
    ConnectionMade(Socket, Role::Guest);
}

void TForm1::ConnectionMade(TSocketConnection &socket, Role role)
{
    SetGamePanel(QStringLiteral("Game Started"));
    game.SetupGame(role);
    ShowCounts(2, 2);
    SetTurnIndicator(role == Role::Host ? TurnState::Yours : TurnState::Enemy);
    RepaintMap();
    showPeer(socket);
    Sound("Connection.wav", SoundMode::Asynchronous);
    m_solo->started(role);
    m_solo->turnShown();
}

void TForm1::connectionResumed()
{
    // The board, the turn and the highlights are as the broken connection
    // left them. The peer is named, with the connection's sound, once the
    // connection holds (onTakenUp): a host that still holds the broken one
    // turns the guest's attempts away at once, and those come and go unseen.
    // Last: a send that fails here breaks this connection in turn.
    if (const std::string again = m_reconnection.resumed(game); !again.empty())
        SendToPeer(again);
}

void TForm1::showPeer(TSocketConnection &socket)
{
    // The computer on this machine by its level, in place of the loopback
    // address.
    if (m_computer->peer()) {
        SetStatusText(
            QStringLiteral("Connected to the computer, level %1").arg(m_computer->level()));
        FocusBoardInGame();
        return;
    }
    // The address at once; the name once the name servers have given it.
    const QString connectedTo = QStringLiteral("Connected to ") + socket.RemoteAddress();
    SetStatusText(connectedTo);
    FocusBoardInGame();
    socket.LookUpRemoteHost([this, connectedTo](const QString &name) {
        if (!name.isEmpty() && StatusText() == connectedTo)
            SetStatusText(QStringLiteral("Connected to ") + name);
    });
}

void TForm1::ClientSocket1Disconnect(TSocketConnection &)
{
    const std::unique_ptr<GameConnection> ended = std::move(m_connection);
    // A connection that broke is waited for; so is one taken up again that
    // the host turned away at once, still holding the broken one.
    if (m_reconnection.unconfirmed() && m_reconnection.role() == Role::Guest)
        m_reconnection.waitOn();
    if (guestWaiting()) {
        SetStatusText(reconnectingText()); // a game of its own, not a busy host
        return;
    }
    guestDisconnectSteps(ended && ended->turnedAway().turnedAway());
}

void TForm1::guestDisconnectSteps(bool turnedAway)
{
    Button2->setText(QStringLiteral("Join Server"));
    SetStatusText(QStringLiteral("No Connection"));
    game.GameStarted = false;
    Sound("Disconnect.wav", SoundMode::Synchronous);
    SetGamePanel(QStringLiteral("Game Stopped"));
    game.ClearMap();
    RepaintMap();
    if (turnedAway)
        ShowMessage(QStringLiteral("The host is busy: it already has a player."), this);
}

void TForm1::ServerSocket1ClientDisconnect(TSocketConnection &Socket)
{
    // The connection leaves the server's list once this handler has returned.
    QTimer::singleShot(0, this, &TForm1::updateAnnouncement);
    if (candidate(Socket)) {
        dropCandidate(Socket);
        return;
    }
    // Only the end of the connection the game is played on ends it: a
    // stranger's, whose end waited behind its box, ends nothing.
    if (!m_connection || !(m_connection->is(Socket) || !m_connection->socket()))
        return;
    m_connection.reset();
    if (hostWaiting()) {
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
    if (ClientSocket1->Active() && ErrorCode != 0 && m_reconnection.worthWaitingFor(Role::Guest)) {
        m_reconnection.startWaiting(Role::Guest, ErrorCode);
        ErrorCode = 0;
        return;
    }
    if (guestWaiting()) {
        ErrorCode = 0;
        return;
    }
    // A broken connection was not turned away by a busy host.
    if (m_connection)
        m_connection->turnedAway().forget();
    // The error code stays as it is: the socket reports it once more, in the
    // default error box, when this handler returns. What Tor said comes
    // first, when the way through it failed.
    if (!m_torFailure.isEmpty())
        ShowMessage(std::exchange(m_torFailure, QString()), this);
    ShowMessage(QStringLiteral("Can`t find server!"), this, QStringLiteral("Can't find server!"));
    Button2->setText(QStringLiteral("Join Server"));
}

void TForm1::ServerSocket1ClientError(TSocketConnection &Socket, SocketErrorEvent, int &ErrorCode)
{
    // The guest's connection broke: once the guest has said a word of the
    // game on it, the host waits for it to come back. Any other connection
    // (a candidate, a stranger, a guest that never spoke) just ends, with
    // the disconnect steps if the game was played on it: a scanner's reset
    // is not worth a box.
    if (ErrorCode == 0)
        return;
    if (m_connection && m_connection->is(Socket) && m_reconnection.worthWaitingFor(Role::Host)) {
        m_reconnection.startWaiting(Role::Host, ErrorCode);
        updateConnectionLimit();
        updateAnnouncement();
    }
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
    // A way through Tor takes seconds: an attempt under way is let be.
    if (ClientSocket1->Proxy && ClientSocket1->Socket())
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
        // A connection made while this is told waits: the game it gets is
        // a new one, started once the old one has ended here.
        m_endingWait = true;
        ShowErrorBox(error);
        if (ServerSocket1->Active())
            hostDisconnectSteps();
        m_endingWait = false;
        startWithCandidate();
    }
}

bool TForm1::hostWaiting() const
{
    return m_reconnection.waiting() && m_reconnection.role() == Role::Host;
}

GameConnection *TForm1::candidate(const TSocketConnection &socket) const
{
    for (const auto &c : m_candidates)
        if (c->is(socket))
            return c.get();
    return nullptr;
}

void TForm1::dropCandidate(const TSocketConnection &socket)
{
    const auto at = std::find_if(m_candidates.begin(), m_candidates.end(),
                                 [&](const auto &c) { return c->is(socket); });
    if (at == m_candidates.end())
        return;
    const std::unique_ptr<GameConnection> dropped = std::move(*at);
    m_candidates.erase(at);
    if (TSocketConnection *connection = dropped->socket(); connection && connection->Connected())
        connection->Close();
}

void TForm1::dropCandidates()
{
    while (!m_candidates.empty())
        if (TSocketConnection *socket = m_candidates.front()->socket())
            dropCandidate(*socket);
        else
            m_candidates.erase(m_candidates.begin());
}

void TForm1::updateConnectionLimit()
{
    ServerSocket1->MaxConnections = hostWaiting() || m_endingWait ? int(CandidateLimit) + 1 : 1;
}

void TForm1::startWithCandidate()
{
    updateConnectionLimit();
    // The first connection still there gets a new game; the rest go.
    while (!m_candidates.empty() && !m_connection) {
        std::unique_ptr<GameConnection> first = std::move(m_candidates.front());
        m_candidates.erase(m_candidates.begin());
        TSocketConnection *socket = first->socket();
        if (!socket || !socket->Connected() || !ServerSocket1->Active())
            continue;
        m_connection = std::move(first);
        m_reconnection.startSession();
        ConnectionMade(*socket, Role::Host);
        // What it said meanwhile is played now.
        if (socket->BytesAvailable() > 0)
            QTimer::singleShot(0, socket, [this, socket] { ReceiveFrom(*socket); });
    }
    dropCandidates();
    updateAnnouncement();
}

void TForm1::hearCandidate(TSocketConnection &socket)
{
    GameConnection *heard = candidate(socket);
    if (!heard || m_endingWait)
        return; // heard once the end of the wait has been told
    const GameConnection::Next next = heard->next();
    switch (next.kind) {
    case GameConnection::Next::Kind::Nothing:
    case GameConnection::Next::Kind::Paused:
        return;
    case GameConnection::Next::Kind::Flood:
        dropCandidate(socket);
        return;
    case GameConnection::Next::Kind::Message:
        break;
    }
    if (!hostWaiting() || !m_reconnection.continues(next.message, game)) {
        dropCandidate(socket);
        return;
    }
    // This one takes the game up; whoever else waits is turned away.
    const auto at = std::find_if(m_candidates.begin(), m_candidates.end(),
                                 [&](const auto &c) { return c.get() == heard; });
    m_connection = std::move(*at);
    m_candidates.erase(at);
    dropCandidates();
    updateConnectionLimit();
    updateAnnouncement();
    connectionResumed();
    if (m_connection && m_connection->is(socket))
        Play(socket, next.message);
}

void TForm1::NewGame()
{
    SetGamePanel(QStringLiteral("Game Started"));
    ShowCounts(2, 2);
    if (ServerSocket1->Active()) {
        game.SetupGame(Role::Host);
        SetTurnIndicator(TurnState::Yours);
    }
    if (ClientSocket1->Active() || guestWaiting()) {
        game.SetupGame(Role::Guest);
        SetTurnIndicator(TurnState::Enemy);
    }
    RepaintMap();
    FocusBoardInGame();
    m_solo->started(ServerSocket1->Active() ? Role::Host : Role::Guest);
    m_solo->turnShown();
}

void TForm1::SendToPeer(std::string_view text)
{
    // Kept for taking the game up again: with no peer (its connection broke)
    // this is what goes out once it is back.
    m_reconnection.sent(text);
    if (m_connection)
        m_connection->send(text);
}

TSocketConnection *TForm1::Peer() const
{
    return m_connection ? m_connection->socket() : nullptr;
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
    if (const QString tor = m_invite->report(); !tor.isEmpty())
        lines << tor;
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
        TellRefusal(game.GameStarted ? QStringLiteral("Not your turn.")
                                     : QStringLiteral("No game."));
        return;
    }
    const int x = cellAt({X, Y}).x();
    const int y = cellAt({X, Y}).y();
    if (!game.TryMove(x, y)) {
        Sound("Error.wav", SoundMode::Asynchronous);
        TellRefusal(QStringLiteral("No move there."));
        return;
    }
    m_solo->moved(x, y, true);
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
    ShowOwnPass();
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
    if (m_connection)
        m_connection->turnedAway().forget(); // a player who asks for a new game has had one
    PeerHold hold(Peer());
    if (!Confirm(QStringLiteral("Are You Sure?"), this))
        return;
    // What the peer sent while the box was open belongs to the game that ends
    // now: it is played first, before "New" goes out and the new game starts,
    // so that both sides start from the same board. A peer that left
    // meanwhile has had its disconnect steps, and there is no one to tell.
    if (m_connection)
        m_connection->setBoxPauseWaived(true);
    hold.releaseNow();
    if (m_connection)
        m_connection->setBoxPauseWaived(false);
    // A connection that broke while the box was open is waited for: the
    // "New" goes out once the game is taken up again, as one in flight does.
    if (!Peer() && !m_reconnection.waiting())
        return;
    SendToPeer(NewGameText);
    NewGame();
}

void TForm1::ServerSocket1ClientRead(TSocketConnection &Socket)
{
    if (candidate(Socket))
        hearCandidate(Socket);
    else
        ReceiveFrom(Socket);
}

void TForm1::ClientSocket1Read(TSocketConnection &Socket)
{
    if (m_connection)
        m_connection->turnedAway().heard();
    ReceiveFrom(Socket);
}

void TForm1::ReceiveFrom(TSocketConnection &socket)
{
    if (!m_connection || !m_connection->is(socket))
        return; // no game is played on it
    const GameConnection::Next next = m_connection->next();
    switch (next.kind) {
    case GameConnection::Next::Kind::Nothing:
    case GameConnection::Next::Kind::Paused:
        return;
    case GameConnection::Next::Kind::Flood:
        // A flooder is not waited for, even one that has just taken the
        // game up again: this role's disconnect steps, and a host waits for
        // the next player.
        m_reconnection.stop();
        updateConnectionLimit();
        socket.Close();
        showPeerNotice(FloodNotice);
        return;
    case GameConnection::Next::Kind::Message:
        break;
    }
    Play(socket, next.message);
}

void TForm1::Play(TSocketConnection &socket, const std::string &message)
{
    const Role role = m_connection->role();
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
            try {
                boxShown = ReceiveMessage(message, role);
            } catch (const ConversionError &error) {
                // Not a message of this game: one box for it at a time,
                // however many strangers send the same.
                const QString text = ErrorText(error);
                if (m_noticesOpen.contains(text))
                    return;
                m_noticesOpen.insert(text);
                ShowErrorBox(text);
                m_noticesOpen.remove(text);
            }
        });
    }
    if (boxShown && m_connection && m_connection->is(socket))
        m_connection->boxAnswered();
}

void TForm1::showPeerNotice(const QString &text, const QString &spoken)
{
    if (m_noticesOpen.contains(text))
        return;
    m_noticesOpen.insert(text);
    ShowMessage(text, this, spoken);
    m_noticesOpen.remove(text);
}

bool TForm1::ReceiveMessage(const std::string &text, Role role)
{
    if (IsNewGameMessage(text)) {
        showPeerNotice(QStringLiteral("Enemy start new game!"));
        NewGame();
        return true;
    }
    DecodeBoard(game, text);
    RepaintMap();
    const Trailer trailer = ReadTrailer(text);
    const bool skipped = std::holds_alternative<SkipTrailer>(trailer);
    if (skipped) {
        showPeerNotice(QStringLiteral("Enemy Skiped This Turn!"),
                       QStringLiteral("Enemy skipped this turn!"));
    } else {
        const auto [x, y] = std::get<MoveTrailer>(trailer);
        HighlightEnemyMove(x, y);
        m_solo->moved(x, y, false);
    }
    // The host and the guest take the last steps in different orders.
    if (role == Role::Guest) {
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
    m_solo->turnShown();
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
