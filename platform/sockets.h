#pragma once

// Non-blocking TCP socket components for the GUI thread, with the events and
// Active semantics the game's handlers rely on:
//
// TClientSocket: Active only once its connection is made (just before
//   OnConnect) and until it closes (just before OnDisconnect). Deactivating it
//   closes the connection and runs OnDisconnect inside that call.
// TServerSocket: Active from listening to closing. Connections are kept in
//   accept order; deactivating it closes them all without OnClientDisconnect
//   on this side.
//
// Every event runs through RunHandler, so an error raised by a handler, or by
// the component after the handler (an unhandled error code), ends up in the
// default error box. Error codes are the system's errno values.
//
// The events of one connection never overlap: what arrives while one of its
// handlers runs (say, inside a modal box the handler opened) is delivered,
// in arrival order, once that handler has returned.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace zentavo {

inline constexpr quint16 GamePort = 8888;

// An error of the sockets layer; its text is what the error box shows:
//   "Asynchronous socket error %d"
//   "Windows socket error: %s (%d), on API '%s'"
//   "No address specified"
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static SocketError asynchronous(int code);
    static SocketError onApi(const QString &systemText, int code, const char *api);
};

enum class SocketErrorEvent { General, Send, Receive, Connect, Disconnect, Accept };

class TSocketConnection;

using SocketNotifyEvent = std::function<void(TSocketConnection &socket)>;
// The handler may set errorCode to 0 to say it has dealt with the error;
// otherwise the component raises SocketError::asynchronous(errorCode) after it.
using SocketErrorHandler =
    std::function<void(TSocketConnection &socket, SocketErrorEvent event, int &errorCode)>;

// One TCP connection: the client's (from the start of its attempt), or one
// accepted by a server. Its owner deletes it after its disconnect event.
class TSocketConnection : public QObject {
    Q_OBJECT
public:
    // At most this many received bytes wait unread in the connection; beyond
    // them the peer is held back by TCP flow control until the application
    // reads (or skips).
    static constexpr qint64 ReadBufferSize = 64 * 1024;

    ~TSocketConnection() override;

    // The peer's host name by reverse lookup (waits for the answer); empty
    // when the address has no name.
    [[nodiscard]] QString RemoteHost() const;
    // The peer's address as text; an IPv4 peer of an IPv6 socket shows as
    // plain IPv4 ("127.0.0.1"). Kept after the connection has closed.
    [[nodiscard]] QString RemoteAddress() const;

    // Everything that has arrived and not been read yet.
    QByteArray ReceiveText();
    // Received bytes without consuming them, at most `max`; and consuming.
    [[nodiscard]] QByteArray Peek(qint64 max) const;
    void Skip(qint64 count);
    [[nodiscard]] qint64 BytesAvailable() const;

    // Hands the whole text to the connection in one call. On a connection
    // that can no longer send: the owner's error event (Send), the connection
    // closed with its disconnect event, then SocketError(..., "send").
    void SendText(std::string_view text);

    // Closes the connection; the owner runs its disconnect steps (the client
    // goes inactive, the server drops it from its list) and its disconnect
    // event, inside this call.
    void Close();

    [[nodiscard]] bool Connected() const;

    // Holding: while held, the read, disconnect and error events of this
    // connection wait instead of running; received bytes stay in the
    // connection (up to ReadBufferSize). Release() undoes one Hold(); the last
    // one replays what waited, in arrival order, from the event loop once the
    // releasing flow has returned (never inside Release()), with a read event
    // first whenever unread bytes are there.
    void Hold();
    void Release();
    [[nodiscard]] bool Held() const;

private:
    friend class TClientSocket;
    friend class TServerSocket;

    // The component a connection belongs to: it runs the role's events,
    // each through RunHandler.
    class Owner {
    public:
        virtual void connectEvent(TSocketConnection &socket) = 0;
        virtual void readEvent(TSocketConnection &socket) = 0;
        virtual void errorEvent(TSocketConnection &socket, SocketErrorEvent event,
                                int &errorCode) = 0;
        // The connection has closed: the role's disconnect steps and event;
        // then it is disposed of.
        virtual void closed(TSocketConnection &socket) = 0;
        // The connection is gone without disconnect steps (a failed attempt).
        virtual void dropped(TSocketConnection &socket) = 0;

    protected:
        ~Owner() = default;
    };

    // What the system does for us beyond Qt; defined in sockets.cpp.
    struct System;

    TSocketConnection(Owner &owner, QTcpSocket *socket, QObject *parent);

