// The delay relay the client tests and benchmarks run behind: the server's
// callback link runs through it, every call costs the round trip set, each
// call is counted once, and the bytes arrive as sent.
#include "server/testing/delay_relay.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"

#include <gtest/gtest.h>

namespace server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DelayRelayTest, EveryCallCostsTheRoundTripAndIsCountedOnce)
{
    TestServer srv;
    srv.addUser("DOE,JANE", "ACCESS1", "VERIFY1!", {"ZEHLPILU3"});
    for (const auto oneWay : {0ms, 40ms}) {
        SCOPED_TRACE(oneWay.count());
        DelayRelay relay(srv.host(), srv.port(), oneWay);
        auto started = Clock::now();
        WireClient link = WireClient::connect("127.0.0.1", relay.port());
        // The connect request and its answer.
        EXPECT_GE(Clock::now() - started, 2 * oneWay);
        EXPECT_EQ(relay.links(), 1);
        EXPECT_EQ(relay.roundTrips(), 1);

        link.signOnWithContext("ACCESS1", "VERIFY1!", "ZEHLPILU3");
        const int afterSignOn = relay.roundTrips();
        EXPECT_EQ(afterSignOn, 3); // connect, the codes, the context
        started = Clock::now();
        // A parameter longer than one read of the relay, so that it comes in pieces.
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 1; i <= 100; ++i) {
            entries.emplace_back(std::to_string(i), std::string(900, 'x'));
        }
        const WireReply reply = link.call("YLQ IM HERE", {listOf(entries)});
        EXPECT_GE(Clock::now() - started, 2 * oneWay);
        EXPECT_EQ(reply.line(0), "1");
        EXPECT_EQ(relay.roundTrips(), afterSignOn + 1);
        // The relay's own clock of that call: sent, then answered a round trip later.
        const DelayRelay::Exchange timed = relay.exchanges().at(afterSignOn);
        EXPECT_EQ(timed.name, "YLQ IM HERE");
        EXPECT_GE(timed.answered - timed.sent, 2 * oneWay);
        link.bye();
        EXPECT_EQ(relay.requests(), (std::vector<std::string>{"connect", "QDZ AV CODE", "YLQ CREATE CONTEXT",
                                                              "YLQ IM HERE", "#BYE#"}));
        EXPECT_TRUE(link.waitForClose(5000ms))
            << "the server's end of the link did not close through the relay";
    }
}

TEST(DelayRelayTest, AServerThatIsGoneClosesTheClientsConnection)
{
    int port = 0;
    {
        TestServer srv;
        port = srv.port();
    }
    DelayRelay relay("127.0.0.1", port, 10ms);
    WireClient link;
    EXPECT_ANY_THROW(link.open("127.0.0.1", relay.port(), 5000ms));
}

} // namespace
} // namespace server::testing
