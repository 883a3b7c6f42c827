/*
 * Sends one HTTP request to a device on this machine's own networks and collects the answer,
 * within one deadline and one size limit. LanUrl::parse lets through only numeric addresses that
 * are on such a network, so no name is looked up. LanExchange then connects, sends and receives on
 * a non-blocking socket, and each wait goes through waitFor, which keeps to the deadline. After
 * each piece received it parses the answer again from the start, until the head and the body it
 * announces are complete.
 */
#include "net/router/lanhttp.h"

#include <QNetworkInterface>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zentavo {

namespace {

using Clock = std::chrono::steady_clock;

// Whether `address` is on one of this machine's networks.
bool onOwnNetwork(const QHostAddress &address)
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() == address.protocol() && entry.prefixLength() > 0
                && address.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
        }
    }
    return false;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first, so std::equal cannot run past the end of `b`. The casts are needed
    // because std::tolower is undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x))
                      == std::tolower(static_cast<unsigned char>(y));
           });
}

// Milliseconds left until `deadline`, rounded up; 0 once it has passed.
int msLeft(Clock::time_point deadline)
{
    // Rounding up keeps the last 0.3 ms from becoming 0, which waitFor takes as too late. The cap
    // of a minute keeps the value within an int; waitFor loops, so longer deadlines still hold.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 60'000)) : 0;
}

// Waits until `fd` is ready for `events`; false when the deadline came first.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    // A poll that times out or is interrupted by a signal comes round again with the time left
    // worked out anew, so interruptions do not extend the wait.
    for (;;) {
        const int ms = msLeft(deadline);
        if (ms == 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, ms);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the call that follows says what is wrong
    }
}

// The body of a chunked answer, once all of it has come.
std::optional<std::string> unchunk(std::string_view data)
{
    // Starts at the first chunk on every call: "4\r\nabcd\r\n0\r\n\r\n" gives "abcd". Null means
    // that no whole body can be read from `data`, whether more is to come or a size line is
    // malformed; the caller reads on until the answer ends or passes the limit.
    std::string body;
    for (;;) {
        const auto end = data.find("\r\n");
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view line = data.substr(0, end);
        // Whatever follows a ';' is a chunk extension and is dropped.
        line = line.substr(0, line.find(';'));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // Eight hex digits reach at most 0xFFFFFFFF, so with a 64-bit size_t neither `size` nor
        // `size + 2` can wrap.
        if (line.empty() || line.size() > 8)
            return std::nullopt;
        std::size_t size = 0;
        for (const char c : line) {
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : std::isxdigit(static_cast<unsigned char>(c))
                                  ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                  : -1;
            if (digit < 0)
                return std::nullopt;
            // "1a" gives 1 * 16 + 10 = 26.
            size = size * 16 + static_cast<std::size_t>(digit);
        }
        data.remove_prefix(end + 2);
        if (size == 0)
            return body; // trailers, if any, are not needed
        // The 2 is for the line end after the chunk's data, which must have come as well.
        if (data.size() < size + 2)
            return std::nullopt;
        body.append(data.substr(0, size));
        data.remove_prefix(size + 2);
    }
}

// What the head says about the body: where it starts, and which of three ways tells its end
// (chunks, a length, or the connection closing).
struct Head {
    int status = 0;
    std::size_t size = 0; // with the empty line
    std::optional<std::size_t> length;
    bool chunked = false;
};

