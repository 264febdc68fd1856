#include "server/testing/delay_relay.h"

#include "wire/framing.h"
#include "wire/request_parser.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace server::testing {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(const std::string &host, int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        throw std::runtime_error("delay relay: not a dotted address: " + host);
    }
    return addr;
}

void nonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A listening socket on 127.0.0.1 and a free port.
int listenOnLoopback(int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = loopback("127.0.0.1", 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("delay relay: cannot listen: " + why);
    }
    return fd;
}

int portOf(int fd)
{
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size);
    return ntohs(addr.sin_port);
}

// A blocking connect (loopback answers at once), then non-blocking; -1 when refused.
int connectTo(const std::string &host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(host, port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    nonBlocking(fd);
    return fd;
}

// Bytes on their way, due at a time; an empty chunk closes the way.
struct Chunk
{
    Clock::time_point due;
    std::string bytes;
    bool end = false;
};

// One direction of a relayed connection.
struct Way
{
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool readEnded = false;  // `from` said it has no more
    bool writeEnded = false; // `to` was told so
};

// A client connection and its server side.
struct Pair
{
    Way up;   // client to server
    Way down; // server to client
    // The first link carries the connect request, read and rewritten here.
    bool readingConnect = false;
    wire::RequestParser parser;       // what the client asks, for the trace
    bool traced = true;               // false once its bytes made no sense
    std::optional<std::size_t> asked; // the exchange its answers belong to
    bool serverSpokeLast = true;      // so that the client's first words count as a round trip
    bool done() const { return up.writeEnded && down.writeEnded; }
};

// A listener the server will call back on, for the client's own listener.
struct Callback
{
    int listener = -1;
    std::string clientAddress;
    int clientPort = 0;
};

// Opens the connection to the client's listener only after the one-way time,
// as the server's call back would travel.
struct PendingCallback
{
    Clock::time_point due;
    int serverSide = -1;
    std::string clientAddress;
    int clientPort = 0;
};

} // namespace

