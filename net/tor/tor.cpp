/*
 * Brings up a tor for the game, one already running or a private one it launches, and uses its
 * control connection to publish an onion service or hand over a client key. start() tries the
 * running ones in turn, then launch(); either way controlConnected() asks for progress, and
 * bootstrapLine() leads to becomeReady(). Work asked for earlier waits in m_whenReady, which is
 * run on success, failure and stop alike, so each entry must look at the state itself.
 * m_generation ties delayed callbacks to the attempt that made them: raising it turns the older
 * ones into no-ops.
 */
#include "net/tor/tor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <utility>

#include <sys/prctl.h>

namespace zentavo::tor {

namespace {

using namespace std::chrono_literals;

// The private tor opens its control socket within this, or has failed.
constexpr auto ControlPoll = 100ms;
// 300 polls of 100 ms make 30 s, the figure the failure text works out from these two.
constexpr int ControlPolls = 300;
// A running tor's control port that neither answers nor refuses is passed by.
constexpr auto RunningTimeout = 3s;
// Of the private tor's output, the last this many bytes are kept.
constexpr qsizetype OutputKept = 8 * 1024;
// A Unix socket's path has room for 107 bytes.
constexpr qsizetype MaxSocketPath = 100;

// A value for the torrc: quoted, with the quoting characters escaped.
QByteArray quoted(const QString &path)
{
    QByteArray text = QFile::encodeName(path);
    // Backslashes first: done second, the ones just put before the quotes would be doubled as
    // well.
    text.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + text + '"';
}

// A path fit for a line of the torrc: no line break, nothing but a path.
bool fitForTorrc(const QString &path)
{
    return path.startsWith(u'/') && !path.contains(u'\n') && !path.contains(u'\r')
           && !path.contains(QChar(0));
}

// The values of a GETINFO line "key=v1 v2", each unquoted.
QList<QByteArray> infoValues(const Reply &reply, QByteArrayView key)
{
    QList<QByteArray> values;
    const QByteArray prefix = key.toByteArray() + '=';
    for (const QByteArray &line : reply.lines) {
        if (!line.startsWith(prefix))
            continue;
        QByteArrayView rest = QByteArrayView(line).sliced(prefix.size());
        while (!rest.isEmpty()) {
            if (rest.front() == ' ') {
                rest = rest.sliced(1);
                continue;
            }
            // A quoted value, or a word up to the next space.
            qsizetype end = 0;
            QByteArray value;
            if (rest.front() == '"') {
                qsizetype i = 1;
                for (; i < rest.size() && rest[i] != '"'; ++i) {
                    if (rest[i] == '\\' && i + 1 < rest.size())
                        ++i;
                    value.append(rest[i]);
                }
                // Past the closing quote, or at the end of the line when there is none, so `rest`
                // shrinks on each pass and the loop ends.
                end = qMin(i + 1, rest.size());
            } else {
                end = rest.indexOf(' ');
                if (end < 0)
                    end = rest.size();
                value = rest.first(end).toByteArray();
            }
            values.append(value);
            rest = rest.sliced(end);
        }
    }
    return values;
}

QString lastComplaint(const QByteArray &output)
{
    const QList<QByteArray> lines = output.split('\n');
    // Searched from the end, since the last warning or error before tor stopped is the likeliest
    // reason. The time and the level in front are cut off at the first ']'.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->contains("[err]") || line->contains("[warn]")) {
            const qsizetype at = line->indexOf(']');
            return QString::fromUtf8(line->sliced(at + 1).trimmed());
        }
    }
    return {};
}

} // namespace

Tor::Tor(Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_stall(new QTimer(this))
    , m_controlWait(new QTimer(this))
    , m_publishBound(new QTimer(this))
{
    if (m_settings.directory.isEmpty())
        m_settings.directory = DefaultDirectory();
    if (m_settings.userTorrc.isEmpty())
        m_settings.userTorrc = DefaultUserTorrc();
    m_stall->setSingleShot(true);
    connect(m_stall, &QTimer::timeout, this, &Tor::stalled);
    m_publishBound->setSingleShot(true);
    // Covers the whole way from the ADD_ONION command to the first upload; unpublish() and the
    // upload event stop it.
    connect(m_publishBound, &QTimer::timeout, this, [this] {
        fail(Failure::Publish,
             QStringLiteral("Tor could not publish the game's onion service within %1 s.")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(m_settings.publishBound)
                          .count()));
    });
}

