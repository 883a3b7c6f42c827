#pragma once

#include <QString>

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

} // namespace zentavo
