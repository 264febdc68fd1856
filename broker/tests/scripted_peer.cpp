/*
 * Plays the server side of the broker protocol on the loopback interface, for tests. A client
 * connects to the listener and sends a connect request; the peer answers it, dials back to the
 * address and port named in it, and serves calls on that second link. One thread accepts and one
 * more runs per client, so scripts, codes and recorded calls are shared under m_mutex, and the
 * waiting loops watch m_stop. A call is answered from the scripts registered for its name, or else
 * by built-in defaults that suffice for a sign-on.
 */
#include "broker/tests/scripted_peer.h"

#include "wire/framing.h"
#include "wire/scramble.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Length of one waiting slice. Loops look at the stop flag between slices, so it bounds how long
// they take to notice a shutdown.
constexpr int kPollMs = 20;
constexpr int kReadLimitMs = 5000;

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of a signal that would end the test process. On error the rest
// is dropped without a report.
void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Bytes read, 0 when closed, -1 on error or after timeoutMs without data.
ssize_t readSome(int fd, char *buffer, std::size_t size, int timeoutMs, const std::atomic<bool> &stop)
{
    // Time is counted in whole slices: a limit of 5000 allows 250 polls of 20 ms. A raised stop
    // flag ends the wait with -1, just like a timeout.
    for (int waited = 0; waited < timeoutMs && !stop; waited += kPollMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) > 0) {
            return ::recv(fd, buffer, size, 0);
        }
    }
    return -1;
}

// Returns a socket that the caller must close, or -1 with nothing left open. With from set, the
// socket is bound to that local address before connecting, so the other side sees the connection
// come from there.
int connectTo(const std::string &address, int port, const char *from = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    // Only a dotted IPv4 address works here; a host name makes inet_pton return 0 and the call
    // gives -1.
    if (::inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    // Small replies go out at once instead of being held back to be merged with later data.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

} // namespace

TScriptedPeer::TScriptedPeer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so the system picks a free one and several peers can run side by side;
    // getsockname then reads back which one it was.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        throw std::runtime_error("scripted peer: cannot listen");
    }
    m_port = ntohs(address.sin_port);
    // Started last, because the loop polls m_listener, which must be listening by then.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TScriptedPeer::~TScriptedPeer()
{
    // The order matters: the accept thread is the one that appends to m_linkThreads, so once it is
    // joined the vector can be walked without the lock. The listener is closed after its last user
    // is gone.
    m_stop = true;
    m_acceptThread.join();
    for (std::thread &t : m_linkThreads) {
        t.join();
    }
    ::close(m_listener);
}

TScriptedPeer::Reply TScriptedPeer::lines(const std::vector<std::string> &replyLines)
{
    return {wire::BuildReply(wire::JoinLines(replyLines))};
}

TScriptedPeer::Reply TScriptedPeer::segmentError(const std::string &text)
{
    return {wire::BuildReply({}, text)};
}

// Unlike segmentError, which fills BuildReply's separate error argument, this puts the text in the
// reply body behind a leading kCan byte.
TScriptedPeer::Reply TScriptedPeer::serverError(const std::string &text)
{
    return {wire::BuildReply(std::string(1, wire::kCan) + text)};
}

// Handlers for one name queue up and are used in order, the last one staying in place: after
// registering A and B, four calls get A, B, B, B.
void TScriptedPeer::on(const std::string &remoteProcedure, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_scripts[remoteProcedure].push_back(std::move(handler));
}

void TScriptedPeer::onLines(const std::string &remoteProcedure, const std::vector<std::string> &replyLines)
{
    on(remoteProcedure, [reply = lines(replyLines)](const wire::CallRequest &) { return reply; });
}

// Later calls to this name fall back to defaultAnswer.
void TScriptedPeer::clearScript(const std::string &remoteProcedure)
{
    std::lock_guard lock(m_mutex);
    m_scripts.erase(remoteProcedure);
}

