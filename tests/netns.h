#pragma once

// A private network of the test's own, where the faults of real networks can
// be made for real: the test process moves into a network and mount
// namespace of its own, with only a loopback interface, before anything else
// runs (call EnterPrivateNetwork() from the test class's static initMain()).
// Inside it, firewall rules drop packets of chosen ports, and files such as
// /etc/hosts and /etc/resolv.conf can be replaced, without touching the
// machine or any other test. As root the namespaces are made directly;
// otherwise inside a user namespace of the process's own.

#include <QByteArray>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentavo::test {

namespace netns_detail {

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "Cannot make a private network for this test: %s: %s\n", what,
                 std::strerror(errno));
    std::exit(1);
}

inline void writeFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        fail(path);
    ::close(fd);
}

} // namespace netns_detail

// Must run while the process has only one thread: namespaces are entered by
// the calling thread alone.
inline void EnterPrivateNetwork()
{
    using namespace netns_detail;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            fail("unshare");
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
            fail("unshare (user namespace)");
        writeFile("/proc/self/setgroups", "deny");
        writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // Mounts made from now on stay inside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("mount --make-rprivate /");

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0)
        fail("loopback");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
        fail("loopback up");
    ::close(fd);
}

// Runs one nft command; true when it succeeded.
inline bool Nft(const QString &command)
{
    QProcess nft;
    nft.start(QStringLiteral("nft"), {command});
    return nft.waitForFinished(10'000) && nft.exitStatus() == QProcess::NormalExit
           && nft.exitCode() == 0;
}

// Drops every packet to or from the port, both ways, silently: no reset and
// no ICMP message tells either end, as when a cable is pulled.
inline bool DropPort(quint16 port, const QString &protocol = QStringLiteral("tcp"))
{
    return Nft(QStringLiteral("add table inet drops"))
           && Nft(
               QStringLiteral("add chain inet drops input { type filter hook input priority 0 ; }"))
           && Nft(
               QStringLiteral("add rule inet drops input %1 dport %2 drop").arg(protocol).arg(port))
           && Nft(QStringLiteral("add rule inet drops input %1 sport %2 drop")
                      .arg(protocol)
                      .arg(port));
}

// Lets every packet through again.
inline bool DropNothing()
{
    return Nft(QStringLiteral("flush ruleset"));
}

// Replaces the file at `path` with `text` for this process: a file of the
// test's own is bind-mounted over it (and unlinked, the mount keeping it),
// while the machine's file stays as it is.
inline bool ReplaceFile(const char *path, const QByteArray &text)
{
    char own[] = "/tmp/zentavo-test-XXXXXX";
    const int fd = ::mkstemp(own);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size()
                         && ::fchmod(fd, 0644) == 0;
    ::close(fd);
    const bool mounted = written && ::mount(own, path, nullptr, MS_BIND, nullptr) == 0;
    ::unlink(own);
    return mounted;
}

} // namespace zentavo::test
