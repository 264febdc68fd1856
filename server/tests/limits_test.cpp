// What links cost and what bounds them: many links held without a thread
// each, links per user, the reserve of slots, and the time limits of one
// request and of one reply.
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"
#include "wire/framing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace server::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TestServer::Setup configured(std::function<void(ServerConfig &)> configure)
{
    TestServer::Setup setup;
    setup.configure = std::move(configure);
    return setup;
}

WireClient signedOn(TestServer &srv, const std::string &access, const std::string &verify,
                    const std::string &source = {})
{
    WireClient link = WireClient::connect(srv.host(), srv.port(), 20000ms, source);
    const WireReply reply = link.signOn(access, verify);
    if (reply.line(0) == "0" || reply.line(0).empty()) {
        throw WireError("sign-on refused: " + reply.line(3) + reply.segment1);
    }
    return link;
}

int threadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// A call request without parameters.
std::string requestFor(std::string_view routine)
{
    std::vector<wire::Param> none;
    return wire::BuildRequest(routine, "1", none);
}

double millisSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Waits for an audit entry of the event; false when none came in time.
bool audited(TestServer &srv, const std::string &event, std::chrono::milliseconds within)
{
    const auto end = SteadyClock::now() + within;
    do {
        for (const auto &entry : srv.audit(20)) {
            if (entry.event == event) {
                return true;
            }
        }
        std::this_thread::sleep_for(20ms);
    } while (SteadyClock::now() < end);
    return false;
}

