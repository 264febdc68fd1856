/*
 * Opens, uses and closes the TCP links to the server. OpenLink connects, announces a listening
 * port and keeps the connection the server makes back; RunCall and SendAndReceive pass requests
 * through exchange, which sends and then reads one whole reply, and CloseLink says goodbye the
 * same way. All links share one LinkState with the time limit, last error and interrupted flag,
 * and no lock guards it, so calls must not overlap. Low-level helpers record a failure in
 * lastError, and RaiseBrokerError turns it into the exception.
 */
#include "broker/link.h"

#include "broker/broker_windows.h"
#include "broker/rpc_broker.h"
#include "broker/utilities.h"
#include "wire/error_names.h"
#include "wire/framing.h"
#include "wire/reply_reader.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The most one recv takes, not a limit on replies; longer ones arrive over several reads.
constexpr std::size_t kChunkSize = 32767;
constexpr int kConnectionReset = 10054;
constexpr int kMessageTooLong = 10040; // WSAEMSGSIZE
constexpr int kHostNotFound = 11001;
constexpr int kTryAgain = 11002;

struct LinkState
{
    std::map<int, bool> openLinks; // link socket -> a time limit applies (not in debug mode)
    // Links that cannot carry another request (a send cut short, a reply
    // refused part-way); closed for good by CloseLink, without a goodbye.
    std::set<int> brokenLinks;
    std::size_t replyLimit = kDefaultReplyLimit;
    // A request timed out and its reply may still come. RaiseBrokerError sets this; a new link, a
    // finished drain or CloseLinkQuietly clears it. It is one flag for all links.
    bool interrupted = false;
    // In seconds, and kept until the next call that sets it.
    int timeLimit = 0;
    // Not reset on success, so it means something only right after a helper has failed.
    int lastError = 0;
    TLinkTrace trace;
};

LinkState &link()
{
    static LinkState state;
    return state;
}

// The hourglass while a request runs, only over the default cursor.
class WaitCursor
{
public:
    explicit WaitCursor(bool wanted)
    {
        // m_shown stays false when beginBusy declines, so a cursor put up by an outer call is not
        // ended here.
        if (wanted && brokerWindows() != nullptr) {
            m_shown = brokerWindows()->beginBusy();
        }
    }
    ~WaitCursor() { release(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

    // May be called early, as OpenLink does before its modal notice; the destructor's second call
    // then does nothing.
    void release()
    {
        if (m_shown && brokerWindows() != nullptr) {
            brokerWindows()->endBusy();
        }
        m_shown = false;
    }

private:
    bool m_shown = false;
};

// A socket closed on every path unless handed on.
class Socket
{
public:
    explicit Socket(int fd = -1) : m_fd(fd) {}
    ~Socket() { reset(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    Socket(Socket &&other) noexcept : m_fd(other.release()) {}
    Socket &operator=(Socket &&other) noexcept
    {
        // The other side is emptied before reset runs, so even assigning a socket to itself keeps
        // the descriptor open.
        reset(other.release());
        return *this;
    }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// When a request must be complete. A limit of 0 means 0.1 s; without the
// time limit (debug mode) there is no deadline.
class Deadline
{
public:
    static Deadline none() { return Deadline(); }
    // A limit of 30 gives 30000 ms from now; 0 or a negative limit gives 100 ms.
    static Deadline forRequest(bool timed)
    {
        if (!timed) {
            return none();
        }
        const int limit = link().timeLimit;
        const auto span =
            limit > 0 ? std::chrono::milliseconds(limit * 1000LL) : std::chrono::milliseconds(100);
        return Deadline(Clock::now() + span);
    }

    // Milliseconds left for poll(): -1 without a deadline, 0 once passed.
    int pollTimeout() const
    {
        if (!m_limited) {
            return -1;
        }
        // Rounded up, because 0.4 ms cut to 0 would let poll return at once and report the
        // deadline as passed too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
    }

private:
    Deadline() = default;
    explicit Deadline(Clock::time_point at) : m_limited(true), m_at(at) {}
    bool m_limited = false;
    Clock::time_point m_at{};
};

void noteErrno()
{
    // Codes without a socket equivalent are kept as the plain errno, so a failure does not end up
    // recorded as 0.
    const int code = wire::SocketCodeFromErrno(errno);
    link().lastError = code != 0 ? code : errno;
}

// False on failure, with lastError set; a passed deadline is the cancelled call.
bool waitFor(int fd, short events, const Deadline &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int timeout = deadline.pollTimeout();
        const int ready = ::poll(&p, 1, timeout);
        // An error or hang-up on the descriptor also counts as ready; the send, recv or SO_ERROR
        // query that follows brings out the actual error.
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            // RaiseBrokerError recognises this code as a timeout and marks the link state as
            // interrupted.
            link().lastError = wire::kWsaEintr;
            return false;
        }
        // A signal only restarts the wait. The time left is computed anew on each turn, so signals
        // do not extend the deadline.
        if (errno != EINTR) {
            noteErrno();
            return false;
        }
    }
}

// Tries to send first and waits only when the socket's buffer is full. On false, part of the bytes
// may already be on their way, which is why exchange then breaks the link.
bool sendAll(int fd, std::string_view bytes, const Deadline &deadline)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) {
                return false;
            }
            continue;
        }
        noteErrno();
        return false;
    }
    return true;
}

