#pragma once

// One connection to a tor's control port, spoken asynchronously: commands go
// out at once and their replies come back, in order, to the callback each
// command was given; the events tor sends of its own accord (code 650) come
// as a signal. Nothing here waits: the window goes on while tor answers.
//
// Tor is the user's own program, yet what it sends is read with limits all
// the same: a line longer than MaxLine or a reply of more than MaxReplyLines
// ends the connection.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

class QIODevice;
class QTimer;

namespace zentavo::tor {

// Where a control port or a SOCKS port listens: a Unix socket's path, or an
// address and port.
struct Endpoint {
    QString path;
    QHostAddress address;
    quint16 port = 0;

    static Endpoint local(const QString &path) { return {path, {}, 0}; }
    static Endpoint tcp(const QHostAddress &address, quint16 port) { return {{}, address, port}; }
    [[nodiscard]] bool isLocal() const { return !path.isEmpty(); }
    [[nodiscard]] bool isNull() const { return path.isEmpty() && port == 0; }
    [[nodiscard]] QString toString() const;
    // Reads tor's own notation: "127.0.0.1:9050", "[::1]:9050",
    // "unix:/run/tor/socks" (quoted or not); a null endpoint when it is none.
    static Endpoint parse(QByteArrayView text);
    friend bool operator==(const Endpoint &, const Endpoint &) = default;
};

struct Reply {
    int code = 0;            // 0: the connection ended before the reply came
    QList<QByteArray> lines; // the text of each line, without code and separator
    [[nodiscard]] bool ok() const { return code >= 250 && code <= 259; }
    // The text of the first line (a failure's reason: "552 Unrecognized ...").
    [[nodiscard]] QString text() const;
    // The value of KEY= in any line, unquoted: "ServiceID" in an ADD_ONION
    // reply; empty when there is none.
    [[nodiscard]] QByteArray value(QByteArrayView key) const;
};

// The value of KEY=... in a line of keywords (KEY=word or KEY="quoted"),
// with the quoting undone; empty when the key is not there.
QByteArray KeywordValue(QByteArrayView line, QByteArrayView key);

class ControlConnection final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype MaxLine = 64 * 1024;
    static constexpr qsizetype MaxReplyLines = 4096;

    explicit ControlConnection(QObject *parent = nullptr);
    ~ControlConnection() override;

    // Starts connecting; connected() or ended() tells how it went.
    void open(const Endpoint &endpoint);
    // Closes the connection; the commands still waiting get a reply of code 0.
    void close();
    [[nodiscard]] bool isOpen() const;

    using Done = std::function<void(const Reply &reply)>;
    // Sends one command line (no CR or LF in it: refused with code 0 at
    // once). The line may hold a secret: it is never logged.
    void send(const QByteArray &command, Done done);

    // Authenticates as PROTOCOLINFO says tor wants: no authentication, a
    // safe cookie (the cookie never leaves this process) or the cookie
    // itself. `done` gets an empty text on success, else what went wrong.
    void authenticate(std::function<void(const QString &failure)> done);

Q_SIGNALS:
    void connected();
    // The connection ended, or could not be made: why, in the system's words.
    void ended(const QString &why);
    // An asynchronous event: its lines, the first starting with its name.
    void notified(const tor::Reply &event);

private:
    void readLines();
    void lineRead(const QByteArray &line);
    void finish(const QString &why);
    void authenticateWith(const QByteArray &methods, const QByteArray &cookieFile,
                          std::function<void(const QString &failure)> done);

    QIODevice *m_device = nullptr;
    QByteArray m_buffer;
    Reply m_reply;         // the reply being read
    bool m_inData = false; // inside a "+" line's data
    std::deque<Done> m_waiting;
    bool m_open = false;
};

} // namespace zentavo::tor