TEST(LimitsTest, TwoThousandLinksKeepingAliveCostNoThreadEachAndANewClientIsAnsweredAtOnce)
{
    constexpr int kLinks = 2000;
    constexpr int kAddresses = 64;
    constexpr int kOpeners = 16;
    // Both ends of every link are in this process.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t needed = 2 * kLinks + 512;
    if (limit.rlim_cur < needed) {
        limit.rlim_cur = std::min(needed, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < needed) {
        GTEST_SKIP() << "the hard limit of open files (" << limit.rlim_max << ") is below " << needed;
    }
    TestServer srv(configured([](ServerConfig &config) {
        config.maxJobs = kLinks + 16;
        config.maxLinksPerUser = kLinks + 16;
        config.lockoutAttempts = 1000; // every link signs on with the same codes, many at once
    }));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    std::vector<WireClient> links(kLinks);
    std::atomic<int> next{0};
    std::vector<std::string> failures(kOpeners);
    std::vector<std::thread> openers;
    for (int t = 0; t < kOpeners; ++t) {
        openers.emplace_back([&, t] {
            try {
                for (int i = next++; i < kLinks; i = next++) {
                    links[i] =
                        signedOn(srv, "ACCESS1", "VERIFY1!", "127.3.0." + std::to_string(1 + i % kAddresses));
                }
            } catch (const std::exception &error) {
                failures[t] = error.what();
            }
        });
    }
    for (auto &opener : openers) {
        opener.join();
    }
    for (const auto &failure : failures) {
        ASSERT_EQ(failure, "");
    }
    const auto keepAlive = [&links] {
        const std::string request = requestFor("YLQ IM HERE");
        for (auto &link : links) {
            link.send(request);
        }
        int answered = 0;
        for (auto &link : links) {
            answered += link.receive().data == "1" ? 1 : 0;
        }
        return answered;
    };
    EXPECT_EQ(keepAlive(), kLinks);
    // Idle links hold no thread: the server's are its pools, the loop and this test's.
    EXPECT_LT(threadsOfThisProcess(), 200);

    const auto start = SteadyClock::now();
    WireClient fresh = signedOn(srv, "ACCESS1", "VERIFY1!");
    EXPECT_EQ(fresh.call("YLQ IM HERE").data, "1");
    const double freshMs = millisSince(start);
    const auto callStart = SteadyClock::now();
    EXPECT_EQ(links[kLinks / 2].call("QDZ GET USER INFO").line(1), "DOE,JANE");
    const double callMs = millisSince(callStart);
    std::cout << "[ measure  ] new client's sign-on and call beside " << kLinks << " links: " << freshMs
              << " ms; a call on a held link: " << callMs << " ms\n";
    EXPECT_LT(freshMs, 1000);
    EXPECT_LT(callMs, 1000);
    EXPECT_EQ(keepAlive(), kLinks); // every link still held
}

TEST(LimitsTest, OneUserHoldsNoMoreLinksThanItsLimitWhileAnotherSignsOn)
{
    TestServer srv(configured([](ServerConfig &config) { config.maxLinksPerUser = 3; }));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    srv.addUser("ROE,RICHARD", "access2", "verify2!", {"ZEHLPILU3"});
    std::vector<WireClient> jane;
    for (int i = 0; i < 3; ++i) {
        jane.push_back(signedOn(srv, "ACCESS1", "VERIFY1!", "127.0.0." + std::to_string(10 + i)));
    }
    // A fourth, from yet another address: refused, and its link closed.
    WireClient fourth = WireClient::connect(srv.host(), srv.port(), 5000ms, "127.0.0.13");
    const WireReply refused = fourth.signOn("ACCESS1", "VERIFY1!");
    EXPECT_NE(refused.segment1.find("holds 3 links"), std::string::npos) << refused.segment1;
    EXPECT_TRUE(fourth.waitForClose(2s));
    // Another user is not held up, from the same address either.
    WireClient richard = signedOn(srv, "ACCESS2", "VERIFY2!", "127.0.0.10");
    EXPECT_EQ(richard.call("QDZ GET USER INFO").line(1), "ROE,RICHARD");
    // A link given back is a link to take again.
    jane.front().bye();
    ASSERT_TRUE(jane.front().waitForClose(2s));
    EXPECT_NO_THROW(signedOn(srv, "ACCESS1", "VERIFY1!", "127.0.0.14"));
    EXPECT_EQ(jane.back().call("YLQ IM HERE").data, "1");
}

TEST(LimitsTest, TheReserveAdmitsAnAddressHoldingFewLinksWhenEveryJobIsTaken)
{
    TestServer srv(configured([](ServerConfig &config) {
        config.maxJobs = 6;
        config.reservedLinks = 2;
    }));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    std::vector<WireClient> crowd;
    for (int i = 0; i < 6; ++i) {
        crowd.push_back(WireClient::connect(srv.host(), srv.port(), 5000ms, "127.0.0.20"));
    }
    WireClient more;
    EXPECT_EQ(more.open(srv.host(), srv.port(), 5000ms, {}, "127.0.0.20"), "(connection lost)");
    // Two workstations still get in, and sign on; a third finds the reserve taken.
    WireClient first = signedOn(srv, "ACCESS1", "VERIFY1!", "127.0.0.21");
    WireClient second = signedOn(srv, "ACCESS1", "VERIFY1!", "127.0.0.22");
    WireClient third;
    EXPECT_EQ(third.open(srv.host(), srv.port(), 5000ms, {}, "127.0.0.23"), "(connection lost)");
    EXPECT_EQ(first.call("YLQ IM HERE").data, "1");
}

// A thread that answered a link waits on it for its next call only while
// another thread is left for the other links, and lets it go when it stays
// quiet: here one lane of two threads, and links that take turns.
TEST(LimitsTest, ALinkLeftQuietIsAnsweredAgainAndNeverHoldsUpTheOthers)
{
    TestServer srv(configured([](ServerConfig &config) {
        config.workers = 2;
        config.threadsPerPoller = 2;
    }));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    std::vector<WireClient> links;
    for (int i = 0; i < 3; ++i) {
        links.push_back(signedOn(srv, "ACCESS1", "VERIFY1!"));
    }
    for (int round = 0; round < 50; ++round) {
        for (WireClient &link : links) {
            ASSERT_EQ(link.call("YLQ IM HERE").data, "1") << "round " << round;
        }
    }
    // The first is quiet while the others call, long past the wait on it.
    const auto quietSince = SteadyClock::now();
    while (SteadyClock::now() - quietSince < 100ms) {
        ASSERT_EQ(links[1].call("YLQ IM HERE").data, "1");
        ASSERT_EQ(links[2].call("YLQ IM HERE").data, "1");
    }
    EXPECT_EQ(links[0].call("QDZ GET USER INFO").line(1), "DOE,JANE");
}

// The keep-alive needs no database connection: it is answered while every
// one is held by a long call.
TEST(LimitsTest, TheKeepAliveIsAnsweredWhileEveryDatabaseConnectionIsHeld)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    Routine hold;
    hold.name = "ZZ HOLD";
    hold.access = Access::SignedOn;
    hold.handler = [&](JobContext &, const std::vector<wire::Param> &) {
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return RoutineResult{{"held"}, std::nullopt};
    };
    TestServer::Setup setup = configured([](ServerConfig &config) { config.dbConnections = 1; });
    setup.routines = {hold};
    TestServer srv(std::move(setup));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    WireClient holder = signedOn(srv, "ACCESS1", "VERIFY1!");
    WireClient other = signedOn(srv, "ACCESS1", "VERIFY1!");
    std::string held;
    std::thread call([&] { held = holder.call("ZZ HOLD").data; });
    bool started = false;
    {
        std::unique_lock lock(mutex);
        started = changed.wait_for(lock, 10s, [&] { return holding; });
    }
    EXPECT_TRUE(started);
    std::string alive;
    if (started) {
        EXPECT_NO_THROW(alive = other.call("YLQ IM HERE").data);
    }
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    call.join();
    EXPECT_EQ(alive, "1");
    EXPECT_EQ(held, "held");
}