void TScriptedPeer::setConnectAnswer(const std::string &answer)
{
    std::lock_guard lock(m_mutex);
    m_connectAnswer = answer;
}

void TScriptedPeer::setCodes(const std::string &access, const std::string &verify)
{
    std::lock_guard lock(m_mutex);
    m_access = access;
    m_verify = verify;
}

// Returns a copy made under the lock, so a test can look through it while link threads go on
// recording.
std::vector<wire::CallRequest> TScriptedPeer::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> TScriptedPeer::callNames() const
{
    std::vector<std::string> names;
    for (const wire::CallRequest &call : calls()) {
        names.push_back(call.remoteProcedure);
    }
    return names;
}

int TScriptedPeer::countOf(const std::string &remoteProcedure) const
{
    int count = 0;
    for (const std::string &name : callNames()) {
        count += name == remoteProcedure ? 1 : 0;
    }
    return count;
}

wire::ConnectRequest TScriptedPeer::lastConnect() const
{
    std::lock_guard lock(m_mutex);
    return m_lastConnect;
}

// The count n is a total since the peer was built, not since this call. The last comparison
// catches a disconnect that arrives during the final sleep.
bool TScriptedPeer::waitForDisconnects(int n, int timeoutMs) const
{
    for (int waited = 0; waited < timeoutMs; waited += kPollMs) {
        if (m_disconnects >= n) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return m_disconnects >= n;
}

void TScriptedPeer::acceptLoop()
{
    while (!m_stop) {
        // Polling with a timeout, not blocking in accept4, lets the loop see m_stop and the
        // destructor's join return.
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) {
            continue;
        }
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            std::lock_guard lock(m_mutex);
            m_linkThreads.emplace_back([this, fd] { serveClient(fd); });
        }
    }
}

void TScriptedPeer::serveClient(int fd)
{
    wire::RequestParser parser;
    std::optional<wire::Request> request;
    char buffer[4096];
    try {
        // The request may arrive in several pieces; the parser keeps what it has until next()
        // yields a whole one.
        while (!request) {
            const ssize_t got = readSome(fd, buffer, sizeof buffer, kReadLimitMs, m_stop);
            if (got <= 0) {
                ::close(fd);
                return;
            }
            parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            request = parser.next();
        }
    } catch (const wire::ParseError &) {
        ::close(fd);
        return;
    }
    std::string answer;
    {
        std::lock_guard lock(m_mutex);
        m_lastConnect = request->connect;
        answer = m_connectAnswer;
    }
    ++m_connects;
    sendAll(fd, wire::BuildReply(answer));
    // Any other answer still reaches the client, but the connection ends there and no callback is
    // made.
    if (answer != "accept") {
        ::close(fd);
        return;
    }
    const wire::ConnectRequest connect = request->connect;
    if (m_rogueFirst) {
        const int rogue = connectTo(connect.address, connect.port, "127.0.0.2");
        if (rogue >= 0) {
            m_rogueRefused = readSome(rogue, buffer, sizeof buffer, kReadLimitMs, m_stop) <= 0;
            ::close(rogue);
        }
    }
    std::string from;
    {
        std::lock_guard lock(m_mutex);
        from = m_callbackFrom;
    }
    // The first connection stays open until the callback attempt is over, and is closed whether or
    // not that succeeded. serveLink then owns the new socket and closes it.
    const int link = connectTo(connect.address, connect.port, from.empty() ? nullptr : from.c_str());
    ::close(fd);
    if (link >= 0) {
        serveLink(link);
    }
}

void TScriptedPeer::setCallbackFrom(const std::string &address)
{
    std::lock_guard lock(m_mutex);
    m_callbackFrom = address;
}

// Reads nothing, so the client's sends fill the socket buffers, until the
// client shuts the link down.
void TScriptedPeer::waitUnread(int fd)
{
    while (!m_stop) {
        // POLLIN is left out on purpose: data waiting unread would wake the poll at once. POLLHUP
        // and POLLERR are reported without being asked for.
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, kPollMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            ++m_endedUnread;
            return;
        }
    }
}

