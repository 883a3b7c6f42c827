#include "net/sockets/error.h"

#include "net/sockets/system.h"

namespace zentavo {

SocketError SocketError::asynchronous(int code)
{
    return SocketError(QStringLiteral("Asynchronous socket error %1").arg(code).toStdString());
}

SocketError SocketError::onApi(int code, const char *api)
{
    return SocketError(
        QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
            .arg(sockets::SystemText(code), QString::number(code), QLatin1StringView(api))
            .toStdString());
}

} // namespace zentavo