// The status line and headers, if they are all there and are HTTP's.
std::optional<Head> parseHead(std::string_view data, bool &garbled)
{
    // Null with `garbled` untouched means the head is not complete yet; null with `garbled` set
    // means that more data will not help.
    const auto end = data.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    Head head;
    head.size = end + 4;
    // Keeps the last header's line end but not the empty line, so each line in the loop below ends
    // in "\r\n" and find() succeeds.
    std::string_view lines = data.substr(0, end + 2);
    const auto first = lines.find("\r\n");
    const std::string_view status = lines.substr(0, first);
    // In "HTTP/1.1 200 OK" the space is at 8 and the status at 9 to 11, hence at least 12
    // characters. The minor version, at 7, may be anything.
    if (status.size() < 12 || status.substr(0, 7) != "HTTP/1." || status[8] != ' '
        || !std::isdigit(static_cast<unsigned char>(status[9]))
        || !std::isdigit(static_cast<unsigned char>(status[10]))
        || !std::isdigit(static_cast<unsigned char>(status[11]))) {
        garbled = true;
        return std::nullopt;
    }
    head.status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
    lines.remove_prefix(first + 2);
    while (!lines.empty()) {
        const auto next = lines.find("\r\n");
        const std::string_view line = lines.substr(0, next);
        lines.remove_prefix(next + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (equalNoCase(name, "Content-Length")) {
            // Twelve digits at most, so std::stoull below can neither overflow nor throw.
            if (value.empty() || value.size() > 12
                || !std::all_of(value.begin(), value.end(), [](char c) {
                       return std::isdigit(static_cast<unsigned char>(c));
                   })) {
                garbled = true;
                return std::nullopt;
            }
            head.length = std::stoull(std::string(value));
        } else if (equalNoCase(name, "Transfer-Encoding")) {
            head.chunked = value.find("chunked") != std::string_view::npos;
        }
    }
    return head;
}

// Owns a socket and closes it on every way out of LanExchange. It cannot be copied, as two owners
// would close the same number twice; a negative one, from a failed socket(), is left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// Splits an http URL into address, port and path, and refuses it unless the address is numeric and
// on one of this machine's networks. `scope` is the index of the interface through which a
// link-local IPv6 address is reached, 0 when there is none.
std::optional<LanUrl> LanUrl::parse(std::string_view url, quint32 scope)
{
    constexpr std::string_view scheme = "http://";
    if (url.size() <= scheme.size() || !equalNoCase(url.substr(0, scheme.size()), scheme))
        return std::nullopt;
    url.remove_prefix(scheme.size());
    const auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    LanUrl result;
    result.path = slash == std::string_view::npos ? std::string("/")
                                                  : std::string(url.substr(slash));
    // A user part before the host is refused.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    std::string_view host;
    std::string_view port;
    bool bracketed = false;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        host = host.substr(0, host.find('%')); // the zone: `scope` says it
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
        }
        bracketed = true;
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
    }
    // Without a port, or with nothing after the colon, the port LanUrl starts with stays.
    if (!port.empty()) {
        // Five digits at most keep std::stoi in range; 99999 gets that far and is refused below.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            }))
            return std::nullopt;
        const int number = std::stoi(std::string(port));
        if (number <= 0 || number > 65535)
            return std::nullopt;
        result.port = static_cast<quint16>(number);
    }
    result.host = QHostAddress(
        QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())));
    const bool ipv6 = result.host.protocol() == QAbstractSocket::IPv6Protocol;
    // A host name gives a null address here. IPv6 has to stand in brackets and IPv4 without them.
    if (result.host.isNull() || ipv6 != bracketed || result.host.isMulticast()
        || result.host.isBroadcast())
        return std::nullopt;
    // Every interface has the same link-local range, so the address means nothing without its
    // interface, and comparing subnets would prove nothing.
    if (ipv6 && result.host.isLinkLocal()) {
        if (scope == 0)
            return std::nullopt;
        // Stored as a decimal number because LanExchange reads it back with toUInt().
        result.host.setScopeId(QString::number(scope));
    } else if (!onOwnNetwork(result.host)) {
        return std::nullopt;
    }
    // Written without the zone, which means something on this machine only: "[fe80::1%eth0]:5000"
    // gives "[fe80::1]:5000".
    result.hostAndPort = (ipv6 ? "[" + std::string(host) + "]" : std::string(host)) + ":"
                         + std::to_string(result.port);
    return result;
}