// Bytes read (0 when the peer closed the link), -1 on failure.
ssize_t receiveSome(int fd, char *buffer, std::size_t size, const Deadline &deadline)
{
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got >= 0) {
            return got;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            noteErrno();
            return -1;
        }
        if (!waitFor(fd, POLLIN, deadline)) {
            return -1;
        }
    }
}

// A link that is out of step with the server: nothing more goes over it,
// and the server sees it end at once (a reset: unsent bytes may stand in
// front of an orderly end for ever). The descriptor keeps its number, on
// /dev/null, until CloseLink, so that no new socket takes it while brokers
// still hold it.
void breakLink(int fd)
{
    // The first connection of OpenLink and a link being closed are not in the map; their Socket
    // object closes them.
    if (link().openLinks.count(fd) == 0) {
        return;
    }
    link().brokenLinks.insert(fd);
    // Lingering on with a time of 0 makes the final close send a reset.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    const int placeholder = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // dup3 closes the socket and puts the placeholder under the same number in one step, leaving
    // no moment in which the number is free. Without a placeholder, both directions are shut down
    // instead.
    if (placeholder >= 0) {
        ::dup3(placeholder, fd, O_CLOEXEC);
        ::close(placeholder);
    } else {
        ::shutdown(fd, SHUT_RDWR);
    }
}

[[noreturn]] void raiseReplyTooLarge()
{
    // Whole megabytes by integer division: 67108864 bytes reads as 64, and 1572864 bytes as 1.
    const QString reason = QStringLiteral("The server's reply is larger than the limit of %1 MB (broker "
                                          "setting ReplyLimitMB); the link was closed.")
                               .arg(link().replyLimit / (1024 * 1024));
    throw EBrokerError::withReason(QStringLiteral("recv"), kMessageTooLong, reason);
}

void trace(TTraceDirection direction, std::string_view bytes)
{
    if (link().trace) {
        link().trace(direction, bytes);
    }
}

// The peer closed the link: there is no socket error to take.
[[noreturn]] void raiseConnectionLost()
{
    RaiseBrokerError(QStringLiteral("connection lost"), kConnectionReset);
}

// Reads and drops a reply left over from a cancelled request. Each read has
// 0.1 s; a failed or empty read ends the drain with an error rather than
// waiting for ever, and the link stays marked for the next request.
void drainStaleReply(int fd, bool timed)
{
    LinkState &state = link();
    const int savedLimit = state.timeLimit;
    // A limit of 0 gives each forRequest below its 100 ms. On an untimed link there is still no
    // deadline, and the read waits until something arrives.
    state.timeLimit = 0;
    char buffer[kChunkSize];
    for (;;) {
        const ssize_t got = receiveSome(fd, buffer, sizeof buffer, Deadline::forRequest(timed));
        if (got <= 0) {
            // Put back before either throw, or later requests would run with the short limit.
            state.timeLimit = savedLimit;
            if (got == 0) {
                raiseConnectionLost();
            }
            RaiseBrokerError(QStringLiteral("recv"), 0);
        }
        trace(TTraceDirection::Received, std::string_view(buffer, static_cast<std::size_t>(got)));
        // The old reply is over when a read ends in the end mark; until then its pieces are
        // dropped.
        if (buffer[got - 1] == wire::kEot) {
            break;
        }
    }
    state.interrupted = false;
    state.timeLimit = savedLimit;
}

