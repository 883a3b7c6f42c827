#include "net/sockets/error.h"

#include "net/sockets/system.h"

#include <cstdio>
#include <string>
#include <utility>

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

namespace {

// Standard error takes the text with every byte that a terminal would act
// on (controls, escapes) written out, since part of it may be the peer's.
void writeToStandardError(const std::exception &error)
{
    std::string line;
    for (const char *c = error.what(); c && *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line += *c;
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

UnhandledErrorSink &currentSink()
{
    static UnhandledErrorSink installed = writeToStandardError;
    return installed;
}

} // namespace

void SetUnhandledErrorSink(UnhandledErrorSink sink)
{
    currentSink() = sink ? std::move(sink) : UnhandledErrorSink(writeToStandardError);
}

void ReportUnhandledError(const std::exception &error) noexcept
{
    try {
        currentSink()(error);
    } catch (...) {
        // A sink that fails has nowhere left to report to.
    }
}

} // namespace zentavo
