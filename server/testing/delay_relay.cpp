/*
 * Relays connections between a client and a server on one thread, holding bytes back by a one-way
 * delay in either direction and recording the client's requests. A client's call is paired with a
 * new server connection, and the poll loop reads bytes into timed queues and writes them when due.
 * The connect request is rewritten to name a listener of the relay's, so the connection the server
 * opens back to the client runs through the relay too. The loop's thread alone touches the
 * connections; delay and counters are atomic, and the recorded exchanges are read under a mutex.
 */
#include "server/testing/delay_relay.h"

#include "platform/platform.h"
#include "wire/error_names.h"
#include "wire/framing.h"
#include "wire/request_parser.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace server::testing {

namespace {

using Clock = std::chrono::steady_clock;

platform::SocketAddress dotted(const std::string &host, int port)
{
    std::vector<platform::SocketAddress> found;
    if (platform::resolve(host, port, found) != 0 || found.front().host() != host) {
        throw std::runtime_error("delay relay: not a dotted address: " + host);
    }
    return found.front();
}

// A listening socket on 127.0.0.1 and a free port.
platform::Socket listenOnLoopback(int backlog)
{
    platform::Socket listener;
    if (const int code = platform::listenOn(dotted("127.0.0.1", 0), listener, backlog); code != 0) {
        throw std::runtime_error("delay relay: cannot listen: " + wire::ErrorName(code));
    }
    return listener;
}

// Reads the port back from the socket; the relay's listeners are bound to port 0 and learn their
// number only then.
int portOf(const platform::Socket &socket)
{
    platform::SocketAddress address;
    platform::localAddress(socket.get(), address);
    return address.port();
}

// Loopback answers at once, or refuses: an empty socket.
platform::Socket connectTo(const std::string &host, int port)
{
    platform::Socket connected;
    if (platform::connectStream(dotted(host, port), platform::Clock::now() + std::chrono::seconds(5),
                                connected) == 0) {
        // Without this the system might hold small writes back, adding a delay of its own to the
        // one being simulated.
        platform::setNoDelay(connected.get());
    }
    return connected;
}

// The next caller of a listener that polled readable; empty when it went again.
platform::Socket acceptOne(const platform::Socket &listener)
{
    platform::Socket accepted;
    platform::SocketAddress peer;
    // The deadline is already reached, so a caller that went away between poll and here cannot
    // block the relay's thread.
    if (platform::acceptBefore(listener.get(), platform::Clock::now(), accepted, peer) == 0) {
        platform::setNoDelay(accepted.get());
    }
    return accepted;
}

int fd(const platform::Socket &socket)
{
    return static_cast<int>(socket.get());
}

// Bytes on their way, due at a time; an empty chunk closes the way.
struct Chunk
{
    Clock::time_point due;
    std::string bytes;
    // Travels through the queue like bytes do, so the close reaches the far side after them and
    // with the same delay.
    bool end = false;
};

// One direction of a relayed connection.
struct Way
{
    // Both descriptors are borrowed from the sockets of the enclosing pair and are valid only as
    // long as it exists.
    int from = -1;
    int to = -1;
    // Strictly first in, first out: only the front is checked for being due. After the delay is
    // lowered, a newer chunk with an earlier time still waits behind the older ones.
    std::deque<Chunk> queue;
    bool readEnded = false;  // `from` said it has no more
    bool writeEnded = false; // `to` was told so
};

// A client connection and its server side.
struct Pair
{
    Pair(platform::Socket clientSide, platform::Socket serverSide)
        : client(std::move(clientSide)), server(std::move(serverSide))
    {
        // Taken from the members, since the parameters have been moved from by now.
        up.from = down.to = fd(client);
        up.to = down.from = fd(server);
    }
    platform::Socket client;
    platform::Socket server;
    Way up;   // client to server
    Way down; // server to client
    // The first link carries the connect request, read and rewritten here.
    bool readingConnect = false;
    // Used for the connect request and then for the trace, so a request split over several reads
    // is put together here.
    wire::RequestParser parser;       // what the client asks, for the trace
    bool traced = true;               // false once its bytes made no sense
    // An index, not a pointer, because the vector of exchanges moves its elements as it grows. A
    // new request replaces it, so later answers count for the newest one.
    std::optional<std::size_t> asked; // the exchange its answers belong to
    bool serverSpokeLast = true;      // so that the client's first words count as a round trip
    bool done() const { return up.writeEnded && down.writeEnded; }
};

// A listener the server will call back on, for the client's own listener.
struct Callback
{
    platform::Socket listener;
    std::string clientAddress;
    int clientPort = 0;
};

// Opens the connection to the client's listener only after the one-way time,
// as the server's call back would travel.
struct PendingCallback
{
    Clock::time_point due;
    platform::Socket serverSide;
    std::string clientAddress;
    int clientPort = 0;
};

} // namespace

