/*
 * Wraps the IPv4 TCP calls of the system for listening, connecting, accepting and moving bytes.
 * Calls that set up or name a connection throw NetError with errno on failure, while the byte
 * exchanges take a bare descriptor and report the outcome as a Transfer. An outgoing connection
 * runs through startConnect, the caller's own wait until it is writable, then connectError. A
 * socket read with receiveWaiting needs setReceiveWait first, which also undoes setNonBlocking.
 */
#include "server/core/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace server {

namespace {

[[noreturn]] void fail(const std::string &what)
{
    // Read before the concatenation and strerror below, either of which may change errno.
    const int code = errno;
    throw NetError(what + ": " + std::strerror(code), code);
}

sockaddr_in ipv4(const std::string &address, int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        throw NetError("\"" + address + "\" is not a dotted IPv4 address", EINVAL);
    }
    return addr;
}

void noDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

Socket &Socket::operator=(Socket &&other) noexcept
{
    // Without this test, moving a socket onto itself would close its own connection.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Socket::~Socket()
{
    close();
}

void Socket::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a second close, such as the destructor's after an explicit one, do nothing; the
        // kernel may already have given the old number to another file.
        m_fd = -1;
    }
}

Socket listenOn(const std::string &address, int port, int backlog)
{
    const sockaddr_in addr = ipv4(address, port);
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        fail("socket");
    }
    // Lets a restarted server bind its port while connections of the previous run still linger in
    // TIME_WAIT.
    const int on = 1;
    setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        fail("cannot listen on " + address + " port " + std::to_string(port));
    }
    if (::listen(socket.fd(), backlog) != 0) {
        fail("listen");
    }
    return socket;
}

// Asks the kernel for the bound port, which is how a caller learns the one picked when listenOn
// was given port 0.
int localPort(const Socket &socket)
{
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (getsockname(socket.fd(), reinterpret_cast<sockaddr *>(&addr), &length) != 0) {
        fail("getsockname");
    }
    return ntohs(addr.sin_port);
}

namespace {

using NameGetter = int (*)(int, sockaddr *, socklen_t *);

std::string dottedName(const Socket &socket, NameGetter getter, const char *what)
{
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (getter(socket.fd(), reinterpret_cast<sockaddr *>(&addr), &length) != 0 ||
        addr.sin_family != AF_INET) {
        fail(what);
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

} // namespace

std::string peerAddress(const Socket &socket)
{
    return dottedName(socket, ::getpeername, "getpeername");
}

std::string localAddress(const Socket &socket)
{
    return dottedName(socket, ::getsockname, "getsockname");
}

bool isLoopback(const std::string &address)
{
    return address.rfind("127.", 0) == 0;
}

Socket startConnect(const std::string &address, int port)
{
    const sockaddr_in addr = ipv4(address, port);
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) {
        fail("socket");
    }
    // EINPROGRESS is the usual result on a non-blocking socket; a later refusal shows up only in
    // connectError.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 &&
        errno != EINPROGRESS) {
        fail("connect to " + address + " port " + std::to_string(port));
    }
    return socket;
}

// Reading SO_ERROR also clears it, so a second call can return 0 after a failed connection; keep
// the first result.
int connectError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

void setNoDelay(int fd)
{
    noDelay(fd);
}

bool sendNow(int fd, std::string_view bytes)
{
    return sendWhatFits(fd, bytes).status == Transfer::Status::Moved;
}

bool peerClosed(int fd)
{
    // The timeout of 0 makes this a mere look. POLLRDHUP also reports a peer that has only
    // finished sending, so unread bytes may still be waiting.
    pollfd entry{fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool NetError::addressInUse() const
{
    return m_code == EADDRINUSE;
}

void setNonBlocking(const Socket &socket)
{
    ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) | O_NONBLOCK);
}

void setReceiveWait(const Socket &socket, std::chrono::microseconds wait)
{
    // Splits the wait into whole seconds and the rest: 1500000 becomes 1 s and 500000 µs. A wait
    // of zero means no limit at all to SO_RCVTIMEO.
    const timeval limit{static_cast<time_t>(wait.count() / 1000000),
                        static_cast<suseconds_t>(wait.count() % 1000000)};
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) & ~O_NONBLOCK);
}

Socket reserveDescriptor()
{
    return Socket(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

namespace {

bool wouldBlock(int code)
{
    return code == EAGAIN || code == EWOULDBLOCK;
}

Transfer receiveWith(int fd, char *buffer, std::size_t size, int flags)
{
    while (true) {
        const ssize_t got = ::recv(fd, buffer, size, flags);
        if (got > 0) {
            return {Transfer::Status::Moved, static_cast<std::size_t>(got)};
        }
        // A receive of size 0 would also return 0 and pass for a closed connection, so the buffer
        // must have room.
        if (got == 0) {
            return {Transfer::Status::Closed};
        }
        if (errno != EINTR) {
            return {wouldBlock(errno) ? Transfer::Status::WouldBlock : Transfer::Status::Failed};
        }
    }
}

} // namespace

Transfer receiveArrived(int fd, char *buffer, std::size_t size)
{
    return receiveWith(fd, buffer, size, MSG_DONTWAIT);
}

Transfer receiveWaiting(int fd, char *buffer, std::size_t size)
{
    // With no flags the socket's own blocking mode and time limit apply; an expired limit arrives
    // as EAGAIN and so becomes WouldBlock.
    return receiveWith(fd, buffer, size, 0);
}

Transfer sendWhatFits(int fd, std::string_view bytes)
{
    Transfer result{Transfer::Status::Moved};
    // Goes on after partial sends. If 600 of 1000 bytes fit, the next send gives WouldBlock with
    // bytes at 600, where the caller resumes. MSG_NOSIGNAL turns a vanished peer into Failed
    // instead of a SIGPIPE that could end the process.
    while (result.bytes < bytes.size()) {
        const ssize_t sent =
            ::send(fd, bytes.data() + result.bytes, bytes.size() - result.bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            result.bytes += static_cast<std::size_t>(sent);
        } else if (errno != EINTR) {
            result.status = wouldBlock(errno) ? Transfer::Status::WouldBlock : Transfer::Status::Failed;
            break;
        }
    }
    return result;
}

Accepted acceptNow(const Socket &listener)
{
    Accepted accepted;
    accepted.socket = Socket(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!accepted.socket.valid()) {
        const int code = errno;
        // An empty queue also ends here, with the text of EAGAIN in error but this flag false.
        accepted.outOfDescriptors = code == EMFILE || code == ENFILE || code == ENOMEM;
        accepted.error = std::strerror(code);
    }
    return accepted;
}

std::optional<DescriptorLimit> raiseDescriptorLimit(std::uint64_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::nullopt;
    }
    const rlim_t goal = static_cast<rlim_t>(wanted);
    // Only ever raises the limit: with 1024 now, a hard limit of 4096 and 10000 wanted, it becomes
    // 4096.
    if (limit.rlim_cur < goal && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min(goal, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read back so that the result is the limit in force even if setrlimit was refused.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return DescriptorLimit{static_cast<std::uint64_t>(limit.rlim_cur),
                           static_cast<std::uint64_t>(limit.rlim_max)};
}

} // namespace server
