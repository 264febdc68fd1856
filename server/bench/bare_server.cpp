// tolvane-bare-server: the yardstick of the load program. A thread per
// connection, the same framing and callback as the real server, and every
// call answered "1" at once: no sign-on, no database, no job. What the load
// program measures against it is the cost of the link alone.
//
//   tolvane-bare-server [--port P]     (listens on 127.0.0.1; prints the port)
#include "wire/framing.h"
#include "wire/request_parser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

bool sendAll(int fd, std::string_view bytes)
{
    // send may take only part of the bytes: if it takes 4 of 10, the view shrinks to the other 6
    // and the loop goes round again.
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Feeds the parser until it yields a request; nothing when the peer went.
std::optional<wire::Request> nextRequest(int fd, wire::RequestParser &parser)
{
    char buffer[16 * 1024];
    while (true) {
        // Ask the parser before reading, since one recv can bring several requests; reading first
        // could block while a complete one is already waiting.
        if (auto request = parser.next()) {
            return request;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // An orderly close (0) and a real error end the same way for the caller.
        if (got <= 0) {
            return std::nullopt;
        }
        parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

int connectBack(const sockaddr_in &peer, int port)
{
    sockaddr_in back = peer;
    back.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&back), sizeof back) == 0) {
        // Without this, small replies could be held back to be merged, and that delay would show
        // up in the measured latency.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
    // The socket may exist even though connect failed, so it still has to be closed.
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

void serveLink(int link)
{
    wire::RequestParser parser;
    // Framed once per link, so answering a call costs little more than the send.
    const std::string one = wire::BuildReply("1");
    // Malformed input throws. It has to be caught here, because an exception leaving a detached
    // thread would end the whole process.
    try {
        while (const auto request = nextRequest(link, parser)) {
            if (request->kind == wire::Request::Kind::Disconnect) {
                sendAll(link, wire::BuildReply("#BYE#"));
                break;
            }
            if (!sendAll(link, one)) {
                break;
            }
        }
    } catch (const wire::ParseError &) {
    }
    ::close(link);
}

// Owns fd and closes it on each path. The first socket carries only the Connect request and its
// "accept"; calls then run over a second socket opened back to the peer.
void serveConnection(int fd)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    wire::RequestParser parser(4096);
    std::optional<wire::Request> request;
    try {
        // The peer's address is needed for the callback, so failing to get it counts as having no
        // request.
        request = getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 ? nextRequest(fd, parser)
                                                                                     : std::nullopt;
    } catch (const wire::ParseError &) {
    }
    if (!request || request->kind != wire::Request::Kind::Connect) {
        ::close(fd);
        return;
    }
    sendAll(fd, wire::BuildReply("accept"));
    ::close(fd);
    const int link = connectBack(peer, request->connect.port);
    if (link >= 0) {
        serveLink(link);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // 0 lets the kernel pick a free port.
    int port = 0;
    if (argc == 3 && std::string(argv[1]) == "--port") {
        port = std::atoi(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: tolvane-bare-server [--port P]\n");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only
    const int on = 1;
    // Allows a restart to bind the same port while old connections are still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof addr;
    // getsockname comes last and overwrites addr, so the line printed below shows the port really
    // bound, even when 0 was asked for.
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1024) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &length) != 0) {
        std::fprintf(stderr, "tolvane-bare-server: cannot listen: %s\n", std::strerror(errno));
        return 3;
    }
    std::fprintf(stderr, "tolvane-bare-server: listening on 127.0.0.1 port %d\n", ntohs(addr.sin_port));
    while (true) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted wait or a client that gave up while queued says nothing about the
            // listener, so retry at once.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            std::fprintf(stderr, "tolvane-bare-server: accept: %s\n", std::strerror(errno));
            // Errors such as running out of descriptors leave the connection queued, and accept
            // would fail again immediately; the pause keeps the loop from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::thread(serveConnection, fd).detach();
    }
}