// One round trip: refuse a broken link, drop a stale reply, send, then read until the reply is
// complete. `traced` is what the trace sees in place of `request`, so secrets can be masked. The
// segment pointers may be null, and they are written only on success.
QByteArray exchange(int fd, bool timed, std::string_view request, std::string_view traced,
                    QByteArray *segment1, QByteArray *segment2)
{
    LinkState &state = link();
    if (state.brokenLinks.count(fd) != 0) {
        raiseConnectionLost();
    }
    if (state.interrupted) {
        drainStaleReply(fd, timed);
    }
    // Taken after the drain, so the request has its full limit. The same deadline covers the
    // sending and all reads together.
    const Deadline deadline = Deadline::forRequest(timed);
    trace(TTraceDirection::Sent, traced);
    if (!sendAll(fd, request, deadline)) {
        // The server may hold part of the request: its next bytes would be read
        // as the rest of it, so the link ends here. Nothing is left to drain.
        breakLink(fd);
        throw EBrokerError::fromCode(QStringLiteral("send"), state.lastError);
    }
    wire::ReplyReader reader;
    reader.setLimit(state.replyLimit);
    char buffer[kChunkSize];
    std::string raw;
    while (!reader.complete()) {
        const ssize_t got = receiveSome(fd, buffer, sizeof buffer, deadline);
        if (got < 0) {
            // Code 0 takes lastError. After a timeout the link stays open but is marked, and the
            // next exchange drains the late reply first.
            RaiseBrokerError(QStringLiteral("recv"), 0);
        }
        if (got == 0) {
            raiseConnectionLost();
        }
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        // The raw copy is needed only for the trace, so without one the reply is not stored twice.
        if (state.trace) {
            raw.append(chunk);
        }
        reader.feed(chunk);
        if (reader.overLimit()) {
            // The rest of the refused reply may still arrive and would be read as the answer to
            // the next request, so the link ends here.
            breakLink(fd);
            raiseReplyTooLarge();
        }
    }
    trace(TTraceDirection::Received, raw);
    // The error reply has been read whole, so the link stays in step and can carry the next
    // request.
    if (reader.isServerError()) {
        RaiseBrokerError(QString::fromStdString(reader.serverErrorText()), wire::kServerError);
    }
    if (segment1 != nullptr) {
        *segment1 = QByteArray::fromStdString(reader.segment1());
    }
    if (segment2 != nullptr) {
        *segment2 = QByteArray::fromStdString(reader.segment2());
    }
    return QByteArray::fromStdString(reader.data());
}

bool timedLink(int fd)
{
    const auto found = link().openLinks.find(fd);
    // A socket that is not in the map counts as timed, so a request over it cannot wait for ever.
    return found == link().openLinks.end() || found->second;
}

void setLingerOff(int fd)
{
    // The first field switches lingering on and the second sets its time to 0: the close that
    // follows drops the connection at once with a reset, without a TIME_WAIT state on this side.
    const linger value{1, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
        noteErrno();
        RaiseBrokerError(QStringLiteral("setsockopt (connect)"), 0);
    }
}

void setNoDelay(int fd)
{
    // Requests and replies are small; do not let them wait for an ACK.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int newSocket(int family, const QString &action)
{
    // Non-blocking, so that each wait runs through waitFor and its deadline; close-on-exec, so
    // that programs started later do not inherit the connection.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        noteErrno();
        RaiseBrokerError(action, 0);
    }
    return fd;
}

// Socket handle 0 means "no link" to the broker, so a link never gets descriptor 0.
int avoidZero(int fd)
{
    if (fd != 0) {
        return fd;
    }
    // Duplicates to the lowest free number from 1 up. A failure gives -1, which OpenLink checks
    // for.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    return moved;
}

// Room for an IPv4 or IPv6 address. The length starts as the full capacity because the socket
// calls read it as the buffer size and then overwrite it with the size used.
struct Endpoint
{
    sockaddr_storage address{};
    socklen_t length = sizeof(sockaddr_storage);
};