Tor::~Tor()
{
    // Replies and timers still under way now belong to an old generation. The waiting work is
    // dropped, not run, as its owners may be going too.
    ++m_generation;
    m_whenReady.clear();
    m_keys.privateKey.wipe();
    // The game's tor, and one let go of that has not ended yet.
    for (QProcess *process : findChildren<QProcess *>()) {
        // Without this the end of the process would call fail() on an object being destroyed. Each
        // process gets 2 s to end by itself and 1 s after the kill, and the window stands still
        // meanwhile.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(2000)) {
                process->kill();
                process->waitForFinished(1000);
            }
        }
    }
}

qint64 Tor::processId() const
{
    // 0 also while a tor that was already running is used: that process is not the game's.
    return m_process ? m_process->processId() : 0;
}

QByteArray Tor::serviceId() const
{
    // The id is known from tor's reply on, but is held back until a descriptor is uploaded,
    // because nobody could find the service before.
    return m_publication == Publication::Published ? m_serviceId : QByteArray();
}

SecretBytes Tor::clientKey() const
{
    return m_publication == Publication::Published ? m_keys.privateKey : SecretBytes();
}

void Tor::setState(State state)
{
    m_state = state;
    Q_EMIT progressed();
}

void Tor::start()
{
    // Does nothing while a start is under way or tor is ready, so publish() and authorize() can
    // call it freely; after a failure it begins anew.
    if (m_state != State::Off && m_state != State::Failed)
        return;
    m_failure = Failure::None;
    m_failureText.clear();
    m_percent = 0;
    m_summary.clear();
    setState(State::Starting);
    tryRunning(0);
}

void Tor::tryRunning(int index)
{
    if (index >= m_settings.running.size()) {
        launch();
        return;
    }
    // An attempt can end by ended(), a refused authentication or the timeout, and more than one
    // may come. The first to call next() raises the generation, and the others then do nothing.
    const quint64 generation = ++m_generation;
    // Deleted later, not now, because this is often called from inside one of that connection's
    // own signals.
    if (m_control)
        m_control->deleteLater();
    m_control = new ControlConnection(this);
    const auto next = [this, generation, index] {
        if (generation == m_generation)
            tryRunning(index + 1);
    };
    connect(m_control, &ControlConnection::ended, this, next);
    connect(m_control, &ControlConnection::connected, this, [this, generation, next] {
        m_control->authenticate([this, generation, next](const QString &failure) {
            if (generation != m_generation)
                return;
            if (failure.isEmpty())
                controlConnected(false);
            else
                next();
        });
    });
    // Also harmless after a success: controlConnected() raises the generation, so this late timer
    // no longer matches.
    QTimer::singleShot(RunningTimeout, this, [this, generation, next] {
        if (generation == m_generation && m_state == State::Starting)
            next();
    });
    m_control->open(m_settings.running[index]);
}

