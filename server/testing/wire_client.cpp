/*
 * Plays the client end of a broker link over blocking IPv4 sockets. open() first listens on a
 * local port, then sends the connect request over a short-lived connection; on the answer "accept"
 * it takes the connection the server makes back, and that socket is the link the other methods
 * use. Requests go out through sendAll() and replies come in through readReplyFrom(), which leaves
 * surplus bytes in m_pending so that pipelined replies are read in order. Failures to send or
 * receive a reply surface as WireError, while a refused connect request is an ordinary return
 * value of open().
 */
#include "server/testing/wire_client.h"

#include "wire/reply_reader.h"
#include "wire/scramble.h"
#include "wire/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace server::testing {

namespace {

// Owns one descriptor, so that a throw halfway through open() leaves no listener or request socket
// behind. -1 stands for none: a failed socket() can be wrapped first and tested through get()
// afterwards.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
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

// Reads errno, so it belongs directly after the system call that failed.
[[noreturn]] void fail(const std::string &what)
{
    throw WireError(what + ": " + std::strerror(errno));
}

sockaddr_in address(const std::string &host, int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        throw WireError("not a dotted address: " + host);
    }
    return addr;
}

// False means the time ran out. Hang-ups and socket errors also end the wait with true, so the
// recv() that follows has to find out whether there is data.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout)
{
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0) {
        fail("poll");
    }
    return ready > 0;
}

void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a link the peer has closed would raise SIGPIPE and end
        // the whole test process; this way it becomes a WireError.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("send");
        }
        // send() may take only part of the bytes; the rest goes out on the next round.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Reads one reply; bytes after it stay in `pending` for the next one.
WireReply readReplyFrom(int fd, std::chrono::milliseconds timeout, std::string &pending)
{
    wire::ReplyReader reader;
    // Bytes left over from the previous read go in first. When they already hold a whole reply,
    // the loop is skipped and the socket is not touched.
    std::string last = std::move(pending);
    pending.clear();
    reader.feed(last);
    char buffer[32768];
    // One deadline for the whole reply: a peer that trickles bytes does not renew the time limit
    // with each chunk.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reader.complete()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitFor(fd, POLLIN, left)) {
            throw WireError("no reply within the time limit");
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw WireError("connection lost");
        }
        last.assign(buffer, static_cast<std::size_t>(got));
        reader.feed(last);
    }
    // `last` is the chunk that completed the reply, so the surplus is its tail: of 100 bytes with
    // 30 trailing, the 30 from position 70 are kept.
    pending = last.substr(last.size() - reader.trailingBytes());
    return {reader.segment1(), reader.segment2(), reader.data(), wire::SplitLines(reader.data())};
}

// Turns off Nagle's algorithm, which can hold back a small request while earlier bytes are
// unacknowledged and so distort measured times.
void noDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

wire::Param literal(std::string value)
{
    wire::Param param;
    param.kind = wire::ParamKind::Literal;
    param.value = std::move(value);
    return param;
}

// Repeated subscripts are kept as separate entries: {"1","A"}, {"1","B"} gives two.
wire::Param listOf(const std::vector<std::pair<std::string, std::string>> &entries)
{
    wire::Param param;
    param.kind = wire::ParamKind::List;
    for (const auto &[subscript, value] : entries) {
        param.list.push_back({subscript, value});
    }
    return param;
}

// The source is left with -1, so its destructor does not close the descriptor that now lives here.
WireClient::WireClient(WireClient &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_pending(std::move(other.m_pending)), m_timeout(other.m_timeout)
{}

WireClient &WireClient::operator=(WireClient &&other) noexcept
{
    // Moving a client onto itself would otherwise close its own link.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_timeout = other.m_timeout;
        m_pending = std::move(other.m_pending);
    }
    return *this;
}

WireClient::~WireClient()
{
    close();
}

