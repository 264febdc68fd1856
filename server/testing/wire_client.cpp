#include "server/testing/wire_client.h"

#include "wire/error_names.h"
#include "wire/reply_reader.h"
#include "wire/scramble.h"
#include "wire/text.h"

#include <utility>

namespace server::testing {

namespace {

platform::Deadline after(std::chrono::milliseconds timeout)
{
    return platform::Clock::now() + timeout;
}

void check(int code, const std::string &what)
{
    if (code != 0) {
        throw WireError(what + ": " + wire::ErrorName(code));
    }
}

// A dotted IPv4 address, as the server listens on; a name is not looked up.
platform::SocketAddress dotted(const std::string &host, int port)
{
    std::vector<platform::SocketAddress> found;
    if (host.find(':') != std::string::npos || platform::resolve(host, port, found) != 0 ||
        found.front().host() != host) {
        throw WireError("not a dotted address: " + host);
    }
    return found.front();
}

// Reads one reply; bytes after it stay in `pending` for the next one.
WireReply readReplyFrom(platform::SocketHandle socket, std::chrono::milliseconds timeout,
                        std::string &pending)
{
    wire::ReplyReader reader;
    std::string last = std::move(pending);
    pending.clear();
    reader.feed(last);
    char buffer[32768];
    const platform::Deadline deadline = after(timeout);
    while (!reader.complete()) {
        int error = 0;
        const long long got = platform::receiveSome(socket, buffer, sizeof buffer, deadline, error);
        if (got < 0 && error == platform::kCancelled) {
            throw WireError("no reply within the time limit");
        }
        if (got <= 0) {
            throw WireError("connection lost");
        }
        last.assign(buffer, static_cast<std::size_t>(got));
        reader.feed(last);
    }
    pending = last.substr(last.size() - reader.trailingBytes());
    return {reader.segment1(), reader.segment2(), reader.data(), wire::SplitLines(reader.data())};
}

// A callback listener on `local` and a free port.
platform::Socket listenOn(const platform::SocketAddress &local, platform::SocketAddress &bound)
{
    platform::Socket listener;
    check(platform::listenOn(local, listener), "callback listener");
    check(platform::localAddress(listener.get(), bound), "callback listener");
    return listener;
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

std::string WireClient::open(const std::string &host, int port, Timeout timeout, const std::string &announced,
                             const std::string &source)
{
    close();
    m_timeout = timeout;
    // The callback listener first, on the calling address and a free port.
    const platform::SocketAddress local = dotted(source.empty() ? host : source, 0);
    platform::SocketAddress bound;
    platform::Socket listener = listenOn(local, bound);
    // The server refuses a callback to its own port number from this machine;
    // a second listener, while the first is held, gets another port.
    platform::Socket held;
    if (bound.port() == port) {
        held = std::exchange(listener, listenOn(local, bound));
    }

    const platform::SocketAddress remote = dotted(host, port);
    platform::Socket first;
    if (source.empty()) {
        check(platform::connectStream(remote, after(timeout), first), "connect");
    } else {
        check(platform::connectStreamFrom(local, remote, after(timeout), first), "connect from " + source);
    }
    check(platform::sendAll(
              first.get(),
              wire::BuildConnectRequest(announced.empty() ? host : announced, bound.port(), "TESTHOST"),
              after(timeout)),
          "send");
    std::string ignored;
    const WireReply answer = readReplyFrom(first.get(), timeout, ignored);
    if (answer.data != "accept") {
        return answer.data;
    }
    platform::SocketAddress peer;
    const int accepted = platform::acceptBefore(listener.get(), after(timeout), m_socket, peer);
    if (accepted == platform::kCancelled) {
        throw WireError("the server did not connect back");
    }
    check(accepted, "accept");
    platform::setNoDelay(m_socket.get());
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
    if (!m_socket) {
        throw WireError("link not open");
    }
    return readReplyFrom(m_socket.get(), m_timeout, m_pending);
}

void WireClient::send(std::string_view bytes)
{
    if (!m_socket) {
        throw WireError("link not open");
    }
    check(platform::sendAll(m_socket.get(), bytes, after(m_timeout)), "send");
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

bool WireClient::waitForClose(Timeout timeout)
{
    if (!m_socket) {
        return true;
    }
    const platform::Deadline deadline = after(timeout);
    char buffer[4096];
    while (true) {
        int error = 0;
        const long long got = platform::receiveSome(m_socket.get(), buffer, sizeof buffer, deadline, error);
        if (got == 0 || (got < 0 && error != platform::kCancelled)) {
            return true;
        }
        if (got < 0) {
            return false;
        }
    }
}

void WireClient::close()
{
    m_socket.reset();
    m_pending.clear();
}

} // namespace server::testing
