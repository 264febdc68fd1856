/*
 * Plays the server's side of the protocol on loopback for the tests. An accept thread gives each
 * client a thread of its own, which reads one connect request, answers it, connects back to the
 * address the client announced and then serves calls over that second link. Replies come from
 * handlers queued per procedure name, with built-in answers for the sign-on calls when nothing is
 * scripted. The test thread scripts and inspects the peer while these threads run, so scripts,
 * codes and recorded calls are shared under one mutex. A stop flag, polled in the waiting loops,
 * lets the destructor join them all.
 */
#include "broker/tests/scripted_peer.h"

#include "wire/framing.h"
#include "wire/scramble.h"

#include <chrono>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// The longest single wait before a loop looks at the stop flag again, and so roughly what stopping
// the peer costs.
constexpr int kPollMs = 20;
constexpr int kReadLimitMs = 5000;

platform::Deadline after(std::chrono::milliseconds span)
{
    return platform::Clock::now() + span;
}

// The reader may stop reading for as long as a test likes; a send that
// cannot go out within this is given up.
void sendAll(platform::SocketHandle socket, std::string_view bytes)
{
    platform::sendAll(socket, bytes, after(60s));
}

// Bytes read, 0 when closed, -1 on error or after timeoutMs without data.
long long readSome(platform::SocketHandle socket, char *buffer, std::size_t size, int timeoutMs,
                   const std::atomic<bool> &stop)
{
    // Waits in slices of kPollMs, so a limit of 5000 ms means up to 250 tries. Only a slice that
    // ran out is tried again; data, a close or a real error is returned at once. A stop request
    // also ends in -1.
    for (int waited = 0; waited < timeoutMs && !stop; waited += kPollMs) {
        int error = 0;
        const long long got =
            platform::receiveSome(socket, buffer, size, after(std::chrono::milliseconds(kPollMs)), error);
        if (got >= 0 || error != platform::kCancelled) {
            return got;
        }
    }
    return -1;
}

platform::SocketAddress addressOf(const std::string &host, int port)
{
    std::vector<platform::SocketAddress> addresses;
    if (platform::resolve(host, port, addresses) != 0 || addresses.empty()) {
        throw std::runtime_error("scripted peer: no address " + host);
    }
    return addresses.front();
}

// Returns an empty socket when the connection fails, which callers must test for. With `from` the
// link leaves from that local address, with port 0 so that the system picks a free one.
platform::Socket connectTo(const std::string &address, int port, const char *from = nullptr)
{
    platform::Socket link;
    const platform::SocketAddress to = addressOf(address, port);
    const int rc = from != nullptr ? platform::connectStreamFrom(addressOf(from, 0), to, after(5s), link)
                                   : platform::connectStream(to, after(5s), link);
    if (rc == 0) {
        // Replies are small and the tests measure time, so they must not be held back to be merged
        // with later data.
        platform::setNoDelay(link.get());
    }
    return link;
}

} // namespace