    // The client's attempt: connect() to each address in turn until one
    // answers. Returns 0 once one is under way, else the code of the last
    // connect() that failed at once.
    int connectTo(const QList<QHostAddress> &addresses, quint16 port);
    int connectNext(int lastCode);
    void attemptAnswered();
    // Reports a failed attempt from the event loop, as if connect() had.
    void failLater(int code);
    void attemptFailed(int code);

    // The socket is connected: runs the connect event, then the others.
    void open();
    void peerEnded();
    void ended(int code);

    // Runs the events that are due, one after the other, unless one of this
    // connection's events is running already or the connection is held.
    void deliver();
    // Runs one of the owner's events; the connection outlives it.
    template <typename Call>
    void run(Call &&call);

    // Closes the socket; nothing more is delivered.
    void shut();
    // Shuts the connection and deletes it once none of its events runs.
    void dispose();

    Owner &m_owner;
    QTcpSocket *m_socket;
    std::unique_ptr<System> m_system;
    QHostAddress m_peer;

    int m_holds = 0;
    int m_running = 0;          // events of this connection on the stack
    bool m_delivering = false;
    bool m_finished = false;    // closed, or never to be closed by its owner
    bool m_disposed = false;
    int m_endCode = 0;          // why the peer's side ended: 0 in order

    // Events due, in the order they are delivered.
    bool m_openPending = false;
    std::optional<int> m_failPending;
    bool m_readPending = false;
    std::optional<int> m_endPending;
};

class TClientSocket : public QObject, private TSocketConnection::Owner {
    Q_OBJECT
public:
    explicit TClientSocket(QObject *parent = nullptr);
    ~TClientSocket() override;

    QString Host;
    quint16 Port = GamePort;

    [[nodiscard]] bool Active() const;
    // true: looks up Host (waits for the answer) and starts connecting; the
    // outcome arrives later as OnConnect or OnError. An attempt still under
    // way is abandoned without any event. An empty Host, or a connect() the
    // system refuses at once, closes the half-open socket (OnDisconnect) and
    // throws SocketError; a name the lookup cannot find fails later through
    // OnError, like a connection that cannot be made. false: closes the
    // connection, running OnDisconnect inside this call; an attempt under way
    // is abandoned without any event.
    void SetActive(bool active);

    // The connection, while there is one (also while connecting).
    [[nodiscard]] TSocketConnection *Socket() const;

    SocketNotifyEvent OnConnect;
    SocketNotifyEvent OnDisconnect;
    SocketNotifyEvent OnRead;
    SocketErrorHandler OnError;

private:
    void connectEvent(TSocketConnection &socket) override;
    void readEvent(TSocketConnection &socket) override;
    void errorEvent(TSocketConnection &socket, SocketErrorEvent event, int &errorCode) override;
    void closed(TSocketConnection &socket) override;
    void dropped(TSocketConnection &socket) override;

    [[noreturn]] void failAtOnce(TSocketConnection &socket, const SocketError &error);
    void abandon();

    TSocketConnection *m_connection = nullptr;
    bool m_active = false;
};

class TServerSocket : public QObject, private TSocketConnection::Owner {
    Q_OBJECT
public:
    explicit TServerSocket(QObject *parent = nullptr);
    ~TServerSocket() override;

    quint16 Port = GamePort;
    // The most connections kept at once; 0 for no limit. A connection that
    // would exceed it is closed as soon as it is accepted, without any event.
    int MaxConnections = 0;

    [[nodiscard]] bool Active() const;
    // true: listens on all local addresses, IPv4 and IPv6, on Port; throws
    // SocketError(..., "bind"/"listen") and stays inactive when it cannot.
    // false: stops listening and closes every connection without
    // OnClientDisconnect.
    void SetActive(bool active);

    // The port actually listened on (Port, or the system's pick for Port 0).
    [[nodiscard]] quint16 ListeningPort() const;

    [[nodiscard]] int ActiveConnections() const;
    // In accept order; null out of range.
    [[nodiscard]] TSocketConnection *Connections(int index) const;

    SocketNotifyEvent OnClientConnect;
    SocketNotifyEvent OnClientDisconnect;
    SocketNotifyEvent OnClientRead;
    SocketErrorHandler OnClientError;

private:
    void connectEvent(TSocketConnection &socket) override;
    void readEvent(TSocketConnection &socket) override;
    void errorEvent(TSocketConnection &socket, SocketErrorEvent event, int &errorCode) override;
    void closed(TSocketConnection &socket) override;
    void dropped(TSocketConnection &socket) override;

    void acceptPending();

    QTcpServer *m_server;
    std::vector<TSocketConnection *> m_connections; // accept order
};

} // namespace zentavo
