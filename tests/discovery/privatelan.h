#pragma once

// A local network of its own, for the tests and the measurements of finding
// games: the process enters new network and mount namespaces (as root), with
// loopback up (tests/netns.h) and a tmpfs over /run, and starts there a D-Bus
// system bus and an Avahi daemon of its own. The game reaches them the way it
// reaches the machine's: the bus's socket is at the usual place, and
// DBUS_SYSTEM_BUS_ADDRESS names it.

#include "netns.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zentavo::test {

// Enters a private network of the process's own (EnterPrivateNetwork(), from
// tests/netns.h) with a /run of its own, where the bus and the daemon keep
// their sockets. To be called first thing in main(), before any thread has
// started: namespaces belong to threads, and the threads started later inherit
// them. Returns what went wrong, or nothing.
inline QString EnterPrivateLan()
{
    // Not in a user namespace: avahi-daemon hands its runtime directory to
    // the avahi user, whom only the real root can make its owner.
    if (::geteuid() != 0)
        return QStringLiteral("must run as root, for avahi-daemon");
    EnterPrivateNetwork();
    const auto failed = [](const char *what) {
        return QString::fromLatin1(what) + QStringLiteral(": ")
               + QString::fromLocal8Bit(std::strerror(errno));
    };
    if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return failed("mounting a tmpfs over /run");
    // Mode 755: the avahi user reaches the bus's socket through its directory.
    for (const char *dir : {"/run/dbus", "/run/avahi-daemon"}) {
        if (::mkdir(dir, 0755) != 0)
            return failed(dir);
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket", 1);
    return {};
}

// Runs `ip` with `arguments`; true when it succeeded.
inline bool ip(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
}

// A daemon in the foreground, ended with this object, or with the process
// that started it should that be killed. Its output is kept, to be shown when
// something fails.
class Daemon {
public:
    explicit Daemon(QString program) : m_program(std::move(program))
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                         [this] { m_output += m_process.readAll(); });
    }
    ~Daemon() { stop(); }
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Starts it and waits until its output says `ready` (30 s at most).
    bool start(const QStringList &arguments, const QByteArray &ready)
    {
        stop();
        m_output.clear();
        m_process.start(m_program, arguments);
        return m_process.waitForStarted() && waitFor(ready);
    }

    // Waits until its output says `ready` (30 s at most), and it still runs.
    bool waitFor(const QByteArray &ready)
    {
        QEventLoop loop;
        const auto check = [&] {
            if (m_output.contains(ready) || m_process.state() == QProcess::NotRunning)
                loop.quit();
        };
        // Connected after the one that collects the output, so runs after it.
        QObject::connect(&m_process, &QProcess::readyRead, &loop, check);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer stall; // stopped when it goes, unlike QTimer::singleShot()
        stall.setSingleShot(true);
        QObject::connect(&stall, &QTimer::timeout, &loop, &QEventLoop::quit);
        stall.start(30'000);
        if (!m_output.contains(ready) && running())
            loop.exec();
        return m_output.contains(ready) && running();
    }

    void write(const QByteArray &input) { m_process.write(input); }

    // Asks it to end (SIGTERM) and waits until it has.
    void stop()
    {
        if (!running())
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
        m_output += m_process.readAll();
    }

    [[nodiscard]] bool running() const { return m_process.state() != QProcess::NotRunning; }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }
    [[nodiscard]] QByteArray output() const { return m_output; }

private:
    QString m_program;
    QProcess m_process;
    QByteArray m_output;
};

// The bus and the daemon of a private network (EnterPrivateLan() first).
class PrivateLan {
public:
    PrivateLan()
    {
        const QByteArray config = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
        QFile file(m_dir.filePath(QStringLiteral("bus.conf")));
        m_ready = m_dir.isValid() && file.open(QIODevice::WriteOnly)
                  && file.write(config) == config.size();
    }

    // Starts the bus, unless it runs.
    bool startBus()
    {
        return m_ready
               && (m_bus.running()
                   || m_bus.start({QStringLiteral("--config-file=")
                                       + m_dir.filePath(QStringLiteral("bus.conf")),
                                   QStringLiteral("--nofork"), QStringLiteral("--print-address")},
                                  "unix:path="));
    }
    void stopBus()
    {
        stopAvahi();
        m_bus.stop();
    }

    // Starts the daemon with the stock configuration, or with `config` (the
    // text of a configuration file); restarts it if it runs with another.
    bool startAvahi(const QByteArray &config = {})
    {
        if (m_avahi.running() && config == m_avahiConfig)
            return true;
        m_avahiConfig = config;
        QStringList arguments{QStringLiteral("--no-rlimits")};
        if (!config.isEmpty()) {
            QFile file(m_dir.filePath(QStringLiteral("avahi-daemon.conf")));
            if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
                return false;
            arguments << QStringLiteral("--file=") + file.fileName();
        }
        return startBus() && m_avahi.start(arguments, "Server startup complete");
    }
    void stopAvahi() { m_avahi.stop(); }

    [[nodiscard]] bool busRunning() const { return m_bus.running(); }
    [[nodiscard]] qint64 avahiProcessId() const { return m_avahi.processId(); }
    [[nodiscard]] bool avahiRunning() const { return m_avahi.running(); }

    // What the two said, for a failure message.
    [[nodiscard]] QByteArray log() const
    {
        return "--- dbus-daemon:\n" + m_bus.output() + "--- avahi-daemon:\n" + m_avahi.output();
    }

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
    Daemon m_bus{QStringLiteral("dbus-daemon")};
    Daemon m_avahi{QStringLiteral("avahi-daemon")};
    QByteArray m_avahiConfig;
};

} // namespace zentavo::test