void Tor::launch()
{
    ++m_generation;
    if (m_control) {
        m_control->deleteLater();
        m_control = nullptr;
    }
    QString program;
    // The sbin folders are often not in a user's PATH, so they are searched as well. Folders given
    // in the settings replace both searches.
    if (m_settings.programDirectories.isEmpty()) {
        program = QStandardPaths::findExecutable(QStringLiteral("tor"));
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(
                QStringLiteral("tor"),
                {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    } else {
        program = QStandardPaths::findExecutable(QStringLiteral("tor"),
                                                 m_settings.programDirectories);
    }
    if (program.isEmpty()) {
        fail(Failure::Missing, NotInstalledText());
        return;
    }

    const QString dir = QDir::cleanPath(m_settings.directory);
    const QString control = dir + QStringLiteral("/control");
    const QString socks = dir + QStringLiteral("/socks");
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                         | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    // "/control" is longer than "/socks", so testing the one path covers both sockets.
    if (!fitForTorrc(dir) || QFile::encodeName(control).size() > MaxSocketPath) {
        fail(Failure::Control,
             QStringLiteral("Tor's folder cannot be used for its control socket: %1").arg(dir));
        return;
    }
    // The permissions are read back because a file system may accept the change and not keep it;
    // whoever can enter this folder can reach the sockets.
    if (!QDir().mkpath(dir) || !QFile::setPermissions(dir, ownerOnly)
        || (QFileInfo(dir).permissions() & ~ownerOnly) != 0) {
        fail(Failure::Control,
             QStringLiteral("Tor's folder cannot be made private to this user: %1").arg(dir));
        return;
    }
    // Sockets left by an earlier run: waitForControl() takes the control socket's existence as the
    // sign to connect, and an old one would mislead it.
    QFile::remove(control);
    QFile::remove(socks);

    // The game's own lines; the user's come as the defaults under them, so
    // that bridges and the like are added while the ports stay the game's.
    const QByteArray torrc = "DataDirectory " + quoted(dir + QStringLiteral("/data"))
                             + "\nControlPort unix:" + quoted(control)
                             + "\nSocksPort unix:" + quoted(socks) + " ExtendedErrors"
                             + "\nCookieAuthentication 1\n__OwningControllerProcess "
                             + QByteArray::number(QCoreApplication::applicationPid())
                             + "\nLog notice stdout\nClientOnly 1\nAvoidDiskWrites 1\n";
    QFile file(dir + QStringLiteral("/torrc"));
    QFile empty(dir + QStringLiteral("/defaults"));
    // Tor reads this file from its own process while it is still open here, so it must be flushed
    // before the start. Comparing the size written catches a full disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(torrc) != torrc.size() || !file.flush()
        || !empty.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(Failure::Control, QStringLiteral("Tor's settings cannot be written in %1").arg(dir));
        return;
    }
    // Without a usable torrc of the user's, the empty file is named, so that tor does not read the
    // system's defaults file in its place.
    const QFileInfo user(m_settings.userTorrc);
    const QString defaults = user.isFile() && fitForTorrc(user.absoluteFilePath())
                                 ? user.absoluteFilePath()
                                 : empty.fileName();

    m_processOutput.clear();
    m_process = new QProcess(this);
    // One stream for both outputs, so lastComplaint() also finds what tor writes to its error
    // output.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Tor ends with the game even when the game dies.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(m_process, &QProcess::readyRead, this, [this] {
        m_processOutput += m_process->readAll();
        if (m_processOutput.size() > OutputKept)
            m_processOutput = m_processOutput.right(OutputKept);
    });
    // A program that could not be started gives no finished(), so it is reported here; a crash
    // reaches the handler below.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(Failure::Missing,
                 QStringLiteral("Tor cannot be started (%1). Playing over Tor needs the package "
                                "tor (apt install tor).")
                     .arg(m_process->errorString()));
    });
    connect(m_process, &QProcess::finished, this, [this](int code) {
        // Collects what came after the last readyRead, often the very line that tells why tor
        // ended.
        m_processOutput += m_process->readAll();
        const QString complaint = lastComplaint(m_processOutput);
        fail(Failure::Exited, complaint.isEmpty()
                                  ? QStringLiteral("Tor stopped (exit status %1).").arg(code)
                                  : QStringLiteral("Tor stopped: %1").arg(complaint));
    });
    m_process->start(program, {QStringLiteral("-f"), file.fileName(),
                               QStringLiteral("--defaults-torrc"), defaults});
    m_controlTries = 0;
    waitForControl();
}