// Runs one exchange, blocking the caller until it is done or `deadline` passes. `limit` counts
// head and body together. Where a socket call fails, the reply goes back with the outcome LanReply
// starts with.
LanReply LanExchange(const LanUrl &url, std::string_view request, std::size_t limit,
                     Clock::time_point deadline)
{
    LanReply reply;
    sockaddr_storage to{};
    socklen_t toSize = 0;
    if (url.host.protocol() == QAbstractSocket::IPv4Protocol) {
        auto &in = reinterpret_cast<sockaddr_in &>(to);
        in.sin_family = AF_INET;
        in.sin_port = htons(url.port);
        // toIPv4Address() gives the machine's byte order and needs htonl; the IPv6 bytes below are
        // in network order already and are copied as they are.
        in.sin_addr.s_addr = htonl(url.host.toIPv4Address());
        toSize = sizeof in;
    } else {
        auto &in6 = reinterpret_cast<sockaddr_in6 &>(to);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(url.port);
        const Q_IPV6ADDR address = url.host.toIPv6Address();
        std::memcpy(&in6.sin6_addr, &address, sizeof in6.sin6_addr);
        in6.sin6_scope_id = url.host.scopeId().toUInt();
        toSize = sizeof in6;
    }
    const Descriptor socket(::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int fd = socket.get();
    if (fd < 0)
        return reply;
    // A non-blocking connect usually reports EINPROGRESS. The socket becomes writable when the
    // attempt ends, well or badly, and SO_ERROR then tells which.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), toSize) != 0) {
        if (errno != EINPROGRESS)
            return reply;
        if (!waitFor(fd, POLLOUT, deadline)) {
            reply.outcome = LanReply::Outcome::TooSlow;
            return reply;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return reply;
    }
    // The address this machine uses towards the device, known once connected. Failing to get it
    // does not stop the exchange.
    sockaddr_storage local{};
    socklen_t localSize = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0)
        reply.local.setAddress(reinterpret_cast<const sockaddr *>(&local));

    while (!request.empty()) {
        // May take only part of the request; the rest goes in the next round. MSG_NOSIGNAL turns a
        // connection closed by the device into an error instead of a SIGPIPE, which would end the
        // program.
        const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            request.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) {
                reply.outcome = LanReply::Outcome::TooSlow;
                return reply;
            }
            continue;
        }
        return reply;
    }

    std::string data;
    char buffer[16384];
    for (;;) {
        bool ended = false;
        // Asks for at most one byte past the limit, enough to tell an answer that is too long from
        // one that just fits. With a limit of 1000 and 1000 bytes held it asks for 1. It never
        // asks for 0, whose result would look like a closed connection.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, limit + 1 - data.size()), 0);
        if (got > 0) {
            data.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            ended = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (!waitFor(fd, POLLIN, deadline)) {
                reply.outcome = LanReply::Outcome::TooSlow;
                return reply;
            }
            continue;
        } else {
            return reply;
        }

        bool garbled = false;
        const std::optional<Head> head = parseHead(data, garbled);
        if (garbled) {
            reply.outcome = LanReply::Outcome::Garbled;
            return reply;
        }
        if (head) {
            const std::string_view rest = std::string_view(data).substr(head->size);
            std::optional<std::string> body;
            // Chunks come before a length, as HTTP has it when an answer names both.
            if (head->chunked) {
                body = unchunk(rest);
            } else if (head->length) {
                // Refuses a body that is too long as soon as the head announces it. Comparing the
                // length alone first keeps the sum from wrapping.
                if (*head->length > limit || head->size + *head->length > limit) {
                    reply.outcome = LanReply::Outcome::TooLong;
                    return reply;
                }
                if (rest.size() >= *head->length)
                    body = std::string(rest.substr(0, *head->length));
            } else if (ended) {
                // With neither chunks nor a length, the body is whatever came before the device
                // closed the connection.
                body = std::string(rest);
            }
            if (body) {
                // Says that a whole answer came, not that the device agreed: a status of 500 ends
                // up here too.
                reply.outcome = LanReply::Outcome::Answered;
                reply.status = head->status;
                reply.body = std::move(*body);
                return reply;
            }
        }
        if (data.size() > limit) {
            reply.outcome = LanReply::Outcome::TooLong;
            return reply;
        }
        if (ended) {
            // Closed too early: with a head the body was cut off, without one no HTTP answer came
            // at all.
            reply.outcome = head ? LanReply::Outcome::Garbled : LanReply::Outcome::Unreachable;
            return reply;
        }
    }
}

} // namespace zentavo