std::string WireClient::open(const std::string &host, int port, Timeout timeout, const std::string &announced,
                             const std::string &source)
{
    // A client can be opened again: the old link and its unread bytes go first, so they cannot mix
    // with the new link's replies.
    close();
    m_timeout = timeout;
    // The callback listener first, on the calling address and a free port.
    const sockaddr_in local = address(source.empty() ? host : source, 0);
    sockaddr_in bound{};
    // Reads back the port the system chose. `bound` describes the listener set up last, and that
    // port goes into the connect request.
    const auto listenOn = [&](Fd &listener) {
        socklen_t length = sizeof bound;
        if (listener.get() < 0 ||
            ::bind(listener.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
            ::listen(listener.get(), 1) != 0 ||
            getsockname(listener.get(), reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
            fail("callback listener");
        }
    };
    Fd taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    listenOn(taken);
    // The server refuses a callback to its own port number from this machine;
    // a second listener, while the first is held, gets another port.
    Fd other(ntohs(bound.sin_port) == port ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1);
    if (other.get() >= 0) {
        listenOn(other);
    }
    const Fd &listener = other.get() >= 0 ? other : taken;

    Fd first(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in remote = address(host, port);
    if (first.get() >= 0 && !source.empty()) {
        // Pins the calling address; port 0 leaves the source port to the system.
        const sockaddr_in from = address(source, 0);
        if (::bind(first.get(), reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0) {
            fail("bind to " + source);
        }
    }
    if (first.get() < 0 ||
        ::connect(first.get(), reinterpret_cast<const sockaddr *>(&remote), sizeof remote) != 0) {
        fail("connect");
    }
    sendAll(first.get(), wire::BuildConnectRequest(announced.empty() ? host : announced,
                                                   ntohs(bound.sin_port), "TESTHOST"));
    // Only one answer is read on this connection, so surplus bytes are dropped and never reach
    // m_pending, which belongs to the link.
    std::string ignored;
    const WireReply answer = readReplyFrom(first.get(), timeout, ignored);
    // After a refusal m_fd stays -1, so isOpen() is false and a later send() throws.
    if (answer.data != "accept") {
        return answer.data;
    }
    if (!waitFor(listener.get(), POLLIN, timeout)) {
        throw WireError("the server did not connect back");
    }
    m_fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (m_fd < 0) {
        fail("accept");
    }
    noDelay(m_fd);
    return answer.data;
}

WireClient WireClient::connect(const std::string &host, int port, Timeout timeout, const std::string &source)
{
    WireClient client;
    const std::string answer = client.open(host, port, timeout, {}, source);
    if (answer != "accept") {
        throw WireError("connect request answered \"" + answer + "\"");
    }
    return client;
}

WireReply WireClient::receive()
{
    if (m_fd < 0) {
        throw WireError("link not open");
    }
    return readReplyFrom(m_fd, m_timeout, m_pending);
}

void WireClient::send(std::string_view bytes)
{
    if (m_fd < 0) {
        throw WireError("link not open");
    }
    sendAll(m_fd, bytes);
}

// Returns the oldest unread reply. After earlier send() calls that is not the answer to `bytes`
// until receive() has fetched the outstanding ones.
WireReply WireClient::exchange(std::string_view bytes)
{
    send(bytes);
    return receive();
}

WireReply WireClient::call(std::string_view routine, std::vector<wire::Param> params,
                           std::string_view version)
{
    return exchange(wire::BuildRequest(routine, version, params));
}

// Both codes travel as one parameter: "ACCESS1" and "VERIFY1!" are joined to "ACCESS1;VERIFY1!"
// before scrambling, so the access code must not contain ";".
WireReply WireClient::signOn(const std::string &access, const std::string &verify)
{
    return call("QDZ AV CODE", {literal(wire::Scramble(access + ";" + verify, wire::SharedCipherTable()))});
}

void WireClient::signOnWithContext(const std::string &access, const std::string &verify,
                                   const std::string &option)
{
    const WireReply codes = signOn(access, verify);
    if (codes.line(0) == "0" || codes.line(0).empty()) {
        throw WireError("sign-on refused: " + codes.line(3));
    }
    const WireReply context =
        call("YLQ CREATE CONTEXT", {literal(wire::Scramble(option, wire::SharedCipherTable()))});
    if (context.data != "1") {
        throw WireError("context refused: " + context.segment1);
    }
}

WireReply WireClient::bye()
{
    return exchange(wire::DisconnectRequest());
}

// Discards whatever still arrives, so read the replies you need first. A failed read, such as a
// reset, counts as closed, and so does a client without a link; m_fd itself is left for close().
bool WireClient::waitForClose(Timeout timeout)
{
    if (m_fd < 0) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitFor(m_fd, POLLIN, left)) {
            return false;
        }
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            return true;
        }
    }
}

// Can be called repeatedly: -1 marks the descriptor as gone, so a number the system has since
// handed out again is not closed by mistake.
void WireClient::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_pending.clear();
}

} // namespace server::testing