// Looks once after 100 ms and arms itself again, either here while the socket is missing or from
// ended() when the connection is refused. The generation is read, not raised, so the polls of one
// launch share it, and releaseTor() ends them all.
void Tor::waitForControl()
{
    const quint64 generation = m_generation;
    const QString control = QDir::cleanPath(m_settings.directory) + QStringLiteral("/control");
    QTimer::singleShot(ControlPoll, this, [this, generation, control] {
        if (generation != m_generation)
            return;
        if (++m_controlTries > ControlPolls) {
            fail(Failure::Control, QStringLiteral("Tor did not open its control port within %1 s.")
                                       .arg(ControlPolls * ControlPoll.count() / 1000));
            return;
        }
        if (!QFileInfo::exists(control)) {
            waitForControl();
            return;
        }
        if (m_control)
            m_control->deleteLater();
        m_control = new ControlConnection(this);
        connect(m_control, &ControlConnection::ended, this, [this, generation] {
            if (generation == m_generation)
                waitForControl(); // not listening yet
        });
        connect(m_control, &ControlConnection::connected, this, [this, generation] {
            // From here a lost connection must not start another poll. Should it end now,
            // authenticate() gets a reply of code 0 and its failure is reported instead.
            m_control->disconnect(this);
            m_control->authenticate([this, generation](const QString &failure) {
                if (generation != m_generation)
                    return;
                if (failure.isEmpty())
                    controlConnected(true);
                else
                    fail(Failure::Control, QStringLiteral("Tor's control port: %1").arg(failure));
            });
        });
        m_control->open(Endpoint::local(control));
    });
}

void Tor::controlConnected(bool isPrivate)
{
    // Retires the timeouts and retries of the search that led here; disconnecting then removes its
    // ended() handler, so the one below is the only one.
    const quint64 generation = ++m_generation;
    m_control->disconnect(this);
    connect(m_control, &ControlConnection::ended, this, [this, generation](const QString &why) {
        if (generation == m_generation)
            fail(Failure::Control, QStringLiteral("The connection to tor ended: %1").arg(why));
    });
    connect(m_control, &ControlConnection::notified, this, &Tor::onEvent);
    // Returns true when the caller must stop: the reply is from an older generation, or tor
    // refused and fail() has already run.
    const auto failed = [this, generation](const Reply &reply, const char *what) {
        if (generation != m_generation)
            return true;
        if (reply.ok())
            return false;
        fail(Failure::Control,
             QStringLiteral("Tor refused %1 (%2).").arg(QString::fromLatin1(what), reply.text()));
        return true;
    };
    // The private tor ends when this connection does.
    if (isPrivate)
        m_control->send("TAKEOWNERSHIP",
                        [failed](const Reply &reply) { failed(reply, "to be owned by the game"); });
    // The commands go out together and are answered in order. Events are asked for before the
    // current phase, so no step falls between the two, and the SOCKS address is known before the
    // last reply can make tor ready. TAKEOWNERSHIP is left out for a tor that was already running,
    // which must outlive the game.
    m_control->send("SETEVENTS STATUS_CLIENT HS_DESC",
                    [failed](const Reply &reply) { failed(reply, "to tell its progress"); });
    m_control->send("GETINFO net/listeners/socks", [this, failed](const Reply &reply) {
        if (failed(reply, "to tell its SOCKS port"))
            return;
        // The first listener that parses is used; a value in another notation gives a null
        // endpoint and is passed over.
        for (const QByteArray &value : infoValues(reply, "net/listeners/socks")) {
            m_socks = Endpoint::parse(value);
            if (!m_socks.isNull())
                break;
        }
        if (m_socks.isNull())
            fail(Failure::Control, QStringLiteral("Tor has no SOCKS port to connect through."));
    });
    m_control->send("GETINFO status/bootstrap-phase", [this, failed](const Reply &reply) {
        if (failed(reply, "to tell its progress"))
            return;
        // Set before the lines are read, as bootstrapLine() ignores them in any other state. A tor
        // that is already at 100 goes from here to Ready in the same call.
        setState(State::Bootstrapping);
        m_stall->start(m_settings.stallBound);
        for (const QByteArray &line : reply.lines) {
            if (line.startsWith("status/bootstrap-phase="))
                bootstrapLine(line);
        }
    });
}

