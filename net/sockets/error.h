#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

namespace zentavo {

// An error of the sockets layer; its text is what the default error box shows:
//   "Asynchronous socket error %d"                       (an error event)
//   "Windows socket error: %s (%d), on API '%s'"         (a call that failed)
//   "No address specified"                               (Join with no host)
// The numbers and texts are the system's own (errno).
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static SocketError asynchronous(int code);
    static SocketError onApi(int code, const char *api);
};

// Which operation an error event concerns.
enum class SocketErrorEvent { General, Send, Receive, Connect, Disconnect, Accept };

// Where the socket components send an error that no handler dealt with: one
// thrown out of an event's handler, or an error code that the error event
// left as it was. The program installs what suits it (the window shows the
// default error box); until it does, the error's text goes to standard error.
using UnhandledErrorSink = std::function<void(const std::exception &error)>;
void SetUnhandledErrorSink(UnhandledErrorSink sink);
void ReportUnhandledError(const std::exception &error) noexcept;

// Runs an event's handler, if one is set. An error thrown out of it ends the
// handler at once and goes to the sink; the program then goes on. It runs
// from a copy, since a handler may well replace itself (or be destroyed with
// its component) while it runs.
template <typename Event, typename... Args>
void RunEvent(const Event &event, Args &...args) noexcept
{
    if (!event)
        return;
    const Event handler = event;
    try {
        handler(args...);
    } catch (const std::exception &error) {
        ReportUnhandledError(error);
    } catch (...) {
        ReportUnhandledError(std::runtime_error("Unknown error"));
    }
}

} // namespace zentavo
