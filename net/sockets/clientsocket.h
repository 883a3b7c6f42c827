#pragma once

#include "net/sockets/connection.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace zentavo {

class NameLookup;

inline constexpr quint16 GamePort = 8888;

// The guest's socket component. Active only once its connection is made
// (just before OnConnect) and until it closes (just before OnDisconnect).
// Every event runs through RunEvent; error codes are the system's errno.
class TClientSocket : public QObject, private TSocketConnection::Owner {
    Q_OBJECT
public:
    // A join that has not been answered by then fails with ETIMEDOUT (110):
    // counted from SetActive(true), looking up the host included.
    static constexpr std::chrono::seconds ConnectTimeout{20};
    // A host's addresses are tried in the order the system gives them, each
    // this long after the one before unless that one has failed already; the
    // first to connect is kept (as Happy Eyeballs does, RFC 8305), so that a
    // dead address does not use up the time the next one needed.
    static constexpr std::chrono::milliseconds AttemptStagger{250};

    // With a way through a proxy, the direct addresses have this long to
    // answer before the proxy is tried too; and the whole join this long.
    static constexpr std::chrono::milliseconds ProxyDelay{1000};
    static constexpr std::chrono::seconds ProxyConnectTimeout{180};

    explicit TClientSocket(QObject *parent = nullptr);
    ~TClientSocket() override;

    QString Host;
    quint16 Port = GamePort;

    // The addresses of an invitation, each with its own port: when there are
    // any, they are tried as a name's addresses are, in place of Host.
    struct Direct {
        QHostAddress address;
        quint16 port = GamePort;
    };
    QList<Direct> Addresses;

    // A way to the host through a SOCKS5 proxy (tor, to an onion service),
    // tried ProxyDelay after the direct addresses (at once when there are
    // none, or when they have all failed). The proxy resolves `host` itself.
    // `prepare` is called when the route is due: it calls `ready` with the
    // proxy's endpoint once the proxy can take the connection (tor started,
    // the key given), or `failed` with an error code; either may come later,
    // or never once the attempt has been abandoned. The connect event comes
    // once the proxy has said the connection is made.
    struct ProxyRoute {
        QString host;
        quint16 port = GamePort;
        std::function<void(std::function<void(const sockets::SocketEndpoint &)> ready,
                           std::function<void(int code)> failed)>
            prepare;
    };
    std::optional<ProxyRoute> Proxy;
    // The proxy's last refusal (the SOCKS5 reply code), 0 when none.
    [[nodiscard]] int ProxyReply() const { return m_proxyReply; }

    [[nodiscard]] bool Active() const;
    // true: starts connecting to Host and returns at once; the outcome arrives
    // later as OnConnect or OnError. A host name is looked up in the
    // background (NameLookup; one the lookup cannot find fails with
    // EADDRNOTAVAIL, 99), an address is connected to as it stands; its
    // addresses are tried as AttemptStagger says, a failure carrying the code
    // of the last that failed. An attempt still under way is abandoned
    // without any event. An
    // empty Host, or a connect() the system refuses at once, closes the
    // half-open socket (OnDisconnect) and throws SocketError.
    // false: closes the connection, running OnDisconnect inside this call; an
    // attempt under way is abandoned without any event.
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

    // The attempt: the host's addresses, tried as AttemptStagger says.
    struct Connecting;
    void lookedUp(const QList<QHostAddress> &addresses);
    // Starts connecting to the next address that can be; false when none is
    // left (m_lastCode says why the last one failed).
    bool tryNext();
    // The proxy's turn: asked to get ready, then connected to.
    void startProxy();
    void proxyReady(const sockets::SocketEndpoint &endpoint);
    void proxyAnswered(Connecting *attempt);
    void proxyFailed(int code);
    [[nodiscard]] bool proxyPending() const;
    // Another address is tried now unless one is under way; gives up when
    // nothing is left to try.
    void tryNextOrGiveUp();
    void attemptAnswered(Connecting *attempt);
    void giveUp(int code);
    void stopAttempt();

    TSocketConnection *m_connection = nullptr;
    bool m_active = false;

    std::unique_ptr<NameLookup> m_lookup;
    QList<Direct> m_addresses; // still to try
    std::vector<std::unique_ptr<Connecting>> m_attempts;
    int m_lastCode = 0;
    QTimer *m_stagger;
    QTimer *m_deadline;
    QTimer *m_proxyDelay;
    enum class ProxyStage { None, Due, Preparing, Done };
    ProxyStage m_proxyStage = ProxyStage::None;
    std::shared_ptr<int> m_proxyToken; // an abandoned attempt's callbacks find it gone
    int m_proxyReply = 0;
};

} // namespace zentavo