QString numericHost(const Endpoint &endpoint)
{
    char host[NI_MAXHOST] = {};
    ::getnameinfo(reinterpret_cast<const sockaddr *>(&endpoint.address), endpoint.length, host, sizeof host,
                  nullptr, 0, NI_NUMERICHOST);
    return QString::fromLatin1(host);
}

int portOf(const Endpoint &endpoint)
{
    if (endpoint.address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(endpoint.address).sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in &>(endpoint.address).sin_port);
}

// Compares addresses without ports. The families must match, so an IPv4 address and its
// IPv6-mapped form count as different here.
bool sameHost(const Endpoint &a, const Endpoint &b)
{
    if (a.address.ss_family != b.address.ss_family) {
        return false;
    }
    if (a.address.ss_family == AF_INET6) {
        const auto &x = reinterpret_cast<const sockaddr_in6 &>(a.address).sin6_addr;
        const auto &y = reinterpret_cast<const sockaddr_in6 &>(b.address).sin6_addr;
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return reinterpret_cast<const sockaddr_in &>(a.address).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in &>(b.address).sin_addr.s_addr;
}

Endpoint endpointOf(int fd, bool peer, const QString &action)
{
    Endpoint endpoint;
    const int rc = peer
                       ? ::getpeername(fd, reinterpret_cast<sockaddr *>(&endpoint.address), &endpoint.length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr *>(&endpoint.address), &endpoint.length);
    if (rc != 0) {
        noteErrno();
        RaiseBrokerError(action, 0);
    }
    return endpoint;
}

// The local host name as announced: its official name when it resolves,
// else the plain name (an unresolvable name must not stop the link).
QString localHostName()
{
    char name[256] = {};
    // One byte less than the buffer, so the zeroed last byte still ends a name that fills it.
    if (::gethostname(name, sizeof name - 1) != 0) {
        noteErrno();
        RaiseBrokerError(QStringLiteral("gethostname (local)"), 0);
    }
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    QString official = QString::fromLocal8Bit(name);
    if (::getaddrinfo(name, nullptr, &hints, &found) == 0) {
        if (found->ai_canonname != nullptr && *found->ai_canonname != '\0') {
            official = QString::fromLocal8Bit(found->ai_canonname);
        }
        ::freeaddrinfo(found);
    }
    return official;
}

// Connects to the first of the server's addresses that answers, within the time limit.
Socket connectToServer(const QString &server, int port, bool timed)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(server.toStdString().c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        // A temporary resolver failure keeps its own code, so it can be told from an unknown host.
        RaiseBrokerError(QStringLiteral("gethostbyname"), rc == EAI_AGAIN ? kTryAgain : kHostNotFound);
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    // Starts after the name lookup and is shared by all addresses: if the first uses up the whole
    // limit, the later ones get only an immediate check.
    const Deadline deadline = Deadline::forRequest(timed);
    for (const addrinfo *a = addresses.get(); a != nullptr; a = a->ai_next) {
        Socket socket(newSocket(a->ai_family, QStringLiteral("socket")));
        if (::connect(socket.get(), a->ai_addr, a->ai_addrlen) == 0) {
            return socket;
        }
        // A non-blocking connect normally reports "in progress"; anything else is a final failure
        // of this address, and the loop closes its socket and moves on.
        if (errno != EINPROGRESS) {
            noteErrno();
            continue;
        }
        if (!waitFor(socket.get(), POLLOUT, deadline)) {
            continue;
        }
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) {
            return socket;
        }
        // noteErrno reads errno, and SO_ERROR hands its result over separately.
        errno = error;
        noteErrno();
    }
    // Reports the error of the last failed attempt, as lastError is overwritten by each one.
    RaiseBrokerError(QStringLiteral("connect"), 0);
}

// Listens on the local address that already reached the server, with the port set to 0 so that the
// kernel picks a free one. `bound` receives the port actually chosen.
Socket listenBeside(const Endpoint &local, Endpoint &bound)
{
    Socket listener(newSocket(local.address.ss_family, QStringLiteral("socket (listening)")));
    Endpoint any = local;
    if (any.address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6 &>(any.address).sin6_port = 0;
    } else {
        reinterpret_cast<sockaddr_in &>(any.address).sin_port = 0;
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr *>(&any.address), any.length) != 0) {
        noteErrno();
        RaiseBrokerError(QStringLiteral("bind"), 0);
    }
    bound = endpointOf(listener.get(), false, QStringLiteral("getsockname"));
    if (::listen(listener.get(), 1) != 0) {
        noteErrno();
        RaiseBrokerError(QStringLiteral("listen"), 0);
    }
    return listener;
}

