#pragma once

// One TCP connection of a socket component, and the order in which its
// events reach the game.
//
// A connection delivers four kinds of event to the component it belongs to:
// made (the client's attempt succeeded, or the server accepted it), failed
// (the client's attempt did not succeed), readable (bytes wait unread) and
// ended (the peer closed it in order, or it broke with the system's error
// code). They are delivered one at a time and never overlap: whatever happens
// while one of its handlers runs (say, inside a modal box the handler opened)
// waits until that handler has returned, and then comes in arrival order.
//
// Pacing: after a read event that took some of the unread bytes and left
// others, the next read event comes from the event loop, so that a peer
// sending many messages at once never keeps the window from repainting and
// taking input.
//
// Holding: while a connection is held, none of its events runs; what arrives
// is kept (up to ReadBufferSize bytes, beyond which TCP flow control holds the
// peer back). Pausing is a hold that ends by itself after a while.

#include "net/sockets/error.h"
#include "net/sockets/system.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QSocketNotifier;
class QTimer;

namespace zentavo {

class NameLookup;
class TSocketConnection;

using SocketNotifyEvent = std::function<void(TSocketConnection &socket)>;
// The handler may set errorCode to 0 to say it has dealt with the error;
// otherwise the component shows SocketError::asynchronous(errorCode) after it.
using SocketErrorHandler
    = std::function<void(TSocketConnection &socket, SocketErrorEvent event, int &errorCode)>;

class TSocketConnection : public QObject {
    Q_OBJECT
public:
    // At most this many received bytes wait unread in the connection; beyond
    // them the peer is held back by TCP flow control until the game reads.
    static constexpr qint64 ReadBufferSize = 64 * 1024;

    ~TSocketConnection() override;

    // The peer's address as text; an IPv4 peer of an IPv6 socket shows as
    // plain IPv4 ("127.0.0.1"); a peer reached through a proxy shows as the
    // name the proxy was asked for (an onion's). Kept after the connection
    // has ended.
    [[nodiscard]] QString RemoteAddress() const;
    // Looks the peer's host name up in the background (NameLookup); `found`
    // gets it, or an empty text when the address has none or the lookup was
    // dropped. `found` runs on this thread and never once the connection is
    // gone; a lookup still queued then is never made.
    void LookUpRemoteHost(std::function<void(const QString &name)> found);

    // Everything that has arrived and not been read yet.
    QByteArray ReceiveText();
    // Unread bytes without taking them, at most `max`; and taking them.
    [[nodiscard]] QByteArray Peek(qint64 max) const;
    void Skip(qint64 count);
    [[nodiscard]] qint64 BytesAvailable() const;

    // Hands the whole text to the connection. On a connection that can no
    // longer send: the owner's error event (Send), the connection closed with
    // its disconnect event, then SocketError::onApi(..., "send").
    void SendText(std::string_view text);

    // Closes the connection; the owner runs its disconnect steps (the client
    // goes inactive, the server drops it from its list) and its disconnect
    // event, inside this call. Nothing more is delivered.
    void Close();

    // Made, and neither ended nor closed.
    [[nodiscard]] bool Connected() const;

    // Undoes one Hold(). After the last one, what waited is delivered in
    // arrival order: Later, from the event loop once the releasing flow has
    // returned (never inside Release()); Now, all of it inside this call, as
    // long as none of this connection's events is running already, and
    // regardless of a pause.
    enum class Replay { Later, Now };
    void Hold();
    void Release(Replay replay = Replay::Later);
    [[nodiscard]] bool Held() const;

    // Lets the events wait for `duration` from now (a later pause replaces an
    // earlier one), then delivers them from the event loop.
    void Pause(std::chrono::milliseconds duration);

    // Told of every piece of bytes the moment it comes from the system,
    // whether or not the connection is held: for judging the peer's pace,
    // never for reading (the bytes are read as usual) nor for running a flow.
    std::function<void(QByteArrayView bytes)> OnArrival;

    // The system's socket while the connection is open, -1 otherwise: for
    // looking at its options, never for reading or writing.
    [[nodiscard]] int Descriptor() const;

private:
    friend class TClientSocket;
    friend class TServerSocket;

    // The component a connection belongs to: it runs the role's events.
    class Owner {
    public:
        virtual void connectEvent(TSocketConnection &socket) = 0;
        virtual void readEvent(TSocketConnection &socket) = 0;
        virtual void errorEvent(TSocketConnection &socket, SocketErrorEvent event, int &errorCode)
            = 0;
        // The connection has closed: the role's disconnect steps and event;
        // then it is disposed of.
        virtual void closed(TSocketConnection &socket) = 0;
        // The connection is gone without disconnect steps (a failed attempt).
        virtual void dropped(TSocketConnection &socket) = 0;

    protected:
        ~Owner() = default;
    };

    TSocketConnection(Owner &owner, QObject *parent);

    // The socket is connected: takes it over and delivers the made event.
    // `peerName`, when given, names the peer in place of the socket's own
    // address (a connection through a proxy).
    void open(sockets::UniqueFd socket, const QString &peerName = {});
    // The attempt failed with `code`: delivers the failed event.
    void fail(int code);

    void readFromSystem();
    void writeToSystem();
    // Hands what waits to be sent to the system: 0, or the code it failed with.
    int flushOutput();
    // The peer's side has ended: in order (0) or with the system's code.
    void peerEnded(int code);

    // Runs the events that are due, one after the other, unless one of this
    // connection's events is running already or it is held or paused.
    enum class Pace { OnePerTurn, AllNow };
    void deliver(Pace pace = Pace::OnePerTurn);
    void deliverLater();
    // Runs one of the owner's events; the connection outlives it.
    template <typename Call>
    void run(Call &&call);
    void attemptFailed(int code);
    void ended(int code);

    // Closes the socket; nothing more is delivered.
    void shut();
    // Shuts the connection and deletes it once none of its events runs.
    void dispose();

    Owner &m_owner;
    sockets::UniqueFd m_socket;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_pause = nullptr;
    QHostAddress m_peer;
    QString m_peerName;
    std::unique_ptr<NameLookup> m_nameLookup;

    // Received bytes from m_inputStart on are unread.
    QByteArray m_input;
    qint64 m_inputStart = 0;
    // Accepted by SendText, not yet taken by the system.
    QByteArray m_output;

    int m_holds = 0;
    int m_running = 0; // events of this connection on the stack
    bool m_delivering = false;
    bool m_deliveryPosted = false;
    bool m_finished = false; // closed, or never to be closed by its owner
    bool m_disposed = false;
    std::optional<int> m_endCode; // the peer's side has ended: 0 in order

    // Events due, in the order they are delivered.
    bool m_openPending = false;
    std::optional<int> m_failPending;
    bool m_readPending = false;
    std::optional<int> m_endPending;
};

} // namespace zentavo