void Tor::onEvent(const Reply &event)
{
    const QByteArray &line = event.lines.value(0);
    if (line.startsWith("STATUS_CLIENT ") && line.contains(" BOOTSTRAP ")) {
        bootstrapLine(line);
        return;
    }
    if (!line.startsWith("HS_DESC "))
        return;
    const QList<QByteArray> words = line.split(' ');
    // The first upload is enough. Uploads of the user's other services carry another id, and later
    // ones for this service find the state no longer Publishing.
    if (words.size() >= 3 && words[1] == "UPLOADED" && words[2] == m_serviceId
        && m_publication == Publication::Publishing && !m_serviceId.isEmpty()) {
        m_publishBound->stop();
        m_publication = Publication::Published;
        Q_EMIT published();
    }
}

void Tor::bootstrapLine(QByteArrayView line)
{
    if (m_state != State::Bootstrapping)
        return;
    bool isNumber = false;
    const int percent = KeywordValue(line, "PROGRESS").toInt(&isNumber);
    if (!isNumber || percent < 0 || percent > 100)
        return;
    const QString summary = QString::fromUtf8(KeywordValue(line, "SUMMARY"));
    // The window hears of a new percentage or a new summary, but only a new percentage restarts
    // the stall timer: a tor that stays at 10 % while its summary changes still counts as stalled.
    if (percent != m_percent || summary != m_summary) {
        if (percent != m_percent)
            m_stall->start(m_settings.stallBound);
        m_percent = percent;
        m_summary = summary;
        Q_EMIT progressed();
    }
    // becomeReady() leaves the Bootstrapping state, so a second line with 100 is dropped at the
    // top.
    if (percent == 100)
        becomeReady();
}

void Tor::stalled()
{
    fail(Failure::Stalled,
         QStringLiteral("Tor cannot reach its network: its start has stood at %1 % (%2) for %3 s. "
                        "A network that blocks Tor needs bridges, given as torrc lines in %4.")
             .arg(m_percent)
             .arg(m_summary.isEmpty() ? QStringLiteral("starting") : m_summary)
             .arg(std::chrono::duration_cast<std::chrono::seconds>(m_settings.stallBound).count())
             .arg(m_settings.userTorrc));
}

void Tor::becomeReady()
{
    m_stall->stop();
    setState(State::Ready);
    Q_EMIT ready();
    // Emptied before it is run, so work that queues more does not change the list being walked.
    // The state is already Ready, so publish() or authorize() called from here acts at once.
    const QList<std::function<void()>> waiting = std::exchange(m_whenReady, {});
    for (const auto &run : waiting)
        run();
}

void Tor::fail(Failure failure, const QString &text)
{
    // After stop() a late failure changes nothing, except a missing tor, which is still recorded.
    if (m_state == State::Off && failure != Failure::Missing)
        return;
    m_failure = failure;
    m_failureText = text;
    m_stall->stop();
    // In this order, because taking the service down needs the control connection that
    // releaseTor() closes.
    unpublish();
    releaseTor();
    // Taken before the signals go out: a slot may call start() and queue new work, which must not
    // be run with this failure.
    const QList<std::function<void()>> waiting = std::exchange(m_whenReady, {});
    setState(State::Failed);
    Q_EMIT failed();
    for (const auto &run : waiting)
        run(); // each sees the failure
}

void Tor::stop()
{
    unpublish();
    releaseTor();
    // The waiting work runs last, when the state is Off: a queued publish() does nothing then, and
    // a queued authorize() reports to its caller.
    const QList<std::function<void()>> waiting = std::exchange(m_whenReady, {});
    m_percent = 0;
    m_summary.clear();
    if (m_state != State::Off)
        setState(State::Off);
    for (const auto &run : waiting)
        run();
}

void Tor::releaseTor()
{
    // Raised before close(), which answers the waiting commands with code 0: their callbacks see
    // an old generation and do not take it for a refusal by tor.
    ++m_generation;
    m_stall->stop();
    m_socks = {};
    if (m_control) {
        m_control->disconnect(this);
        m_control->close();
        m_control->deleteLater();
        m_control = nullptr;
    }
    if (QProcess *process = std::exchange(m_process, nullptr)) {
        // An end that was asked for must not be reported as a failure by the finished() handler.
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            // It ends as its owner's connection closed; a tor that lingers
            // is told, then made to.
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            process->terminate();
            // The process is the timer's context, so if it ends and is deleted within the 5 s, the
            // kill does not happen. It stays a child of this object, where the destructor finds it
            // if the game closes sooner.
            QTimer::singleShot(5s, process, [process] { process->kill(); });
        }
    }
}