QHostAddress hostOf(const Endpoint &endpoint)
{
    QHostAddress host(reinterpret_cast<const sockaddr *>(&endpoint.address));
    bool mapped = false;
    const quint32 ipv4 = host.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : host;
}

// The machine setting CallbackFrom: further addresses or networks
// ("10.0.0.7, 10.1.0.0/16, fd00::/8") whose call back is taken. Entries
// that are neither are left out.
QList<QPair<QHostAddress, int>> callbackNetworks()
{
    QList<QPair<QHostAddress, int>> networks;
    const QString setting = ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("CallbackFrom"));
    for (const QString &entry :
         setting.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        const QHostAddress single(entry);
        const auto network =
            single.isNull()
                ? QHostAddress::parseSubnet(entry)
                : qMakePair(single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32);
        if (!network.first.isNull()) {
            networks << network;
        }
    }
    return networks;
}

bool callbackAllowed(const Endpoint &peer, const Endpoint &server,
                     const QList<QPair<QHostAddress, int>> &networks)
{
    if (sameHost(peer, server)) {
        return true;
    }
    const QHostAddress host = hostOf(peer);
    return std::any_of(networks.begin(), networks.end(), [&host](const auto &network) {
        return host.isInSubnet(network.first, network.second);
    });
}

[[noreturn]] void raiseCallbackRefused(const QString &refused)
{
    const QString reason = QStringLiteral("The server's call back came from %1, an address that is not "
                                          "allowed; a site whose server calls back from another address "
                                          "lists it in the broker setting CallbackFrom.")
                               .arg(refused);
    throw EBrokerError::withReason(QStringLiteral("accept"), wire::kWsaEintr, reason);
}

// Waits for the server's call back. Only a connection from the server's own
// address, or from one the site allows, is taken; anything else that reaches
// the port is turned away, and named when no call back came in time.
Socket acceptCallback(int listener, const Endpoint &server, bool timed)
{
    // One deadline for the whole wait, so refused connections cannot prolong it.
    const Deadline deadline = Deadline::forRequest(timed);
    const auto networks = callbackNetworks();
    QString refused;
    for (;;) {
        if (!waitFor(listener, POLLIN, deadline)) {
            if (!refused.isEmpty()) {
                raiseCallbackRefused(refused);
            }
            RaiseBrokerError(QStringLiteral("accept"), 0);
        }
        Endpoint peer;
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr *>(&peer.address), &peer.length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // The caller may vanish between poll and accept; that is no failure of the listener,
            // so the wait goes on.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
                continue;
            }
            noteErrno();
            RaiseBrokerError(QStringLiteral("accept"), 0);
        }
        Socket accepted(fd);
        if (callbackAllowed(peer, server, networks)) {
            return accepted;
        }
        // Only the latest refused address is kept for the error text. The connection itself closes
        // as `accepted` leaves scope.
        refused = numericHost(peer);
    }
}

// Calls whose parameters are codes or tokens: never traced in the clear.
bool isSignOnCodeCall(const QString &remoteProcedure)
{
    // Matched exactly, including case. A new call that carries codes or tokens has to be added
    // here, or its parameters appear in the trace.
    static const QStringList secretCalls = {QStringLiteral("QDZ AV CODE"), QStringLiteral("QDZ CVC"),
                                            QStringLiteral("JARW SIGNON SETUP"), QStringLiteral("JARW TOKEN"),
                                            QStringLiteral("JARW ISSUE TOKEN")};
    return secretCalls.contains(remoteProcedure);
}

