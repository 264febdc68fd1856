/*
 * Opens a link to a server over two connections: the first carries a connect request that names a
 * listening address of ours, and the server then connects to that address. The accepted socket
 * becomes the link and carries later requests and replies, one exchange at a time. Sockets are
 * non-blocking and waits go through poll against one absolute deadline, so the steps share a
 * single time budget. An exchange that ends in LinkError closes the link for good: further calls
 * throw, and the destructor skips the goodbye.
 */
#include "authproxy/server_link.h"

#include "wire/framing.h"
#include "wire/reply_reader.h"
#include "wire/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace authproxy {

namespace {

// Owns a descriptor until release(). The ServerLink constructor relies on it, because a class's
// destructor does not run when its constructor throws.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Reads errno, so call it straight after the failing system call, before anything else can
// overwrite the value.
[[noreturn]] void fail(const std::string &what)
{
    throw LinkError(what + ": " + std::strerror(errno));
}

// Rounded down to whole milliseconds and never negative, since poll takes a negative timeout as no
// limit. A passed deadline gives 0, which still lets poll report a socket that is ready now.
int millisecondsLeft(Deadline deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the events before the deadline; throws LinkError when it passes.
void waitFor(int fd, short events, Deadline deadline, const char *what)
{
    while (true) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0) {
            return;
        }
        if (ready == 0) {
            throw LinkError(std::string(what) + ": no answer in time");
        }
        if (errno != EINTR) {
            fail(what);
        }
    }
}

sockaddr_in ipv4(const std::string &address, int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // An out-of-range port is cut to 16 bits here (70000 becomes 4464), but the range check below
    // throws before the address is used.
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 1 || port > 65535 || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        throw LinkError("not a dotted address and port: " + address + "," + std::to_string(port));
    }
    return addr;
}

void connectBefore(int fd, const sockaddr_in &addr, Deadline deadline)
{
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
        return;
    }
    if (errno != EINPROGRESS) {
        fail("connect");
    }
    // The socket turns writable when the connection attempt ends, well or badly; SO_ERROR then
    // tells which.
    waitFor(fd, POLLOUT, deadline, "connect");
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        errno = error;
        fail("connect");
    }
}

void sendAll(int fd, std::string_view bytes, Deadline deadline)
{
    while (!bytes.empty()) {
        waitFor(fd, POLLOUT, deadline, "send");
        // May take only part of the bytes; the rest goes round again. MSG_NOSIGNAL makes a closed
        // peer an error instead of a SIGPIPE that would end the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            fail("send");
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

wire::ReplyReader readReply(int fd, Deadline deadline)
{
    wire::ReplyReader reader;
    char buffer[8192];
    while (!reader.complete()) {
        waitFor(fd, POLLIN, deadline, "recv");
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero means the peer closed before the reply was complete, which counts as a loss just
        // like an error.
        if (got <= 0) {
            throw LinkError("connection lost");
        }
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    return reader;
}

std::string localHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

int newSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fail("socket");
    }
    return fd;
}

} // namespace

ServerLink::ServerLink(const std::string &address, int port, Deadline deadline) : m_deadline(deadline)
{
    Fd first(newSocket());
    connectBefore(first.get(), ipv4(address, port), deadline);
    // The server calls back on the interface that reached it.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(first.get(), reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        fail("getsockname");
    }
    // Port 0 lets the kernel pick a free port; the second getsockname reads it back for the
    // connect request. Listening must begin before that request is sent, or a quick server would
    // find the port closed.
    local.sin_port = 0;
    Fd listener(newSocket());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        fail("callback listener");
    }
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof dotted);
    sendAll(first.get(), wire::BuildConnectRequest(dotted, ntohs(local.sin_port), localHostName()), deadline);
    const wire::ReplyReader answer = readReply(first.get(), deadline);
    if (answer.data() != "accept") {
        throw LinkError("the server answered the connect request with \"" + answer.data().substr(0, 60) +
                        "\"");
    }
    while (true) {
        waitFor(listener.get(), POLLIN, deadline, "callback");
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        Fd link(::accept4(listener.get(), reinterpret_cast<sockaddr *>(&peer), &peerLength,
                          SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (link.get() < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
                continue;
            }
            fail("accept");
        }
        // Only the server we asked may call back.
        if (peer.sin_addr.s_addr == ipv4(address, port).sin_addr.s_addr) {
            // Released so that link's destructor leaves the descriptor open. A caller from another
            // address is closed at the end of its round, and the wait goes on.
            m_fd = link.release();
            return;
        }
    }
}

ServerLink::~ServerLink()
{
    if (m_fd < 0) {
        return;
    }
    try {
        // The goodbye waits a second at most, and never past the deadline.
        sendAll(m_fd, wire::DisconnectRequest(),
                std::min(m_deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    } catch (const LinkError &) {
        // The link is going away either way.
    }
    ::close(m_fd);
}

std::string ServerLink::exchange(const std::string &request)
{
    if (m_fd < 0) {
        throw LinkError("link not open");
    }
    try {
        sendAll(m_fd, request, m_deadline);
        const wire::ReplyReader reply = readReply(m_fd, m_deadline);
        // Segment 1 is looked at first, so its text is the one reported when both kinds of error
        // are present.
        if (!reply.segment1().empty()) {
            throw LinkError(reply.segment1());
        }
        if (reply.isServerError()) {
            throw LinkError(reply.serverErrorText());
        }
        return reply.data();
    } catch (const LinkError &) {
        ::close(m_fd);
        // Keeps the destructor from using or closing the descriptor again.
        m_fd = -1;
        throw;
    }
}

std::vector<std::string> ServerLink::call(std::string_view routine, const std::vector<std::string> &literals)
{
    std::vector<wire::Param> params;
    for (const auto &text : literals) {
        params.push_back({wire::ParamKind::Literal, text, {}});
    }
    return wire::SplitLines(exchange(wire::BuildRequest(routine, "1", params)));
}

} // namespace authproxy
