#include "authproxy/server_link.h"

#include "platform/platform.h"
#include "sso_protocol/proxy_protocol.h"
#include "wire/error_names.h"
#include "wire/framing.h"
#include "wire/reply_reader.h"
#include "wire/text.h"

#include <algorithm>
#include <utility>

namespace authproxy {

namespace {

// Throws LinkError for a socket failure; a passed deadline reads as such.
void check(int code, const char *what)
{
    if (code == platform::kCancelled) {
        throw LinkError(std::string(what) + ": no answer in time");
    }
    if (code != 0) {
        throw LinkError(std::string(what) + ": " + wire::ErrorName(code));
    }
}

platform::SocketAddress ipv4(const std::string &address, int port)
{
    std::vector<platform::SocketAddress> found;
    if (port < 1 || port > 65535 || !parseDottedEndpoint(address + ":" + std::to_string(port), ':') ||
        platform::resolve(address, port, found) != 0 || found.empty()) {
        throw LinkError("not a dotted address and port: " + address + "," + std::to_string(port));
    }
    return found.front();
}

wire::ReplyReader readReply(platform::SocketHandle socket, Deadline deadline)
{
    wire::ReplyReader reader;
    char buffer[8192];
    while (!reader.complete()) {
        int error = 0;
        const long long got = platform::receiveSome(socket, buffer, sizeof buffer, deadline, error);
        if (got < 0) {
            check(error != 0 ? error : platform::kConnReset, "recv");
        }
        if (got <= 0) {
            throw LinkError("connection lost");
        }
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    return reader;
}

std::string hostName()
{
    std::string name;
    return platform::localHostName(name) == 0 && !name.empty() ? name : "localhost";
}

} // namespace

ServerLink::ServerLink(const std::string &address, int port, Deadline deadline) : m_deadline(deadline)
{
    const platform::SocketAddress server = ipv4(address, port);
    platform::Socket first;
    check(platform::connectStream(server, deadline, first), "connect");
    // The server calls back on the interface that reached it.
    platform::SocketAddress local;
    check(platform::localAddress(first.get(), local), "getsockname");
    platform::Socket listener;
    check(platform::listenOn(local.withPort(0), listener), "callback listener");
    platform::SocketAddress callback;
    check(platform::localAddress(listener.get(), callback), "callback listener");
    check(platform::sendAll(
              first.get(), wire::BuildConnectRequest(callback.host(), callback.port(), hostName()), deadline),
          "send");
    const wire::ReplyReader answer = readReply(first.get(), deadline);
    if (answer.data() != "accept") {
        throw LinkError("the server answered the connect request with \"" + answer.data().substr(0, 60) +
                        "\"");
    }
    while (true) {
        platform::Socket link;
        platform::SocketAddress peer;
        check(platform::acceptBefore(listener.get(), deadline, link, peer), "callback");
        // Only the server we asked may call back.
        if (peer.sameHost(server)) {
            m_link = std::move(link);
            return;
        }
    }
}

ServerLink::~ServerLink()
{
    if (!m_link) {
        return;
    }
    // The goodbye waits a second at most, and never past the deadline; the
    // link is going away either way.
    platform::sendAll(m_link.get(), wire::DisconnectRequest(),
                      std::min(m_deadline, platform::Clock::now() + std::chrono::seconds(1)));
}

std::string ServerLink::exchange(const std::string &request)
{
    if (!m_link) {
        throw LinkError("link not open");
    }
    try {
        check(platform::sendAll(m_link.get(), request, m_deadline), "send");
        const wire::ReplyReader reply = readReply(m_link.get(), m_deadline);
        if (!reply.segment1().empty()) {
            throw LinkError(reply.segment1());
        }
        if (reply.isServerError()) {
            throw LinkError(reply.serverErrorText());
        }
        return reply.data();
    } catch (const LinkError &) {
        m_link.reset();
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