TEST(LimitsTest, ASlowRequestIsEndedWithinItsTimeLimitThoughBytesKeepComing)
{
    TestServer srv(configured([](ServerConfig &config) {
        config.requestTimeout = 1s;
        config.idleTimeout = 20s;
    }));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    WireClient link = signedOn(srv, "ACCESS1", "VERIFY1!");
    const std::string request = requestFor("QDZ GET USER INFO");
    const auto start = SteadyClock::now();
    bool ended = false;
    // One byte at a time, never the last one.
    for (std::size_t i = 0; i + 1 < request.size() && !ended && millisSince(start) < 5000; ++i) {
        ended = ::send(link.fd(), &request[i], 1, MSG_NOSIGNAL) != 1 || link.waitForClose(100ms);
    }
    if (!ended) {
        ended = link.waitForClose(5s);
    }
    const double took = millisSince(start);
    EXPECT_TRUE(ended);
    EXPECT_LT(took, 3000);
    EXPECT_TRUE(audited(srv, "request timeout", 2s));
}

TEST(LimitsTest, APeerThatDoesNotReadItsReplyIsEndedWithinTheReplyLimit)
{
    // A reply far larger than the socket buffers of both ends together.
    TestServer srv(configured([](ServerConfig &config) {
        config.replyTimeout = 1s;
        config.idleTimeout = 30s;
        config.introLines.assign(24000, std::string(1000, 'x'));
    }));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    WireClient link = signedOn(srv, "ACCESS1", "VERIFY1!");
    const int small = 4096;
    setsockopt(link.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const auto start = SteadyClock::now();
    link.send(requestFor("QDZ INTRO MSG"));
    EXPECT_TRUE(audited(srv, "reply timeout", 5s));
    EXPECT_LT(millisSince(start), 4000);
    // The job is given up, though the bytes already in the buffers still drain slowly.
    const auto end = SteadyClock::now() + 2s;
    while (srv.server().activeJobs() > 0 && SteadyClock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(srv.server().activeJobs(), 0);
}

} // namespace
} // namespace server::testing