void TScriptedPeer::serveLink(int fd)
{
    wire::RequestParser parser;
    char buffer[32768];
    try {
        for (;;) {
            const ssize_t got = readSome(fd, buffer, sizeof buffer, 60000, m_stop);
            if (got <= 0) {
                break;
            }
            parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            bool closeLink = false;
            // One read can bring several requests, so the parser is drained before reading again.
            // A break leaves only this inner loop, which is why closeLink carries the decision
            // outwards.
            while (auto request = parser.next()) {
                if (request->kind == wire::Request::Kind::Disconnect) {
                    sendAll(fd, wire::BuildReply({}));
                    // Raised after the reply was passed to send, so a test that sees the count
                    // knows the answer has been attempted.
                    ++m_disconnects;
                    closeLink = true;
                    break;
                }
                if (request->kind != wire::Request::Kind::Call) {
                    continue;
                }
                {
                    // Recorded before the reply goes out, so a client that has its answer will
                    // find the call in calls().
                    std::lock_guard lock(m_mutex);
                    m_calls.push_back(request->call);
                }
                const Reply reply = answer(request->call);
                // Sleeps in 5 ms steps to stay responsive to m_stop, which rounds the delay up: 12
                // ms becomes three steps, 15 ms.
                for (int waited = 0; waited < reply.delayMs && !m_stop; waited += 5) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                sendAll(fd, reply.bytes);
                if (reply.stopReading) {
                    waitUnread(fd);
                    closeLink = true;
                    break;
                }
                if (reply.closeAfter) {
                    closeLink = true;
                    break;
                }
            }
            if (closeLink) {
                break;
            }
        }
    } catch (const wire::ParseError &) {
    }
    ::close(fd);
}

TScriptedPeer::Reply TScriptedPeer::answer(const wire::CallRequest &call)
{
    // The handler is copied under the lock but runs after its release, so it may itself call on()
    // or calls() without a deadlock.
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_scripts.find(call.remoteProcedure);
        if (found != m_scripts.end() && !found->second.empty()) {
            handler = found->second.front();
            if (found->second.size() > 1) {
                found->second.pop_front();
            }
        }
    }
    return handler ? handler(call) : defaultAnswer(call);
}

TScriptedPeer::Reply TScriptedPeer::defaultAnswer(const wire::CallRequest &call)
{
    const std::string &name = call.remoteProcedure;
    if (name == "QDZ SIGNON SETUP") {
        return lines({"TESTSERVER", "VOL", "UCI", "9200", "", "0"});
    }
    if (name == "QDZ AV CODE") {
        std::string plain;
        // The empty check comes first because params[0] is read right after it. The unscrambled
        // text must equal both codes joined by a semicolon, such as ACCESS1;VERIFY1.
        const bool read =
            !call.params.empty() && wire::Unscramble(call.params[0].value, wire::SharedCipherTable(), plain);
        std::lock_guard lock(m_mutex);
        if (read && plain == m_access + ";" + m_verify) {
            // A first line other than 0 means success, and 42 is repeated by the user info reply
            // below. A refusal has 0 there and its text in the fourth line.
            return lines({"42", "0", "0", "", "", "0"});
        }
        return lines({"0", "0", "0", "Not a valid ACCESS CODE/VERIFY CODE pair.", "", "0"});
    }
    if (name == "QDZ DIVISION GET") {
        return lines({"0"});
    }
    if (name == "QDZ GET USER INFO") {
        return lines({"42", "TEST,USER", "T", "500", "TITLE", "SERVICE", "LANG", "DTIME"});
    }
    if (name == "YLQ GET BROKER INFO") {
        return lines({"600"});
    }
    if (name == "YLQ CREATE CONTEXT" || name == "YLQ IM HERE") {
        return lines({"1"});
    }
    // A procedure without script or default fails under its own name, so a forgotten script shows
    // up in the test's error text.
    return segmentError("Remote procedure " + name + " is not known here");
}
