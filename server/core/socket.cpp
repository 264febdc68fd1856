#include "server/core/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace server {

namespace {

[[noreturn]] void fail(const std::string &what)
{
    const int code = errno;
    throw NetError(what + ": " + std::strerror(code), code);
}

int remainingMs(Deadline deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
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

Socket connectTo(const std::string &address, int port, Deadline deadline)
{
    const sockaddr_in addr = ipv4(address, port);
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) {
        fail("socket");
    }
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            fail("connect to " + address + " port " + std::to_string(port));
        }
        pollfd entry{socket.fd(), POLLOUT, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready == 0) {
            throw NetError("connect to " + address + " port " + std::to_string(port) + ": timed out",
                           ETIMEDOUT);
        }
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (ready < 0 || error != 0) {
            errno = ready < 0 ? errno : error;
            fail("connect to " + address + " port " + std::to_string(port));
        }
    }
    const int flags = fcntl(socket.fd(), F_GETFL);
    fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK);
    noDelay(socket.fd());
    return socket;
}

Socket startConnect(const std::string &address, int port)
{
    const sockaddr_in addr = ipv4(address, port);
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) {
        fail("socket");
    }
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 &&
        errno != EINPROGRESS) {
        fail("connect to " + address + " port " + std::to_string(port));
    }
    return socket;
}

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

bool waitReadable(int fd, Deadline deadline)
{
    while (true) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            fail("poll");
        }
    }
}

std::size_t receiveSome(int fd, char *buffer, std::size_t size)
{
    while (true) {
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == ECONNRESET) {
            return 0;
        }
        if (errno != EINTR) {
            fail("recv");
        }
    }
}

void sendAll(int fd, std::string_view bytes, Deadline deadline)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            fail("send");
        }
        // The peer reads slowly: wait for room, but not past the deadline.
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready == 0) {
            throw NetError("send: timed out", ETIMEDOUT);
        }
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
    }
}

bool sendNow(int fd, std::string_view bytes)
{
    return sendWhatFits(fd, bytes).status == Transfer::Status::Moved;
}

bool peerClosed(int fd)
{
    pollfd entry{fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool NetError::addressInUse() const
{
    return m_code == EADDRINUSE;
}

bool readableWithin(int fd, std::chrono::nanoseconds wait)
{
    pollfd entry{fd, POLLIN, 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec limit{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
    return ::ppoll(&entry, 1, &limit, nullptr) > 0 && (entry.revents & POLLIN) != 0;
}

void setNonBlocking(const Socket &socket)
{
    ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) | O_NONBLOCK);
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

} // namespace

Transfer receiveArrived(int fd, char *buffer, std::size_t size)
{
    while (true) {
        const ssize_t got = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (got > 0) {
            return {Transfer::Status::Moved, static_cast<std::size_t>(got)};
        }
        if (got == 0) {
            return {Transfer::Status::Closed};
        }
        if (errno != EINTR) {
            return {wouldBlock(errno) ? Transfer::Status::WouldBlock : Transfer::Status::Failed};
        }
    }
}

Transfer sendWhatFits(int fd, std::string_view bytes)
{
    Transfer result{Transfer::Status::Moved};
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
    if (limit.rlim_cur < goal && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min(goal, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return DescriptorLimit{static_cast<std::uint64_t>(limit.rlim_cur),
                           static_cast<std::uint64_t>(limit.rlim_max)};
}

namespace {

constexpr int kEventsPerWait = 1024;

std::uint32_t toKernel(std::uint32_t events)
{
    return ((events & ready::kReadable) != 0 ? EPOLLIN : 0u) |
           ((events & ready::kWritable) != 0 ? EPOLLOUT : 0u);
}

std::uint32_t fromKernel(std::uint32_t events)
{
    return ((events & EPOLLIN) != 0 ? ready::kReadable : 0u) |
           ((events & EPOLLOUT) != 0 ? ready::kWritable : 0u) |
           ((events & (EPOLLERR | EPOLLHUP)) != 0 ? ready::kHangUp : 0u);
}

void control(int poller, int op, int fd, std::uint64_t id, std::uint32_t events)
{
    epoll_event event{};
    event.events = toKernel(events);
    event.data.u64 = id;
    epoll_ctl(poller, op, fd, &event);
}

} // namespace

Poller::Poller() : m_poller(::epoll_create1(EPOLL_CLOEXEC))
{
    if (!m_poller.valid()) {
        fail("epoll_create1");
    }
    m_ready.reserve(kEventsPerWait);
}

void Poller::add(int fd, std::uint64_t id, std::uint32_t events)
{
    control(m_poller.fd(), EPOLL_CTL_ADD, fd, id, events);
}

void Poller::modify(int fd, std::uint64_t id, std::uint32_t events)
{
    control(m_poller.fd(), EPOLL_CTL_MOD, fd, id, events);
}

void Poller::remove(int fd)
{
    epoll_ctl(m_poller.fd(), EPOLL_CTL_DEL, fd, nullptr);
}

std::span<const PollEvent> Poller::wait(std::chrono::milliseconds timeout)
{
    epoll_event events[kEventsPerWait];
    const int ms = timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), 1 << 30));
    const int count = epoll_wait(m_poller.fd(), events, kEventsPerWait, ms);
    if (count < 0 && errno != EINTR) {
        fail("epoll_wait");
    }
    m_ready.clear();
    for (int i = 0; i < count; ++i) {
        m_ready.push_back({events[i].data.u64, fromKernel(events[i].events)});
    }
    return m_ready;
}

WakeUp::WakeUp() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_fd.valid()) {
        fail("eventfd");
    }
}

void WakeUp::signal()
{
    const std::uint64_t one = 1;
    (void)!::write(m_fd.fd(), &one, sizeof one);
}

void WakeUp::clear()
{
    std::uint64_t count = 0;
    (void)!::read(m_fd.fd(), &count, sizeof count);
}

} // namespace server
