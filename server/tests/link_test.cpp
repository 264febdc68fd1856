// The listener and the job loop: callback, disconnect, idle links, bad input,
// the job cap and many links at once.
#include "platform/platform.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"
#include "wire/framing.h"
#include "wire/scramble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace server::testing {
namespace {

using namespace std::chrono_literals;

// A routine answered before sign-on, to see that a link is alive.
bool answers(WireClient &link)
{
    // A false result means that a reply came but was too short. A link that is gone makes the call
    // throw WireError instead, which the sign-on time-out test below relies on.
    return link.call("QDZ SIGNON SETUP").lines.size() >= 6;
}

TestServer::Setup configured(std::function<void(ServerConfig &)> configure)
{
    TestServer::Setup setup;
    setup.configure = std::move(configure);
    return setup;
}

// Sends `bytes` on a plain connection to the listener; all it answers until it closes.
std::string answerOnTheListeningConnection(int port, const std::string &bytes)
{
    // The deadline is one point in time shared by connecting, sending and every read, so the whole
    // exchange is bounded by 10 s however slowly the bytes come.
    const platform::Deadline deadline = platform::Clock::now() + 10s;
    std::vector<platform::SocketAddress> listener;
    platform::Socket socket;
    std::string got;
    if (platform::resolve("127.0.0.1", port, listener) == 0 &&
        platform::connectStream(listener.front(), deadline, socket) == 0 &&
        platform::sendAll(socket.get(), bytes, deadline) == 0) {
        char buffer[512];
        int error = 0;
        // Zero or a negative count ends the loop, so a close and a failed read look alike here;
        // `error` is not passed on.
        for (long long n;
             (n = platform::receiveSome(socket.get(), buffer, sizeof buffer, deadline, error)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return got;
}

TEST(LinkTest, DisconnectIsAnsweredThenTheLinkEnds)
{
    TestServer srv;
    WireClient link = WireClient::connect(srv.host(), srv.port());
    EXPECT_TRUE(answers(link));
    const WireReply bye = link.bye();
    EXPECT_EQ(bye.segment1, "");
    EXPECT_TRUE(link.waitForClose(2s));
}

TEST(LinkTest, RequestsSentTogetherAreAnsweredInOrder)
{
    TestServer srv(configured([](ServerConfig &config) { config.introLines = {"Intro"}; }));
    WireClient link = WireClient::connect(srv.host(), srv.port());
    std::vector<wire::Param> none;
    // Both requests go out in one send, so the server must keep the bytes it read past the end of
    // the first and answer them next. exchange() hands back the first reply, and receive() takes
    // the second without sending anything.
    const std::string two =
        wire::BuildRequest("QDZ AV HELP", "1", none) + wire::BuildRequest("QDZ INTRO MSG", "1", none);
    EXPECT_NE(link.exchange(two).data.find("8 to 20"), std::string::npos);
    EXPECT_EQ(link.receive().data, "Intro");
    EXPECT_TRUE(answers(link));
}

TEST(LinkTest, AnIdleLinkIsEnded)
{
    TestServer srv(configured([](ServerConfig &config) { config.idleTimeout = 300ms; }));
    WireClient link = WireClient::connect(srv.host(), srv.port());
    EXPECT_TRUE(link.waitForClose(3s));
    EXPECT_EQ(srv.audit(1).at(0).event, "idle timeout");
}

TEST(LinkTest, ALinkThatDoesNotSignOnInTimeIsEndedEvenWhenBusy)
{
    TestServer srv(configured([](ServerConfig &config) { config.signonTimeout = 400ms; }));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    WireClient signedOn = WireClient::connect(srv.host(), srv.port());
    // Signed on before the second link opens, this one outlives its own 400 ms while the loop
    // below runs.
    ASSERT_NE(signedOn.signOn("ACCESS1", "VERIFY1!").line(0), "0");
    WireClient link = WireClient::connect(srv.host(), srv.port());
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    // A call about every 50 ms keeps the link from being idle, so the sign-on limit is what has to
    // end it; 3 s bounds the wait if that does not happen.
    while (!ended && std::chrono::steady_clock::now() - start < 3s) {
        try {
            answers(link);
            std::this_thread::sleep_for(50ms);
        } catch (const WireError &) {
            ended = true;
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(answers(signedOn)); // signed on in time: the limit no longer applies
    EXPECT_EQ(srv.audit(1).at(0).event, "sign-on timeout");
}

TEST(LinkTest, ACallbackToTheServersOwnPortIsRefused)
{
    TestServer srv;
    // The request names the server's own listening port for the callback, so a server that
    // followed it would be calling itself.
    const std::string got = answerOnTheListeningConnection(
        srv.port(), wire::BuildConnectRequest("127.0.0.1", srv.port(), "HOST"));
    EXPECT_NE(got.find("(connection lost)"), std::string::npos) << got;
    EXPECT_EQ(srv.server().activeJobs(), 0);
}

// A well-formed call with one byte replaced.
std::string corrupted(std::string_view marker, std::size_t offset, char byte)
{
    std::vector<wire::Param> params{literal("500")};
    std::string request = wire::BuildRequest("QDZ DIVISION SET", "1", params);
    // The request keeps its length, so its length fields still fit and the changed byte is the one
    // fault. With "0040500", offset 3 and '9' the piece becomes "0049500". The marker must occur
    // in the request, as the result of find() is not checked.
    request[request.find(marker) + offset] = byte;
    return request;
}

TEST(LinkTest, MalformedRequestsGetAnErrorReplyAndTheLinkCloses)
{
    // The last stream is given an explicit length because it ends in a zero byte, at which a plain
    // C string would stop: 5 + 5 + 1 + 1 = 12.
    const std::string streams[] = {
        corrupted("{YLQ}", 1, 'X'),         // wrong header
        corrupted("0QDZ", 0, '7'),          // command does not begin with 0 or 1
        corrupted("0040500", 3, '9'),       // unknown parameter type digit
        std::string("{YLQ}00003|\x00", 12), // empty version chunk
    };
    TestServer srv;
    for (const auto &stream : streams) {
        WireClient link = WireClient::connect(srv.host(), srv.port());
        const WireReply reply = link.exchange(stream);
        EXPECT_NE(reply.segment1.find("Malformed"), std::string::npos) << stream;
        EXPECT_TRUE(link.waitForClose(2s)) << stream;
    }
    EXPECT_EQ(srv.audit(1).at(0).event, "malformed request");
}

TEST(LinkTest, AnOversizedRequestIsRefusedAndTheLinkCloses)
{
    TestServer srv(configured([](ServerConfig &config) { config.maxRequestBytes = 2048; }));
    WireClient link = WireClient::connect(srv.host(), srv.port());
    wire::Param list;
    list.kind = wire::ParamKind::List;
    // Forty values of 100 bytes make at least 4000 bytes, well over the cap of 2048.
    for (int i = 0; i < 40; ++i) {
        list.list.push_back({std::to_string(i), std::string(100, 'x')});
    }
    std::vector<wire::Param> params{list};
    const WireReply reply = link.exchange(wire::BuildRequest("YLQ IM HERE", "1", params));
    EXPECT_FALSE(reply.segment1.empty());
    EXPECT_TRUE(link.waitForClose(2s));
}

// The opening bytes of the request are written as two literals because a hex escape takes in all
// hex digits that follow it; in one piece, the digits after \x01 would become part of the escape.
TEST(LinkTest, AnEndlessRequestIsCutAtTheCap)
{
    TestServer srv(configured([](ServerConfig &config) { config.maxRequestBytes = 4096; }));
    WireClient link = WireClient::connect(srv.host(), srv.port());
    // A header that promises more than the cap, then bytes that never end it.
    link.send("{YLQ}00005|\x01"
              "199999");
    const std::string filler(1024, '0');
    bool closed = false;
    // At most 64 x 1024 bytes go out, 16 times the cap. Some sends can still succeed after the
    // server has closed, since they only fill the system's buffers, so the failure may show late
    // or not until waitForClose().
    for (int i = 0; i < 64 && !closed; ++i) {
        try {
            link.send(filler);
        } catch (const WireError &) {
            closed = true;
        }
    }
    EXPECT_TRUE(closed || link.waitForClose(2s));
}

TEST(LinkTest, TheCallbackGoesToTheCallersAddressOnly)
{
    TestServer srv;
    WireClient link;
    // The request names another machine; the server must call this one back.
    ASSERT_EQ(link.open(srv.host(), srv.port(), 5000ms, "192.0.2.55"), "accept");
    // The reply travels over the callback connection, so getting one shows that the server called
    // this process and not the address named in the request.
    EXPECT_TRUE(answers(link));
}

TEST(LinkTest, ACallOnTheListeningConnectionIsRefused)
{
    TestServer srv;
    std::vector<wire::Param> none;
    const std::string got =
        answerOnTheListeningConnection(srv.port(), wire::BuildRequest("YLQ IM HERE", "1", none));
    EXPECT_NE(got.find("connect request"), std::string::npos);
}

TEST(LinkTest, BeyondTheJobCapTheConnectRequestIsAnsweredConnectionLost)
{
    TestServer srv(configured([](ServerConfig &config) {
        config.maxJobs = 2;
        config.reservedLinks = 0;
    }));
    WireClient first = WireClient::connect(srv.host(), srv.port());
    WireClient second = WireClient::connect(srv.host(), srv.port());
    WireClient third;
    EXPECT_EQ(third.open(srv.host(), srv.port()), "(connection lost)");
    first.bye();
    ASSERT_TRUE(first.waitForClose(2s));
    // The freed job slot serves the next caller.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    std::string answer;
    // The client may see the close a little before the server has given the job back, so a refusal
    // is tried again until 3 s are over.
    while ((answer = third.open(srv.host(), srv.port())) != "accept" &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(answer, "accept");
}

TEST(LinkTest, StoppingTheServerEndsOpenLinks)
{
    TestServer srv;
    WireClient link = WireClient::connect(srv.host(), srv.port());
    EXPECT_TRUE(answers(link));
    srv.server().stop();
    EXPECT_TRUE(link.waitForClose(2s));
    EXPECT_EQ(srv.server().activeJobs(), 0);
}

TEST(LinkTest, TwoHundredSignedOnLinksAtOnce)
{
    constexpr int kLinks = 200;
    constexpr int kCalls = 20;
    // All from one address and one user, all signing on at once: beyond the
    // default caps of links not signed on and of links per user.
    TestServer srv(configured([](ServerConfig &config) {
        config.maxUnsignedPerPeer = kLinks;
        config.maxLinksPerUser = kLinks;
    }));
    const std::int64_t duz = srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    std::atomic<int> good{0};
    // There is one slot per link, made before the threads start, so each thread writes its own
    // element and no lock is needed.
    std::vector<std::string> failures(kLinks);
    std::vector<std::thread> threads;
    for (int i = 0; i < kLinks; ++i) {
        // `i` is copied because the loop goes on changing it; the rest is shared by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            try {
                WireClient link = WireClient::connect(srv.host(), srv.port(), 20000ms);
                link.signOnWithContext("ACCESS1", "VERIFY1!", "ZEHLPILU3");
                for (int call = 0; call < kCalls; ++call) {
                    if (link.call("YLQ IM HERE").data != "1" ||
                        link.call("QDZ GET USER INFO").line(0) != std::to_string(duz)) {
                        failures[i] = "wrong reply";
                        return;
                    }
                }
                link.bye();
                ++good;
            } catch (const std::exception &error) {
                // An exception that left the thread function would end the whole test program, so
                // it is kept as a text for the check after the join.
                failures[i] = error.what();
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kLinks; ++i) {
        EXPECT_EQ(failures[i], "") << "link " << i;
    }
    EXPECT_EQ(good.load(), kLinks);
}

} // namespace
} // namespace server::testing
