#pragma once

// The game's way into the Tor network, used only when the player asks for it:
// a tor already running whose control port this user may use (the usual
// places), else the system's `tor` started as a private process of the game
// (its own data directory under the user's cache directory, its control and
// SOCKS ports as Unix sockets in it, owned by the game so that it ends with
// it, and the user's extra torrc lines, bridges say, from the configuration
// directory). Everything is asynchronous: nothing waits for tor.
//
// The host publishes an ephemeral v3 onion service for its port with client
// authorization (a fresh x25519 key pair each time; tor keeps no key), and
// tells it ready once its descriptor is uploaded. The guest gives its tor the
// key and connects through the SOCKS port, the name resolved by tor.
//
// A tor that is missing, that exits, whose control port fails, or whose
// bootstrap stops moving for StallBound gets a failure with a text that
// says what to do.

#include "net/tor/controlconnection.h"
#include "net/tor/keys.h"

#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QProcess;
class QTimer;

namespace zentavo::tor {

struct Settings {
    // Control ports of a running tor, tried in this order before starting one.
    QList<Endpoint> running = {Endpoint::local(QStringLiteral("/run/tor/control")),
                               Endpoint::tcp(QHostAddress::LocalHost, 9051)};
    // Where `tor` is looked for: the PATH when empty, then /usr/sbin and
    // /usr/local/sbin (where Debian puts it, outside a user's PATH).
    QStringList programDirectories;
    // The private tor's folder; empty: the user's cache directory's
    // "zentavo/tor".
    QString directory;
    // The user's extra torrc lines; empty: "zentavo/torrc" in the user's
    // configuration directory. Used only when the file exists.
    QString userTorrc;
    // A bootstrap whose percentage has not moved for this long has failed.
    std::chrono::milliseconds stallBound{std::chrono::seconds(60)};
    // An onion service whose descriptor is not uploaded by then has failed.
    std::chrono::milliseconds publishBound{std::chrono::seconds(90)};
};

// The user's files as Settings says when they are left empty.
inline QString DefaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/zentavo/tor");
}
inline QString DefaultUserTorrc()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/zentavo/torrc");
}

// What a player is told when there is no tor to run.
inline QString NotInstalledText()
{
    return QStringLiteral("Tor is not installed. Playing over Tor needs the package tor "
                          "(apt install tor).");
}

class Tor final : public QObject {
    Q_OBJECT
public:
    enum class State { Off, Starting, Bootstrapping, Ready, Failed };
    enum class Failure { None, Missing, Exited, Control, Stalled, Publish, Authorize };
    enum class Publication { None, Publishing, Published };

    explicit Tor(Settings settings = {}, QObject *parent = nullptr);
    // Ends the game's own tor, and with it any service.
    ~Tor() override;

    // Starts: a running tor first, else a private one. Does nothing unless
    // Off or Failed.
    void start();
    // Takes the service down and lets go of tor (the private one ends).
    void stop();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] Failure failure() const { return m_failure; }
    // What went wrong, for a person: set when Failed.
    [[nodiscard]] QString failureText() const { return m_failureText; }
    // The bootstrap's percentage and tor's words for its step.
    [[nodiscard]] int percent() const { return m_percent; }
    [[nodiscard]] QString summary() const { return m_summary; }
    // Whether this tor is the game's own process (rather than one running).
    [[nodiscard]] bool isPrivate() const { return m_process != nullptr; }
    // The private tor's process id, 0 otherwise.
    [[nodiscard]] qint64 processId() const;
    [[nodiscard]] Endpoint socksEndpoint() const { return m_socks; }

    // Publishes an onion service at `virtualPort` leading to 127.0.0.1:`port`,
    // once tor is ready (start() is called if it was not). published() tells
    // when its descriptor is out.
    void publish(quint16 port, quint16 virtualPort);
    // Takes the service down (DEL_ONION); the keys go.
    void unpublish();
    [[nodiscard]] Publication publication() const { return m_publication; }
    // The published service's id (56 characters, no ".onion") and the key a
    // guest needs: both empty unless Published.
    [[nodiscard]] QByteArray serviceId() const;
    [[nodiscard]] SecretBytes clientKey() const;

    // The guest's side: gives tor the key of `serviceId` once it is ready
    // (start() is called if it was not), then `done` gets an empty text, or
    // what failed.
    void authorize(const QByteArray &serviceId, const SecretBytes &privateKey,
                   std::function<void(const QString &failure)> done);

Q_SIGNALS:
    // The state, the percentage or the summary changed.
    void progressed();
    void ready();
    void failed();
    void published();

private:
    void tryRunning(int index);
    void launch();
    void waitForControl();
    void controlConnected(bool isPrivate);
    void authenticated();
    void onEvent(const Reply &event);
    void bootstrapLine(QByteArrayView line);
    void fail(Failure failure, const QString &text);
    void becomeReady();
    void addOnion();
    void setState(State state);
    void releaseTor();
    void stalled();

    Settings m_settings;
    State m_state = State::Off;
    Failure m_failure = Failure::None;
    QString m_failureText;
    int m_percent = 0;
    QString m_summary;

    ControlConnection *m_control = nullptr;
    QProcess *m_process = nullptr;
    QByteArray m_processOutput; // its last lines, for a failure's text
    QTimer *m_stall;
    QTimer *m_controlWait;
    QTimer *m_publishBound;
    int m_controlTries = 0;
    Endpoint m_socks;
    quint64 m_generation = 0; // bumped on stop(): late answers are ignored

    Publication m_publication = Publication::None;
    quint16 m_port = 0;
    quint16 m_virtualPort = 0;
    QByteArray m_serviceId;
    ClientKeyPair m_keys;
    QList<std::function<void()>> m_whenReady;
};

} // namespace zentavo::tor