void Tor::publish(quint16 port, quint16 virtualPort)
{
    // One service at a time: the earlier one, with its keys, goes before the new ports are set.
    unpublish();
    m_port = port;
    m_virtualPort = virtualPort;
    m_publication = Publication::Publishing;
    if (m_state == State::Ready) {
        addOnion();
        return;
    }
    // Looked at again when it runs, since the queue is also run on failure and stop, and
    // unpublish() may have been called in between.
    m_whenReady.append([this] {
        if (m_state == State::Ready && m_publication == Publication::Publishing)
            addOnion();
    });
    start();
}

void Tor::addOnion()
{
    // A new pair for each service, so a key given out for an earlier one does not open this one.
    std::optional<ClientKeyPair> keys = NewClientKeyPair();
    if (!keys) {
        fail(Failure::Publish, QStringLiteral("No key could be made for the onion service."));
        return;
    }
    m_keys = std::move(*keys);
    m_publishBound->start(m_settings.publishBound);
    const quint64 generation = m_generation;
    m_control->send(
        "ADD_ONION NEW:ED25519-V3 Flags=DiscardPK,V3Auth Port=" + QByteArray::number(m_virtualPort)
            + ",127.0.0.1:" + QByteArray::number(m_port)
            + " ClientAuthV3=" + ClientAuthV3(m_keys.publicKey),
        [this, generation](const Reply &reply) {
            if (generation != m_generation)
                return;
            const QByteArray id = reply.value("ServiceID");
            // The id is checked before it is kept, as it later goes into DEL_ONION and is compared
            // with the events. The state stays Publishing until onEvent() sees the upload.
            if (!reply.ok() || !ServiceIdBytes(id)) {
                fail(
                    Failure::Publish,
                    QStringLiteral("Tor refused the game's onion service (%1).").arg(reply.text()));
                return;
            }
            m_serviceId = id;
        });
}

void Tor::unpublish()
{
    m_publishBound->stop();
    // Nobody waits for the answer, so the callback is empty. With no open connection there is
    // nothing to tell, and the service's data here is cleared all the same.
    if (!m_serviceId.isEmpty() && m_control && m_control->isOpen())
        m_control->send("DEL_ONION " + m_serviceId, {});
    m_serviceId.clear();
    m_keys.privateKey.wipe();
    m_keys.publicKey.clear();
    m_publication = Publication::None;
}

void Tor::authorize(const QByteArray &serviceId, const SecretBytes &privateKey,
                    std::function<void(const QString &failure)> done)
{
    // Runs at once or from the queue, and in the second case perhaps after a failure or a stop, so
    // it tells `done` the reason when tor is not ready.
    const auto give = [this, serviceId, privateKey, done] {
        if (m_state != State::Ready) {
            done(m_failureText.isEmpty() ? QStringLiteral("Tor was stopped.") : m_failureText);
            return;
        }
        const quint64 generation = m_generation;
        m_control->send(
            "ONION_CLIENT_AUTH_ADD " + serviceId + ' ' + ClientAuthPrivate(privateKey).bytes(),
            [this, generation, done](const Reply &reply) {
                // A changed generation means that tor was let go while the command waited; `done`
                // is still called, so the caller is not left hanging.
                if (generation != m_generation)
                    done(QStringLiteral("Tor was stopped."));
                else if (reply.ok())
                    done({});
                else
                    done(
                        QStringLiteral("Tor refused the invitation's key (%1).").arg(reply.text()));
            });
    };
    if (m_state == State::Ready) {
        give();
        return;
    }
    // Queued before start(), which can fail before it returns, for example when no running tor is
    // listed and none is installed. The queue is run within that call, so `done` may be called
    // before authorize() returns.
    m_whenReady.append(give);
    start();
}

} // namespace zentavo::tor
