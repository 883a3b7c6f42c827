/*
 * Talks with tor over a Unix or TCP socket in lines, and reads the keyword notation its answers
 * come in. send() queues a callback and writes the command; readLines() cuts the arriving bytes
 * into lines, and lineRead() gathers them in m_reply until a final line hands the reply to the
 * oldest callback or, for an event, to notified(). The order of m_waiting is what matches replies
 * to commands, so a command written without a queue entry would shift the later answers. An end
 * from tor's side or a broken limit goes through finish(), which closes first and then emits
 * ended().
 */
#include "net/tor/controlconnection.h"

#include <QFile>
#include <QLocalSocket>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <memory>
#include <utility>

namespace zentavo::tor {

namespace {

// The keys of the safe-cookie exchange's two hashes, as tor's control
// protocol names them.
constexpr QByteArrayView ServerToController
    = "Tor safe cookie authentication server-to-controller hash";
constexpr QByteArrayView ControllerToServer
    = "Tor safe cookie authentication controller-to-server hash";
constexpr qsizetype CookieSize = 32;

// A quoted string's value: "..." with \" \\ \n and friends undone; the text
// as it stands when it is not quoted. `end` gets where it stopped.
QByteArray unquote(QByteArrayView text, qsizetype &end)
{
    QByteArray value;
    if (text.isEmpty() || text.front() != '"') {
        end = text.indexOf(' ');
        if (end < 0)
            end = text.size();
        return text.first(end).toByteArray();
    }
    qsizetype i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        char c = text[i];
        // A backslash as the very last character has nothing to escape and is kept as it stands.
        if (c == '\\' && i + 1 < text.size()) {
            c = text[++i];
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
            else if (c == 'r')
                c = '\r';
        }
        value.append(c);
    }
    // One past the closing quote: for "ab" followed by more text, i stops at 3 and end is 4.
    // Without a closing quote i is already the size, and qMin keeps end inside the text.
    end = qMin(i + 1, text.size());
    return value;
}

} // namespace