TScriptedPeer::TScriptedPeer()
{
    platform::SocketAddress bound;
    // Port 0 lets the system choose a free port, so peers in parallel test runs do not collide;
    // the real number is read back for m_port.
    if (platform::listenOn(addressOf("127.0.0.1", 0), m_listener, 8) != 0 ||
        platform::localAddress(m_listener.get(), bound) != 0) {
        throw std::runtime_error("scripted peer: cannot listen");
    }
    m_port = bound.port();
    // Started last, because the loop uses the listener at once and a failed listen must throw
    // before there is a thread to join.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TScriptedPeer::~TScriptedPeer()
{
    m_stop = true;
    // The accept thread is joined first: it alone adds to m_linkThreads, so after this the list
    // can be walked without the lock.
    m_acceptThread.join();
    for (std::thread &t : m_linkThreads) {
        t.join();
    }
}

TScriptedPeer::Reply TScriptedPeer::lines(const std::vector<std::string> &replyLines)
{
    return {wire::BuildReply(wire::JoinLines(replyLines))};
}

TScriptedPeer::Reply TScriptedPeer::segmentError(const std::string &text)
{
    return {wire::BuildReply({}, text)};
}

TScriptedPeer::Reply TScriptedPeer::serverError(const std::string &text)
{
    // The leading kCan is what marks the reply data as a server error; a segment error travels in
    // the reply's separate text instead.
    return {wire::BuildReply(std::string(1, wire::kCan) + text)};
}

// Handlers for one name queue up and are used in the order they were added; the last one stays and
// answers all further calls.
void TScriptedPeer::on(const std::string &remoteProcedure, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_scripts[remoteProcedure].push_back(std::move(handler));
}

void TScriptedPeer::onLines(const std::string &remoteProcedure, const std::vector<std::string> &replyLines)
{
    // The reply is built once, here, and the handler returns a copy of it for each call.
    on(remoteProcedure, [reply = lines(replyLines)](const wire::CallRequest &) { return reply; });
}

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

std::vector<wire::CallRequest> TScriptedPeer::calls() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so a test can walk it while the link threads go on
    // recording.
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

bool TScriptedPeer::waitForDisconnects(int n, int timeoutMs) const
{
    for (int waited = 0; waited < timeoutMs; waited += kPollMs) {
        if (m_disconnects >= n) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // One more look after the last sleep, for a disconnect that came in during it.
    return m_disconnects >= n;
}

void TScriptedPeer::acceptLoop()
{
    while (!m_stop) {
        platform::Socket accepted;
        platform::SocketAddress peer;
        if (platform::acceptBefore(m_listener.get(), after(std::chrono::milliseconds(kPollMs)), accepted,
                                   peer) == 0) {
            // release() gives up the handle and the new thread's Socket takes it over, so exactly
            // one owner closes it.
            std::lock_guard lock(m_mutex);
            m_linkThreads.emplace_back(
                [this, handle = accepted.release()] { serveClient(platform::Socket(handle)); });
        }
    }
}

// Handles the client's first connection: one request in, one answer out, then the callback. The
// parser yields nothing until a whole request has arrived, however many reads that takes.
void TScriptedPeer::serveClient(platform::Socket client)
{
    wire::RequestParser parser;
    std::optional<wire::Request> request;
    char buffer[4096];
    try {
        while (!request) {
            const long long got = readSome(client.get(), buffer, sizeof buffer, kReadLimitMs, m_stop);
            if (got <= 0) {
                return;
            }
            parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            request = parser.next();
        }
    } catch (const wire::ParseError &) {
        return;
    }
    std::string answer;
    {
        std::lock_guard lock(m_mutex);
        m_lastConnect = request->connect;
        answer = m_connectAnswer;
    }
    ++m_connects;
    sendAll(client.get(), wire::BuildReply(answer));
    // Any answer but "accept" ends the exchange without a callback, which is how a test scripts a
    // refused opening.
    if (answer != "accept") {
        return;
    }
    const wire::ConnectRequest connect = request->connect;
    if (m_rogueFirst) {
        // Made and judged before the real callback, so the client has to deal with the wrong
        // caller while it is still waiting. Refused means that not a single byte came back.
        const platform::Socket rogue = connectTo(connect.address, connect.port, "127.0.0.2");
        if (rogue) {
            m_rogueRefused = readSome(rogue.get(), buffer, sizeof buffer, kReadLimitMs, m_stop) <= 0;
        }
    }
    std::string from;
    {
        std::lock_guard lock(m_mutex);
        from = m_callbackFrom;
    }
    platform::Socket link = connectTo(connect.address, connect.port, from.empty() ? nullptr : from.c_str());
    // The first connection stays open until the callback has been attempted; from here on all
    // traffic uses the second link.
    client.reset();
    if (link) {
        serveLink(std::move(link));
    }
}

void TScriptedPeer::setCallbackFrom(const std::string &address)
{
    std::lock_guard lock(m_mutex);
    m_callbackFrom = address;
}

// Reads nothing, so the client's sends fill the socket buffers, until the
// client shuts the link down.
void TScriptedPeer::waitUnread(platform::SocketHandle link)
{
    while (!m_stop) {
        // Counts only an end brought about by the client. When the peer itself is stopped, the
        // loop leaves without counting.
        if (platform::waitForEnd(link, after(std::chrono::milliseconds(kPollMs))) == 0) {
            ++m_endedUnread;
            return;
        }
    }
}

void TScriptedPeer::serveLink(platform::Socket link)
{
    wire::RequestParser parser;
    char buffer[32768];
    try {
        for (;;) {
            const long long got = readSome(link.get(), buffer, sizeof buffer, 60000, m_stop);
            if (got <= 0) {
                break;
            }
            parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            bool closeLink = false;
            // One read can bring several requests or part of one, so all complete ones are served
            // before reading again; the parser keeps the rest.
            while (auto request = parser.next()) {
                if (request->kind == wire::Request::Kind::Disconnect) {
                    sendAll(link.get(), wire::BuildReply({}));
                    ++m_disconnects;
                    closeLink = true;
                    break;
                }
                if (request->kind != wire::Request::Kind::Call) {
                    continue;
                }
                {
                    // Recorded before it is answered, so a test sees the call while a delayed
                    // reply is still pending. The lock is released before answer(), which takes
                    // the same mutex.
                    std::lock_guard lock(m_mutex);
                    m_calls.push_back(request->call);
                }
                const Reply reply = answer(request->call);
                // Sleeps in steps of 5 ms so that a long delay does not hold up the destructor.
                for (int waited = 0; waited < reply.delayMs && !m_stop; waited += 5) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                sendAll(link.get(), reply.bytes);
                // Counted after the send, so a test that finds as many replies as calls knows that
                // none is still to come.
                ++m_repliesSent;
                if (reply.stopReading) {
                    waitUnread(link.get());
                    closeLink = true;
                    break;
                }
                if (reply.closeAfter) {
                    closeLink = true;
                    break;
                }
            }
            // The breaks above leave only the inner loop; the flag carries the decision out to
            // this one.
            if (closeLink) {
                break;
            }
        }
    } catch (const wire::ParseError &) {
    }
}

TScriptedPeer::Reply TScriptedPeer::answer(const wire::CallRequest &call)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_scripts.find(call.remoteProcedure);
        if (found != m_scripts.end() && !found->second.empty()) {
            handler = found->second.front();
            // The last handler is never removed. With A and B queued, the first call gets A and
            // every later one B.
            if (found->second.size() > 1) {
                found->second.pop_front();
            }
        }
    }
    // Runs on a copy and outside the lock, so a slow handler does not block the test thread and a
    // handler may itself use the peer.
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
        // A missing parameter or one that cannot be unscrambled is treated like wrong codes, so
        // the client gets an ordinary refusal.
        const bool read =
            !call.params.empty() && wire::Unscramble(call.params[0].value, wire::SharedCipherTable(), plain);
        std::lock_guard lock(m_mutex);
        if (read && plain == m_access + ";" + m_verify) {
            // A first line other than 0 means signed on; 42 is the same user number that "QDZ GET
            // USER INFO" gives below.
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
    // A call nobody scripted gets an immediate error naming it, so a forgotten script shows up as
    // a text and not as a timeout.
    return segmentError("Remote procedure " + name + " is not known here");
}
