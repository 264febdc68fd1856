// The platform's sockets against the reference server on loopback, the way
// the broker uses them: the connect request, the server's call back to our
// listener, a sign-on with codes, a call, and a lost link. Run by
// with_reference_server.sh, which starts the server and names it in
// TOLVANE_TEST_SERVER_PORT, TOLVANE_TEST_ACCESS and TOLVANE_TEST_VERIFY.
#include "platform/platform.h"
#include "wire/framing.h"
#include "wire/reply_reader.h"
#include "wire/scramble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {
namespace {

using namespace std::chrono_literals;

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

Deadline in(std::chrono::milliseconds span)
{
    return Clock::now() + span;
}

// One whole reply, or the socket code that stopped it (0 with an empty
// reply when the server ended the link).
struct Reply
{
    int error = 0;
    bool ended = false;
    wire::ReplyReader reader;
};

Reply roundTrip(SocketHandle socket, const std::string &request)
{
    Reply reply;
    reply.error = sendAll(socket, request, in(10s));
    char buffer[4096];
    while (reply.error == 0 && !reply.reader.complete()) {
        const long long got = receiveSome(socket, buffer, sizeof buffer, in(10s), reply.error);
        if (got == 0) {
            reply.ended = true;
            break;
        }
        if (got > 0) {
            reply.reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    return reply;
}

std::string call(SocketHandle socket, const std::string &rpc, const std::vector<std::string> &literals)
{
    std::vector<wire::Param> params;
    for (const std::string &value : literals) {
        wire::Param p;
        p.kind = wire::ParamKind::Literal;
        p.value = value;
        params.push_back(p);
    }
    Reply reply = roundTrip(socket, wire::BuildRequest(rpc, "0", params));
    EXPECT_EQ(reply.error, 0) << rpc;
    EXPECT_FALSE(reply.reader.isServerError()) << rpc << ": " << reply.reader.serverErrorText();
    return reply.reader.data();
}

class ServerLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = std::atoi(environment("TOLVANE_TEST_SERVER_PORT").c_str());
        if (m_port <= 0) {
            GTEST_SKIP() << "no reference server named (run through with_reference_server.sh)";
        }
    }

    // The link as the broker opens it; the connect request is answered
    // "accept" and the server calls back from its own address.
    Socket openLink()
    {
        std::vector<SocketAddress> addresses;
        EXPECT_EQ(resolve("127.0.0.1", m_port, addresses), 0);
        if (addresses.empty()) {
            return {};
        }
        Socket first;
        EXPECT_EQ(connectStream(addresses.front(), in(10s), first), 0);
        SocketAddress local;
        SocketAddress server;
        EXPECT_EQ(localAddress(first.get(), local), 0);
        EXPECT_EQ(peerAddress(first.get(), server), 0);
        Socket listener;
        EXPECT_EQ(listenOn(local.withPort(0), listener), 0);
        SocketAddress bound;
        EXPECT_EQ(localAddress(listener.get(), bound), 0);
        std::string host;
        EXPECT_EQ(localHostName(host), 0);
        Reply answer = roundTrip(first.get(), wire::BuildConnectRequest(bound.host(), bound.port(), host));
        EXPECT_EQ(answer.reader.data(), "accept");
        Socket link;
        SocketAddress caller;
        EXPECT_EQ(acceptBefore(listener.get(), in(10s), link, caller), 0);
        EXPECT_TRUE(caller.sameHost(server));
        return link;
    }

    int m_port = 0;
};

TEST_F(ServerLinkTest, TheDisconnectMessageEndsTheLinkInOrder)
{
    Socket link = openLink();
    ASSERT_TRUE(link);
    Reply bye = roundTrip(link.get(), wire::DisconnectRequest());
    EXPECT_EQ(bye.error, 0);
    EXPECT_TRUE(bye.reader.complete());
    char buffer[16];
    int error = 0;
    EXPECT_EQ(receiveSome(link.get(), buffer, sizeof buffer, in(10s), error), 0) << error;
}

// Last: it stops the server.
TEST_F(ServerLinkTest, SignsOnWithCodesMakesACallAndSeesTheLinkLost)
{
    Socket link = openLink();
    ASSERT_TRUE(link);
    EXPECT_FALSE(call(link.get(), "QDZ SIGNON SETUP", {}).empty());
    const std::string codes = environment("TOLVANE_TEST_ACCESS") + ";" + environment("TOLVANE_TEST_VERIFY");
    const std::string signedOn =
        call(link.get(), "QDZ AV CODE", {wire::Scramble(codes, wire::SharedCipherTable())});
    // The first line is the user's number: not 0 once the codes were taken.
    const std::string duz = signedOn.substr(0, signedOn.find_first_of("\r\n"));
    EXPECT_NE(duz, "0") << signedOn;
    EXPECT_FALSE(duz.empty());
    EXPECT_EQ(
        call(link.get(), "YLQ CREATE CONTEXT", {wire::Scramble("ZEHLPILU3", wire::SharedCipherTable())}),
        "1");
    EXPECT_EQ(call(link.get(), "YLQ IM HERE", {}), "1");

    // The server goes away: the link ends from its side, and a request then
    // finds it gone (an end of stream or a reset, never a wait for ever).
    {
        std::ofstream(environment("TOLVANE_TEST_STOP_FILE")) << "stop\n";
    }
    char buffer[16];
    int error = 0;
    const long long got = receiveSome(link.get(), buffer, sizeof buffer, in(20s), error);
    EXPECT_TRUE(got == 0 || (got < 0 && error == kConnReset)) << got << " " << error;
    std::vector<wire::Param> none;
    Reply lost = roundTrip(link.get(), wire::BuildRequest("YLQ IM HERE", "0", none));
    EXPECT_TRUE(lost.ended || lost.error == kConnReset) << lost.error;
}

} // namespace
} // namespace platform