std::vector<wire::Param> toWire(TParams &params)
{
    std::vector<wire::Param> out;
    out.reserve(static_cast<std::size_t>(params.Count()));
    for (int i = 0; i < params.Count(); ++i) {
        TParamRecord &record = params[i];
        wire::Param p;
        // A plain cast, so the values of TParamType and wire::ParamKind must stay in step.
        p.kind = static_cast<wire::ParamKind>(record.Kind);
        p.value = record.Value.toStdString();
        if (record.Kind == TParamType::List) {
            p.list.reserve(static_cast<std::size_t>(record.Mult.Count()));
            for (int e = 0; e < record.Mult.Count(); ++e) {
                p.list.push_back(
                    {record.Mult.subscriptAt(e).toStdString(), record.Mult.valueAt(e).toStdString()});
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

// What encoding changed (".x" values, byte 1 for empty list values) goes back into the records.
void fromWire(const std::vector<wire::Param> &encoded, TParams &params)
{
    for (int i = 0; i < params.Count(); ++i) {
        // Relies on toWire having made one entry per parameter, in the same order, and on the list
        // sizes being unchanged.
        const wire::Param &p = encoded[static_cast<std::size_t>(i)];
        if (p.kind != wire::ParamKind::List) {
            continue;
        }
        TParamRecord &record = params[i];
        record.Value = QString::fromStdString(p.value);
        for (int e = 0; e < record.Mult.Count(); ++e) {
            record.Mult.setValueAt(e, QString::fromStdString(p.list[static_cast<std::size_t>(e)].value));
        }
    }
}

// Takes the parameters by value, so masking leaves the real request alone. List subscripts stay
// readable; only values are replaced.
std::string hiddenRequest(const QString &remoteProcedure, const QString &rpcVersion,
                          std::vector<wire::Param> params)
{
    for (wire::Param &p : params) {
        p.value = "<hidden>";
        for (wire::ListEntry &entry : p.list) {
            entry.value = "<hidden>";
        }
    }
    return wire::BuildRequest(remoteProcedure.toStdString(), rpcVersion.toStdString(), params);
}

} // namespace

// Returns the descriptor of the called-back connection, above 0 and to be ended with CloseLink. On
// failure it throws, and the Socket objects close whatever was opened so far.
int OpenLink(bool debugMode, const QString &server, int port, int timeLimit)
{
    LinkState &state = link();
    // A fresh connection has no late reply to drain, whatever happened on an earlier link.
    state.interrupted = false;
    state.timeLimit = timeLimit;
    const bool timed = !debugMode;
    WaitCursor cursor(true);

    Socket first = connectToServer(server, port, timed);
    setNoDelay(first.get());
    const Endpoint local = endpointOf(first.get(), false, QStringLiteral("getsockname"));
    const Endpoint serverEnd = endpointOf(first.get(), true, QStringLiteral("getpeername"));
    Endpoint bound;
    // Must be listening before the request goes out, as the server may call back as soon as it has
    // read the port.
    Socket listener = listenBeside(local, bound);

    // The address announced is the one the listener is bound to, so the
    // server can always reach it.
    const QString address = numericHost(bound);
    const int listeningPort = portOf(bound);
    std::string request;
    try {
        request =
            wire::BuildConnectRequest(address.toStdString(), listeningPort, localHostName().toStdString());
    } catch (const wire::FrameError &) {
        throw EBrokerError::fromCode(QStringLiteral("TCPconnect"), wire::kServerError);
    }

    if (debugMode) {
        // The notice is modal and waits for the user, so the wait cursor must be gone first.
        cursor.release();
        ShowDebugInfo(QStringLiteral("Start M job D EN^YLQTCP\r\nAddr = ") + address +
                      QStringLiteral("\r\nPort = ") + QString::number(listeningPort));
    }
    const QByteArray answer = exchange(first.get(), timed, request, request, nullptr, nullptr);
    // The loss can also come as reply text over a working connection; it raises the same error as
    // a closed one.
    if (answer == "(connection lost)") {
        setLingerOff(first.get());
        raiseConnectionLost();
    }
    if (answer != "accept") {
        RaiseBrokerError(QStringLiteral("NetCall"), wire::kServerError);
    }
    setLingerOff(first.get());
    // After "accept" the first connection has done its work; from here on only the listener
    // matters.
    first.reset();
    Socket linkSocket = acceptCallback(listener.get(), serverEnd, timed);
    setLingerOff(listener.get());
    listener.reset();
    setNoDelay(linkSocket.get());

    // Ownership leaves the Socket object here, and CloseLink becomes responsible for closing the
    // descriptor.
    const int fd = avoidZero(linkSocket.release());
    if (fd < 0) {
        noteErrno();
        RaiseBrokerError(QStringLiteral("accept"), 0);
    }
    // Entered last, so a failed opening leaves no trace in the map. The stored flag decides
    // whether later requests have a deadline.
    state.openLinks[fd] = timed;
    return fd;
}

// Encodes the parameters, sends them and returns the reply data. The time limit given here stays
// in force for a later SendAndReceive or CloseLink.
QByteArray RunCall(int socket, const QString &remoteProcedure, const QString &rpcVersion, TParams &params,
                   int timeLimit, QByteArray &segment1, QByteArray &segment2)
{
    link().timeLimit = timeLimit;
    std::vector<wire::Param> encoded = toWire(params);
    std::string request;
    std::string traced;
    try {
        // The masked copy is built only when someone is tracing; an empty `traced` means that the
        // request itself may be shown.
        if (link().trace && isSignOnCodeCall(remoteProcedure)) {
            traced = hiddenRequest(remoteProcedure, rpcVersion, encoded);
        }
        request = wire::BuildRequest(remoteProcedure.toStdString(), rpcVersion.toStdString(), encoded);
    } catch (const wire::FrameError &e) {
        // Refused whole: a cut value would reach the server as a different value.
        throw EBrokerError::withReason(QStringLiteral("BuildRequest"), 0, QString::fromUtf8(e.what()));
    }
    // Runs before the sending, so the records hold the encoded values even if the exchange then
    // fails.
    fromWire(encoded, params);
    // The keep-alive call runs without a wait cursor, so it does not flicker while the user works.
    WaitCursor cursor(remoteProcedure != QLatin1String("YLQ IM HERE"));
    return exchange(socket, timedLink(socket), request, traced.empty() ? std::string_view(request) : traced,
                    &segment1, &segment2);
}

// For bytes that are already framed. They are traced as they stand, so masking does not apply, and
// the time limit last set is used.
QByteArray SendAndReceive(int socket, std::string_view request, QByteArray *segment1, QByteArray *segment2)
{
    return exchange(socket, timedLink(socket), request, request, segment1, segment2);
}

void CloseLink(int socket)
{
    LinkState &state = link();
    const auto found = state.openLinks.find(socket);
    // An unknown or already closed socket is ignored, so closing twice does no harm.
    if (found == state.openLinks.end()) {
        return;
    }
    const bool timed = found->second;
    // Forgotten before the goodbye: if that throws, the link still counts as closed, and breakLink
    // leaves the descriptor to `closing`. The flag is copied first because erasing invalidates the
    // iterator.
    state.openLinks.erase(found);
    const bool broken = state.brokenLinks.erase(socket) != 0;
    WaitCursor cursor(true);
    if (socket > 0) {
        Socket closing(socket); // closed on every path
        // The descriptor now stands for the placeholder or a shut-down socket, so there is nobody
        // to say goodbye to.
        if (broken) {
            return;
        }
        const std::string bye = wire::DisconnectRequest();
        exchange(socket, timed, bye, bye, nullptr, nullptr);
        setLingerOff(socket);
    }
}

void CloseLinkQuietly(int socket)
{
    // Otherwise the goodbye would first wait for the late reply of a timed-out request.
    link().interrupted = false;
    try {
        CloseLink(socket);
    } catch (const EBrokerError &) {
        // The link is gone either way.
    }
}

// Code 0 means "use lastError"; only on that path does a timeout set the interrupted flag. A code
// passed explicitly is raised as it is.
void RaiseBrokerError(const QString &action, int code)
{
    if (code == 0) {
        code = link().lastError;
        if (code == wire::kWsaEintr) {
            link().interrupted = true;
        }
    }
    throw EBrokerError::fromCode(action, code);
}

bool LinkInterrupted()
{
    return link().interrupted;
}

bool LinkOpen(int socket)
{
    return link().openLinks.count(socket) != 0;
}

// True from breakLink until CloseLink; during that time LinkOpen is true as well, since the entry
// in openLinks remains.
bool LinkBroken(int socket)
{
    return link().brokenLinks.count(socket) != 0;
}

void SetLinkReplyLimit(std::size_t bytes)
{
    link().replyLimit = bytes;
}

// Applies to deadlines made from now on; a request already running keeps its own.
void SetLinkTimeLimit(int seconds)
{
    link().timeLimit = seconds;
}

// An empty function turns tracing off.
void SetLinkTrace(TLinkTrace trace)
{
    link().trace = std::move(trace);
}
