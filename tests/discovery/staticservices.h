#pragma once

// Services that the private network's Avahi daemon publishes on its own, from
// service files: a directory of the caller's own is bound over
// /etc/avahi/services (inside the mount namespace of EnterPrivateLan()), to be
// read when the daemon starts. Each service is of the game's type.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>

namespace zentavo::test {

class StaticServices {
public:
    // `name` as it stands in XML (character references allowed), `txt` its
    // one TXT string ("v=1" for a game of ours), `hostName` the host whose
    // address it resolves to (the daemon's own without one).
    bool add(const QByteArray &name, int port, const QByteArray &txt,
             const QByteArray &hostName = {})
    {
        QByteArray file = "<?xml version=\"1.0\" standalone='no'?>\n"
                          "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                          "<service-group><name>"
                          + name + "</name><service><type>_zentavo._tcp</type><port>"
                          + QByteArray::number(port) + "</port><txt-record>" + txt
                          + "</txt-record>";
        if (!hostName.isEmpty())
            file += "<host-name>" + hostName + "</host-name>";
        file += "</service></service-group>\n";
        QFile out(m_dir.filePath(QStringLiteral("%1.service").arg(m_count++)));
        return m_dir.isValid() && out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
    }

    // Puts them where the daemon reads them (before it starts); readable by
    // the daemon once it has dropped root.
    bool install()
    {
        const QByteArray path = m_dir.path().toLocal8Bit();
        return m_dir.isValid() && ::chmod(path.constData(), 0755) == 0
               && ::mount(path.constData(), "/etc/avahi/services", nullptr, MS_BIND, nullptr) == 0;
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

} // namespace zentavo::test
