#pragma once

// A private Tor network of the tests' own, in network namespaces (as root):
// three directory authorities and six relays on the namespace "zt-internet"
// (keys made by tor-gencert, TestingTorNetwork with votes every 10 s), and
// two homes, each behind a router that masquerades and lets nothing in, with
// no port mapped: the test process itself (the host's home, 192.168.21.2) and
// "zt-guest" (192.168.22.2). No direct path leads from one home to the other.
// "zt-island" has no link at all: a tor there cannot reach any relay.
//
// Enter() from initMain(), then build() once per test binary: the network
// forms in about 15 s, and a client bootstraps in about 20 s more. Everything
// goes with the test process: the namespaces live under a /run of its own and
// every tor is told to end with it.

#include "discovery/privatelan.h"
#include "net/tor/tor.h"
#include "netns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace zentavo::test {

class PrivateTor {
public:
    static constexpr int Nodes = 9;

    // Enters the host's home network, with a /run of its own. Returns why the
    // network cannot be made, or nothing.
    static QString enter()
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root, for network namespaces with routers");
        EnterPrivateNetwork();
        if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            return QStringLiteral("cannot mount a tmpfs over /run");
        return {};
    }

    // Makes the namespaces and starts every node; false when something failed
    // (log() says what).
    bool build()
    {
        if (!m_dir.isValid())
            return false;
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral("bash"),
                     {QStringLiteral(ZENTAVO_PRIVATETOR_SCRIPT), m_dir.path()});
        if (!script.waitForFinished(60'000) || script.exitCode() != 0) {
            m_log += "--- privatetor.sh:\n" + script.readAll();
            return false;
        }
        for (int i = 1; i <= Nodes; ++i) {
            auto node = std::make_unique<Daemon>(QStringLiteral("ip"));
            if (!node->start({QStringLiteral("netns"), QStringLiteral("exec"),
                              QStringLiteral("zt-internet"), QStringLiteral("tor"),
                              QStringLiteral("-f"),
                              m_dir.filePath(QStringLiteral("node%1/torrc").arg(i))},
                             "Opened OR listener")) {
                m_log += "--- node " + QByteArray::number(i) + ":\n" + node->output();
                return false;
            }
            m_daemons.push_back(std::move(node));
        }
        m_home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        return m_home >= 0;
    }

    ~PrivateTor()
    {
        m_daemons.clear();
        if (m_home >= 0)
            ::close(m_home);
    }

    // The lines a client of this network needs, as a torrc of its own.
    [[nodiscard]] QString clientTorrc() const
    {
        return m_dir.filePath(QStringLiteral("client.torrc"));
    }

    // A tor started by the game in a folder of its own, told of this network
    // the way a user tells it of bridges.
    [[nodiscard]] tor::Settings privateSettings(const QString &name) const
    {
        tor::Settings settings;
        settings.running = {};
        settings.directory = m_dir.filePath(name);
        settings.userTorrc = clientTorrc();
        return settings;
    }

    // A tor started here in namespace `ns`, as one the user runs: control and
    // SOCKS ports as Unix sockets in folder `name`, cookie authentication.
    // Returns settings that use it and never start one of their own.
    std::optional<tor::Settings> startRunning(const QString &name, const QString &ns)
    {
        const QString dir = m_dir.filePath(name);
        if (!QDir().mkpath(dir)
            || !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return std::nullopt;
        QFile common(clientTorrc());
        QFile torrc(dir + QStringLiteral("/torrc"));
        if (!common.open(QIODevice::ReadOnly) || !torrc.open(QIODevice::WriteOnly))
            return std::nullopt;
        const QByteArray path = QFile::encodeName(dir);
        torrc.write(common.readAll() + "DataDirectory " + path + "/data\nControlPort unix:" + path
                    + "/control\nSocksPort unix:" + path
                    + "/socks ExtendedErrors\nCookieAuthentication 1\nLog notice stdout\n");
        torrc.close();
        auto daemon = std::make_unique<Daemon>(QStringLiteral("ip"));
        if (!daemon->start({QStringLiteral("netns"), QStringLiteral("exec"), ns,
                            QStringLiteral("tor"), QStringLiteral("-f"), torrc.fileName()},
                           "Opened Control listener")) {
            m_log += "--- " + name.toUtf8() + ":\n" + daemon->output();
            return std::nullopt;
        }
        m_daemons.push_back(std::move(daemon));
        tor::Settings settings;
        settings.running = {tor::Endpoint::local(dir + QStringLiteral("/control"))};
        settings.programDirectories = {m_dir.filePath(QStringLiteral("no-tor-here"))};
        settings.directory = m_dir.filePath(name + QStringLiteral("-unused"));
        return settings;
    }

    // Runs `f` with sockets and processes made in namespace `ns`.
    void in(const char *ns, const std::function<void()> &f)
    {
        const int fd = ::open(qPrintable(QStringLiteral("/run/netns/") + QString::fromLatin1(ns)),
                              O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        f();
        ::setns(m_home, CLONE_NEWNET);
        ::close(fd);
    }

    [[nodiscard]] QByteArray log() const
    {
        QByteArray all = m_log;
        for (const auto &daemon : m_daemons)
            all += daemon->output().right(2000);
        return all;
    }

    [[nodiscard]] QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir{QStringLiteral("/tmp/zt-XXXXXX")};
    std::vector<std::unique_ptr<Daemon>> m_daemons;
    QByteArray m_log;
    int m_home = -1;
};

} // namespace zentavo::test