QString Endpoint::toString() const
{
    if (isLocal())
        return QStringLiteral("unix:") + path;
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

Endpoint Endpoint::parse(QByteArrayView text)
{
    qsizetype end = 0;
    const QByteArray word = unquote(text.trimmed(), end);
    if (word.startsWith("unix:")) {
        qsizetype ignored = 0;
        const QByteArrayView rest = QByteArrayView(word).sliced(5);
        const QByteArray path = rest.startsWith('"') ? unquote(rest, ignored) : rest.toByteArray();
        // A relative path gives a null endpoint, since it would depend on the folder the game was
        // started in.
        return path.startsWith('/') ? local(QString::fromLocal8Bit(path)) : Endpoint();
    }
    // The last colon, because an IPv6 address has its own: "[::1]:9050" splits at 5 into "[::1]"
    // and 9050, and the brackets come off below.
    const qsizetype colon = word.lastIndexOf(':');
    if (colon <= 0)
        return {};
    QByteArray host = word.first(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.sliced(1, host.size() - 2);
    bool isNumber = false;
    const uint port = word.sliced(colon + 1).toUInt(&isNumber);
    QHostAddress address;
    // The range is tested before the cast to 16 bits, which would turn 70000 into 4464.
    // setAddress() takes literal addresses, so a host name gives a null endpoint too.
    if (!isNumber || port == 0 || port > 65535 || !address.setAddress(QString::fromLatin1(host)))
        return {};
    return tcp(address, quint16(port));
}

QString Reply::text() const
{
    return QString::fromUtf8(lines.value(0));
}

// A key whose value is empty counts as not found, and the search goes on in the next line.
QByteArray Reply::value(QByteArrayView key) const
{
    for (const QByteArray &line : lines) {
        QByteArray found = KeywordValue(line, key);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// Compares the key at the start of each word, so the same letters inside a longer word or a quoted
// value do not match. In AUTH METHODS=COOKIE COOKIEFILE="/a b", a search for COOKIEFILE steps from
// 0 to 5 to 20 and returns /a b.
QByteArray KeywordValue(QByteArrayView line, QByteArrayView key)
{
    const QByteArray wanted = key.toByteArray() + '=';
    qsizetype at = 0;
    while (at < line.size()) {
        if (line.sliced(at).startsWith(wanted)) {
            qsizetype end = 0;
            return unquote(line.sliced(at + wanted.size()), end);
        }
        // The next word, quoted strings skipped whole.
        const qsizetype equals = line.indexOf('=', at);
        const qsizetype space = line.indexOf(' ', at);
        // The equals sign must come before the next space, or it belongs to a later word and this
        // one has no value to skip.
        if (equals >= 0 && (space < 0 || equals < space) && equals + 1 < line.size()
            && line[equals + 1] == '"') {
            // unquote() counts from the opening quote, so its position is added to get back to one
            // in the line.
            qsizetype end = 0;
            unquote(line.sliced(equals + 1), end);
            at = equals + 1 + end;
        } else {
            at = space < 0 ? line.size() : space;
        }
        while (at < line.size() && line[at] == ' ')
            ++at;
    }
    return {};
}

ControlConnection::ControlConnection(QObject *parent) : QObject(parent) {}

ControlConnection::~ControlConnection()
{
    // The callbacks belong to objects going with this one: none is called.
    m_waiting.clear();
    if (m_device)
        m_device->disconnect(this);
}

bool ControlConnection::isOpen() const
{
    return m_open;
}

void ControlConnection::open(const Endpoint &endpoint)
{
    // An earlier connection is dropped without ended(); its waiting commands get code 0 before the
    // new socket exists.
    close();
    if (endpoint.isLocal()) {
        auto *socket = new QLocalSocket(this);
        m_device = socket;
        // m_open is set before the signal, so that a slot of connected() can send at once.
        connect(socket, &QLocalSocket::connected, this, [this] {
            m_open = true;
            Q_EMIT connected();
        });
        // An error and a disconnection may both be reported for one end; finish() acts on the
        // first and finds no device at the second.
        connect(socket, &QLocalSocket::errorOccurred, this,
                [this, socket] { finish(socket->errorString()); });
        connect(socket, &QLocalSocket::disconnected, this,
                [this] { finish(QStringLiteral("tor closed its control connection")); });
        connect(socket, &QLocalSocket::readyRead, this, &ControlConnection::readLines);
        socket->connectToServer(endpoint.path);
    } else {
        auto *socket = new QTcpSocket(this);
        m_device = socket;
        connect(socket, &QTcpSocket::connected, this, [this] {
            m_open = true;
            Q_EMIT connected();
        });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, socket] { finish(socket->errorString()); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this] { finish(QStringLiteral("tor closed its control connection")); });
        connect(socket, &QTcpSocket::readyRead, this, &ControlConnection::readLines);
        socket->connectToHost(endpoint.address, endpoint.port);
    }
}

void ControlConnection::close()
{
    if (!m_device)
        return;
    // The device is detached before anything else, so a callback below that calls close() again
    // returns at once. Its signals are cut before it is closed, so the closing does not come back
    // through finish(), and it is deleted later because this may run inside one of those signals.
    QIODevice *device = std::exchange(m_device, nullptr);
    device->disconnect(this);
    device->close();
    device->deleteLater();
    m_open = false;
    m_buffer.clear();
    m_reply = {};
    m_inData = false;
    // The queue moves to a local one before the callbacks run: they may call open() or send(), and
    // must find a clean state and not disturb the loop.
    std::deque<Done> waiting = std::exchange(m_waiting, {});
    for (Done &done : waiting) {
        if (done)
            done(Reply{});
    }
}

void ControlConnection::finish(const QString &why)
{
    if (!m_device)
        return;
    // The waiting commands hear of the end, with code 0, before ended() goes out.
    close();
    Q_EMIT ended(why);
}

void ControlConnection::send(const QByteArray &command, Done done)
{
    // A line break would make two commands of one, and tor's second reply would go to the wrong
    // callback.
    if (!m_open || command.contains('\r') || command.contains('\n')) {
        if (done)
            done(Reply{});
        return;
    }
    // An empty callback is queued as well, since its place must be taken by the reply tor will
    // still send.
    m_waiting.push_back(std::move(done));
    m_device->write(command + "\r\n");
}

void ControlConnection::readLines()
{
    // A line may lead to a callback that closes the connection, so the device is looked at again
    // each time round.
    while (m_device) {
        // Reads no more than fills the buffer to 65538 bytes, a longest line with its CR and LF,
        // so a line without end cannot take more memory than that.
        m_buffer += m_device->read(MaxLine + 2 - m_buffer.size());
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) {
            if (m_buffer.size() > MaxLine)
                finish(QStringLiteral("tor sent a line longer than any it should"));
            // finish() above clears m_device, hence the null test before the device is asked for
            // more.
            if (!m_device || m_device->bytesAvailable() == 0)
                return;
            continue;
        }
        QByteArray line = m_buffer.first(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        lineRead(line);
    }
}

void ControlConnection::lineRead(const QByteArray &line)
{
    // After a '+' line the text runs up to a lone dot, and a leading dot is doubled: "..x" stands
    // for ".x". So "250+info=", "a", ".", "250 OK" gives the three lines "info=", "a" and "OK".
    if (m_inData) {
        if (line == ".")
            m_inData = false;
        else
            m_reply.lines.append(line.startsWith("..") ? line.sliced(1) : line);
    } else {
        bool isNumber = false;
        const int code = line.left(3).toInt(&isNumber);
        // Three digits and a separator are the least a reply line has; "250" alone ends the
        // connection.
        if (line.size() < 4 || !isNumber) {
            finish(QStringLiteral("tor's control port sent something that is not a reply"));
            return;
        }
        m_reply.code = code;
        m_reply.lines.append(line.sliced(4));
        // Any separator other than '+' and a space, such as '-', leaves the reply open for further
        // lines.
        const char separator = line[3];
        if (separator == '+') {
            m_inData = true;
        } else if (separator == ' ') {
            // The reply is taken out before it is delivered, so the next line starts an empty one
            // whatever the receiver does.
            Reply reply = std::exchange(m_reply, {});
            // 650 / 100 is 6: an event answers no command and must not use up a callback.
            if (reply.code / 100 == 6) {
                Q_EMIT notified(reply);
            } else if (!m_waiting.empty()) {
                // Taken off the queue before it runs: were it still there, a callback that closes
                // the connection would be called a second time.
                Done done = std::move(m_waiting.front());
                m_waiting.pop_front();
                if (done)
                    done(reply);
            }
            return;
        }
    }
    if (m_reply.lines.size() > MaxReplyLines)
        finish(QStringLiteral("tor sent a reply longer than any it should"));
}

// Needs an open connection; without one send() answers with code 0 and `done` gets a failure at
// once.
void ControlConnection::authenticate(std::function<void(const QString &failure)> done)
{
    send("PROTOCOLINFO 1", [this, done = std::move(done)](const Reply &reply) {
        if (!reply.ok()) {
            done(QStringLiteral("tor did not tell how to authenticate (%1)").arg(reply.text()));
            return;
        }
        QByteArray methods;
        QByteArray cookieFile;
        for (const QByteArray &line : reply.lines) {
            if (line.startsWith("AUTH ")) {
                methods = KeywordValue(line, "METHODS");
                cookieFile = KeywordValue(line, "COOKIEFILE");
            }
        }
        authenticateWith(methods, cookieFile, done);
    });
}

void ControlConnection::authenticateWith(const QByteArray &methods, const QByteArray &cookieFile,
                                         std::function<void(const QString &failure)> done)
{
    const QList<QByteArray> offered = methods.split(',');
    const auto answered = [done](const Reply &reply) {
        done(reply.ok() ? QString()
                        : QStringLiteral("tor refused the authentication (%1)").arg(reply.text()));
    };
    // The methods are tried from the least effort on: none at all, then the safe cookie, and the
    // plain cookie only when the safe one is not offered.
    if (offered.contains("NULL")) {
        send("AUTHENTICATE", answered);
        return;
    }
    const bool safe = offered.contains("SAFECOOKIE");
    if (!safe && !offered.contains("COOKIE")) {
        done(QStringLiteral("tor's control port asks for a password, which this game cannot give"));
        return;
    }
    QFile file(QString::fromLocal8Bit(cookieFile));
    if (cookieFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        done(QStringLiteral("tor's authentication cookie cannot be read (%1)")
                 .arg(file.errorString()));
        return;
    }
    // Asks for one byte more than a cookie has, so that a longer file shows: one of 40 bytes gives
    // 33 and is refused.
    const QByteArray cookie = file.read(CookieSize + 1);
    if (cookie.size() != CookieSize) {
        done(QStringLiteral("tor's authentication cookie is not one"));
        return;
    }
    if (!safe) {
        send("AUTHENTICATE " + cookie.toHex(), answered);
        return;
    }
    QByteArray clientNonce(CookieSize, '\0');
    QRandomGenerator::system()->generate(clientNonce.begin(), clientNonce.end());
    send("AUTHCHALLENGE SAFECOOKIE " + clientNonce.toHex(),
         [this, cookie, clientNonce, done, answered](const Reply &reply) {
             const QByteArray serverHash = QByteArray::fromHex(reply.value("SERVERHASH"));
             const QByteArray serverNonce = QByteArray::fromHex(reply.value("SERVERNONCE"));
             // Both sides hash the same message, cookie and both nonces, but under different keys,
             // so tor's proof cannot be handed back as the game's.
             const QByteArray message = cookie + clientNonce + serverNonce;
             const QByteArray expected = QMessageAuthenticationCode::hash(
                 message, ServerToController.toByteArray(), QCryptographicHash::Sha256);
             // Tor proves itself first. Until the hashes agree only a random nonce has been sent,
             // nothing made from the cookie.
             if (!reply.ok() || serverNonce.isEmpty() || serverHash != expected) {
                 done(QStringLiteral("tor's control port did not prove it knows the cookie"));
                 return;
             }
             send("AUTHENTICATE "
                      + QMessageAuthenticationCode::hash(message, ControllerToServer.toByteArray(),
                                                         QCryptographicHash::Sha256)
                            .toHex(),
                  answered);
         });
}

} // namespace zentavo::tor