class DelayRelay::Impl
{
public:
    Impl(std::string serverHost, int serverPort, std::chrono::milliseconds oneWay)
        : m_serverHost(std::move(serverHost)), m_serverPort(serverPort), m_oneWayMs(oneWay.count()),
          m_listener(listenOnLoopback(64))
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            ::close(m_listener);
            throw std::runtime_error("delay relay: pipe");
        }
        m_thread = std::thread([this] { run(); });
    }
    ~Impl()
    {
        m_stop = true;
        (void)!::write(m_wake[1], "x", 1);
        m_thread.join();
        for (Pair &pair : m_pairs) {
            closePair(pair);
        }
        for (const Callback &callback : m_callbacks) {
            ::close(callback.listener);
        }
        for (const PendingCallback &pending : m_pending) {
            ::close(pending.serverSide);
        }
        ::close(m_listener);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    int port() const { return portOf(m_listener); }
    void setOneWay(std::chrono::milliseconds oneWay) { m_oneWayMs = oneWay.count(); }
    std::chrono::milliseconds oneWay() const { return std::chrono::milliseconds(m_oneWayMs.load()); }
    std::atomic<int> roundTrips{0};
    std::atomic<int> links{0};

private:
    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Callback &callback : m_callbacks) {
                fds.push_back({callback.listener, POLLIN, 0});
            }
            for (Pair &pair : m_pairs) {
                for (Way *way : {&pair.up, &pair.down}) {
                    if (!way->readEnded) {
                        fds.push_back({way->from, POLLIN, 0});
                    }
                    if (hasDue(*way)) {
                        fds.push_back({way->to, POLLOUT, 0});
                    }
                }
            }
            ::poll(fds.data(), fds.size(), timeoutMs());
            if (fds[1].revents & POLLIN) {
                acceptClient();
            }
            acceptCallbacks(fds);
            openDueCallbacks();
            for (Pair &pair : m_pairs) {
                pump(pair, pair.up, true);
                pump(pair, pair.down, false);
            }
            m_pairs.remove_if([this](Pair &pair) {
                if (!pair.done()) {
                    return false;
                }
                closePair(pair);
                return true;
            });
        }
    }

    bool hasDue(const Way &way) const { return !way.queue.empty() && way.queue.front().due <= Clock::now(); }

    // Until the next chunk falls due; -1 to wait for bytes alone.
    int timeoutMs() const
    {
        std::optional<Clock::time_point> next;
        const auto consider = [&](Clock::time_point due) {
            if (!next || due < *next) {
                next = due;
            }
        };
        for (const Pair &pair : m_pairs) {
            for (const Way *way : {&pair.up, &pair.down}) {
                if (!way->queue.empty()) {
                    consider(way->queue.front().due);
                }
            }
        }
        for (const PendingCallback &pending : m_pending) {
            consider(pending.due);
        }
        if (!next) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        return static_cast<int>(std::max<long long>(0, left));
    }

    void acceptClient()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        nonBlocking(client);
        const int server = connectTo(m_serverHost, m_serverPort);
        if (server < 0) {
            ::close(client); // as the server's refusal would reach it
            return;
        }
        Pair &pair = m_pairs.emplace_back();
        pair.up.from = pair.down.to = client;
        pair.up.to = pair.down.from = server;
        pair.readingConnect = true;
    }

    void acceptCallbacks(const std::vector<pollfd> &fds)
    {
        for (auto callback = m_callbacks.begin(); callback != m_callbacks.end();) {
            const auto polled = std::find_if(fds.begin(), fds.end(),
                                             [&](const pollfd &p) { return p.fd == callback->listener; });
            if (polled == fds.end() || !(polled->revents & POLLIN)) {
                ++callback;
                continue;
            }
            const int server = ::accept4(callback->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (server < 0) {
                ++callback;
                continue;
            }
            nonBlocking(server);
            m_pending.push_back(
                {Clock::now() + oneWay(), server, callback->clientAddress, callback->clientPort});
            ::close(callback->listener);
            callback = m_callbacks.erase(callback);
        }
    }

    void openDueCallbacks()
    {
        for (auto pending = m_pending.begin(); pending != m_pending.end();) {
            if (pending->due > Clock::now()) {
                ++pending;
                continue;
            }
            const int client = connectTo(pending->clientAddress, pending->clientPort);
            if (client < 0) {
                ::close(pending->serverSide);
            } else {
                Pair &pair = m_pairs.emplace_back();
                pair.up.from = pair.down.to = client;
                pair.up.to = pair.down.from = pending->serverSide;
            }
            pending = m_pending.erase(pending);
        }
    }

    // Reads what `way` has, queues it for later, and writes what is due.
    void pump(Pair &pair, Way &way, bool fromClient)
    {
        const Clock::time_point due = Clock::now() + oneWay();
        while (!way.readEnded) {
            char buffer[65536];
            const ssize_t got = ::recv(way.from, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                way.readEnded = true;
                way.queue.push_back({due, {}, true});
                break;
            }
            if (fromClient && pair.serverSpokeLast) {
                ++roundTrips;
            }
            pair.serverSpokeLast = !fromClient;
            std::string bytes(buffer, static_cast<std::size_t>(got));
            if (fromClient && pair.readingConnect) {
                bytes = rewriteConnect(pair, bytes);
            } else if (fromClient) {
                trace(pair, bytes);
            }
            if (!bytes.empty()) {
                way.queue.push_back({due, std::move(bytes)});
            }
        }
        while (hasDue(way) && !way.writeEnded) {
            Chunk &chunk = way.queue.front();
            if (chunk.end) {
                ::shutdown(way.to, SHUT_WR);
                way.writeEnded = true;
                way.queue.clear();
                break;
            }
            if (&way == &pair.down) {
                // Noted before the bytes go: the client may act on them at once.
                answered(pair);
            }
            const ssize_t sent = ::send(way.to, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            if (sent < 0) {
                // The far side is gone: nothing more goes either way.
                way.writeEnded = true;
                way.queue.clear();
                Way &other = &way == &pair.up ? pair.down : pair.up;
                other.readEnded = other.writeEnded = true;
                other.queue.clear();
                break;
            }
            chunk.bytes.erase(0, static_cast<std::size_t>(sent));
            if (chunk.bytes.empty()) {
                way.queue.pop_front();
            }
        }
    }

    // The connect request names a listener of the relay's instead of the
    // client's; other first words pass unchanged.
    std::string rewriteConnect(Pair &pair, const std::string &bytes)
    {
        pair.parser.feed(bytes);
        std::optional<wire::Request> request;
        try {
            request = pair.parser.next();
        } catch (const wire::ParseError &) {
            pair.readingConnect = false; // the server will answer it as it sees fit
            return bytes;
        }
        if (!request) {
            return {}; // held until the request is whole
        }
        pair.readingConnect = false;
        note(pair, *request);
        if (request->kind != wire::Request::Kind::Connect) {
            return bytes;
        }
        Callback &callback = m_callbacks.emplace_back();
        callback.listener = listenOnLoopback(1);
        callback.clientAddress = request->connect.address;
        callback.clientPort = request->connect.port;
        ++links;
        return wire::BuildConnectRequest("127.0.0.1", portOf(callback.listener), request->connect.hostName);
    }

    void trace(Pair &pair, const std::string &bytes)
    {
        if (!pair.traced) {
            return;
        }
        try {
            pair.parser.feed(bytes);
            while (const auto request = pair.parser.next()) {
                note(pair, *request);
            }
        } catch (const wire::ParseError &) {
            pair.traced = false;
        }
    }

    void note(Pair &pair, const wire::Request &request)
    {
        std::lock_guard lock(requestsMutex);
        const auto now = Clock::now();
        pair.asked = exchanges.size();
        exchanges.push_back({request.kind == wire::Request::Kind::Connect      ? std::string("connect")
                             : request.kind == wire::Request::Kind::Disconnect ? std::string("#BYE#")
                                                                               : request.call.remoteProcedure,
                             now, now});
    }

    void answered(const Pair &pair)
    {
        if (pair.asked) {
            std::lock_guard lock(requestsMutex);
            exchanges[*pair.asked].answered = Clock::now();
        }
    }

public:
    mutable std::mutex requestsMutex;
    std::vector<DelayRelay::Exchange> exchanges;

private:
    static void closePair(Pair &pair)
    {
        ::close(pair.up.from);
        ::close(pair.up.to);
    }

    std::string m_serverHost;
    int m_serverPort;
    std::atomic<long long> m_oneWayMs;
    int m_listener;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::list<Pair> m_pairs;
    std::list<Callback> m_callbacks;
    std::list<PendingCallback> m_pending;
    std::thread m_thread;
};

DelayRelay::DelayRelay(const std::string &serverHost, int serverPort, std::chrono::milliseconds oneWay)
    : m_impl(std::make_unique<Impl>(serverHost, serverPort, oneWay))
{}

DelayRelay::~DelayRelay() = default;

int DelayRelay::port() const
{
    return m_impl->port();
}

void DelayRelay::setOneWay(std::chrono::milliseconds oneWay)
{
    m_impl->setOneWay(oneWay);
}

int DelayRelay::roundTrips() const
{
    return m_impl->roundTrips;
}

int DelayRelay::links() const
{
    return m_impl->links;
}

std::vector<std::string> DelayRelay::requests() const
{
    std::vector<std::string> names;
    for (const Exchange &exchange : exchanges()) {
        names.push_back(exchange.name);
    }
    return names;
}

std::vector<DelayRelay::Exchange> DelayRelay::exchanges() const
{
    std::lock_guard lock(m_impl->requestsMutex);
    return m_impl->exchanges;
}

} // namespace server::testing