// Public calls come from the test's threads, while run() and the functions it calls stay on the
// relay's own. The lists of pairs and callbacks therefore need no lock.
class DelayRelay::Impl
{
public:
    Impl(std::string serverHost, int serverPort, std::chrono::milliseconds oneWay)
        : m_serverHost(std::move(serverHost)), m_serverPort(serverPort), m_oneWayMs(oneWay.count()),
          m_listener(listenOnLoopback(64))
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::runtime_error("delay relay: pipe");
        }
        // Started last, as run() uses the wake pipe and the listener at once.
        m_thread = std::thread([this] { run(); });
    }
    ~Impl()
    {
        // Set before the byte is written, so the loop sees it when it wakes. Without the byte a
        // poll with no time limit could sleep on and the join would never return.
        m_stop = true;
        (void)!::write(m_wake[1], "x", 1);
        m_thread.join();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    int port() const { return portOf(m_listener); }
    // Applies to bytes read from now on; chunks already queued keep the time they were given.
    void setOneWay(std::chrono::milliseconds oneWay) { m_oneWayMs = oneWay.count(); }
    std::chrono::milliseconds oneWay() const { return std::chrono::milliseconds(m_oneWayMs.load()); }
    // Counts changes of speaker, not requests or packets: see pump.
    std::atomic<int> roundTrips{0};
    // Counts the connect requests rewritten, not the connections accepted.
    std::atomic<int> links{0};

private:
    void run()
    {
        while (!m_stop) {
            // Rebuilt on every pass. The listener must stay at index 1, where it is looked up
            // below; callbacks are found by descriptor instead.
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {fd(m_listener), POLLIN, 0}};
            for (const Callback &callback : m_callbacks) {
                fds.push_back({fd(callback.listener), POLLIN, 0});
            }
            for (Pair &pair : m_pairs) {
                for (Way *way : {&pair.up, &pair.down}) {
                    // A direction that has ended would poll readable again and again, so it is
                    // left out.
                    if (!way->readEnded) {
                        fds.push_back({way->from, POLLIN, 0});
                    }
                    // Writability is asked for only when something is due. An idle socket is
                    // nearly always writable, and poll would return at once on every pass.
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
                // Tried for each pair whatever poll reported, which relies on the sockets not
                // blocking: a read with nothing to fetch ends with EAGAIN.
                pump(pair, pair.up, true);
                pump(pair, pair.down, false);
            }
            m_pairs.remove_if([](const Pair &pair) { return pair.done(); });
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
        // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and spin until the
        // time came. A time already past gives 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        return static_cast<int>(std::max<long long>(0, left));
    }

    void acceptClient()
    {
        platform::Socket client = acceptOne(m_listener);
        if (!client) {
            return;
        }
        platform::Socket server = connectTo(m_serverHost, m_serverPort);
        if (!server) {
            return; // the client is closed, as the server's refusal would reach it
        }
        // Set only for connections the client opened. On a called-back connection the client's
        // bytes go straight to the trace.
        m_pairs.emplace_back(std::move(client), std::move(server)).readingConnect = true;
    }

    void acceptCallbacks(const std::vector<pollfd> &fds)
    {
        for (auto callback = m_callbacks.begin(); callback != m_callbacks.end();) {
            const auto polled = std::find_if(fds.begin(), fds.end(),
                                             [&](const pollfd &p) { return p.fd == fd(callback->listener); });
            if (polled == fds.end() || !(polled->revents & POLLIN)) {
                ++callback;
                continue;
            }
            platform::Socket server = acceptOne(callback->listener);
            if (!server) {
                ++callback;
                continue;
            }
            // The server's connection is accepted at once but the client hears of it one delay
            // later. The listener goes with its entry, so it serves a single call back.
            m_pending.push_back(
                {Clock::now() + oneWay(), std::move(server), callback->clientAddress, callback->clientPort});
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
            platform::Socket client = connectTo(pending->clientAddress, pending->clientPort);
            if (client) {
                // The relay dials the client here, yet the client's socket still goes first, so
                // that `up` means client to server as elsewhere. If the client refused, the
                // server's socket is dropped with the entry below.
                m_pairs.emplace_back(std::move(client), std::move(pending->serverSide));
            }
            pending = m_pending.erase(pending);
        }
    }

    // Reads what `way` has, queues it for later, and writes what is due.
    void pump(Pair &pair, Way &way, bool fromClient)
    {
        // Taken once, so the chunks read in this pass fall due together and the delay does not add
        // up over them.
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
            // An orderly end and an error are treated alike: reading stops, and the end is queued
            // behind the bytes already read.
            if (got <= 0) {
                way.readEnded = true;
                way.queue.push_back({due, {}, true});
                break;
            }
            // Three sends in a row with no answer between them count once; send, answer, send
            // counts twice. This happens on reading, before the delay.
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
            // Nothing is queued while a connect request is incomplete, as rewriteConnect then
            // returns an empty string.
            if (!bytes.empty()) {
                way.queue.push_back({due, std::move(bytes)});
            }
        }
        while (hasDue(way) && !way.writeEnded) {
            Chunk &chunk = way.queue.front();
            // Only the writing half is shut, so the opposite direction can still deliver what it
            // has.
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
            // With MSG_NOSIGNAL a closed peer yields an error here and not a SIGPIPE, which would
            // end the test process.
            const ssize_t sent = ::send(way.to, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            if (sent < 0) {
                // The far side is gone: nothing more goes either way.
                way.writeEnded = true;
                way.queue.clear();
                Way &other = &way == &pair.up ? pair.down : pair.up;
                // Marking both directions as written makes done() true, so run() removes the pair
                // at the end of this pass.
                other.readEnded = other.writeEnded = true;
                other.queue.clear();
                break;
            }
            // send may take only part of the chunk. The rest stays at the front with its old time
            // and is tried again in this loop.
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
        // The list keeps its elements in place, so the reference stays good. The client's own
        // address is kept here for openDueCallbacks, and the server is given the relay's in its
        // stead.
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
            // One read may hold several requests or only part of one; the parser keeps an
            // unfinished rest for the next call.
            while (const auto request = pair.parser.next()) {
                note(pair, *request);
            }
        } catch (const wire::ParseError &) {
            // Ends the trace for this pair only; its bytes are still passed on.
            pair.traced = false;
        }
    }

    void note(Pair &pair, const wire::Request &request)
    {
        std::lock_guard lock(requestsMutex);
        const auto now = Clock::now();
        // The size before the push is the index of the new entry: with three recorded, this one
        // becomes number 3.
        pair.asked = exchanges.size();
        // Both times start out equal, so an exchange without an answer shows a duration of zero.
        exchanges.push_back({request.kind == wire::Request::Kind::Connect      ? std::string("connect")
                             : request.kind == wire::Request::Kind::Disconnect ? std::string("#BYE#")
                                                                               : request.call.remoteProcedure,
                             now, now});
    }

    void answered(const Pair &pair)
    {
        // Bytes the server sends before a first request belong to no exchange and are not noted.
        // Otherwise each write moves the time on, so the last one stands.
        if (pair.asked) {
            std::lock_guard lock(requestsMutex);
            exchanges[*pair.asked].answered = Clock::now();
        }
    }

public:
    mutable std::mutex requestsMutex;
    std::vector<DelayRelay::Exchange> exchanges;

private:
    std::string m_serverHost;
    int m_serverPort;
    std::atomic<long long> m_oneWayMs;
    platform::Socket m_listener;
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

// Defined here because destroying the unique_ptr needs the complete Impl, which the header does
// not have to show.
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
    // Returns a copy made under the lock, since the relay's thread may append and move the
    // elements at any moment.
    std::lock_guard lock(m_impl->requestsMutex);
    return m_impl->exchanges;
}

} // namespace server::testing
