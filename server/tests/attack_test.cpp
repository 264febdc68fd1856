// The server under attack from other loopback addresses: concurrent guessing,
// connections that never finish, sign-on floods, pipelined bulk replies and
// audit floods. Each attack checks that a client from another address still
// signs on within a second; the figures are printed for the record.
#include "platform/platform.h"
#include "server/core/database.h"
#include "server/testing/test_server.h"
#include "server/testing/wait_until.h"
#include "server/testing/wire_client.h"
#include "wire/framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <fstream>
#include <latch>
#include <thread>

#ifdef __SANITIZE_ADDRESS__
// The sanitizer brings its own allocator, so its own counter is used in place of mallinfo2().
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace server::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The timed client's address. Limits per peer that a flood uses up do not touch it, as long as no
// flooding link calls from here too.
const std::string kUserAddress = "127.0.0.200";

// Index 0 gives 127.0.0.2. Index 198 would give kUserAddress; only the test with 200 links goes
// that far, and it makes no timed sign-on.
std::string attacker(int i)
{
    return "127.0.0." + std::to_string(2 + i);
}

double millisSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Connects from kUserAddress and signs on; the time it took, in milliseconds.
double timedSignOn(TestServer &srv, const std::string &access, const std::string &verify)
{
    // The clock covers the connect request and the callback as well as the code check.
    const auto start = SteadyClock::now();
    WireClient link = WireClient::connect(srv.host(), srv.port(), 10000ms, kUserAddress);
    const WireReply reply = link.signOn(access, verify);
    // A refusal throws, so a quick refusal cannot pass for a quick sign-on.
    if (reply.line(0) == "0" || reply.line(0).empty()) {
        throw WireError("sign-on refused: " + reply.line(3));
    }
    return millisSince(start);
}

// Heap in use, in kilobytes: what the server holds, whatever the allocator keeps
// of what was freed (the address sanitizer keeps a lot).
long heapKilobytes()
{
#ifdef __SANITIZE_ADDRESS__
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 info = ::mallinfo2();
    // Adds the large blocks that malloc maps separately (hblkhd), which uordblks leaves out.
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
}

// Reads a line such as "VmRSS:   5120 kB": after the 6 characters of the label, stol skips the
// blanks, takes 5120 and stops at the unit. Without such a line the result is 0.
long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// A TCP connection from `source` that sends nothing.
platform::Socket silentSocket(const std::string &source, int port)
{
    std::vector<platform::SocketAddress> from;
    std::vector<platform::SocketAddress> to;
    platform::Socket socket;
    if (platform::resolve(source, 0, from) == 0 && platform::resolve("127.0.0.1", port, to) == 0) {
        platform::connectStreamFrom(from.front(), to.front(), platform::Clock::now() + 10s, socket);
    }
    return socket;
}

// Prints the figure and also attaches it to the running test's result, so it shows up in the test
// report.
void record(const char *what, double value, const char *unit)
{
    std::printf("[ measure  ] %s: %.1f %s\n", what, value, unit);
    ::testing::Test::RecordProperty(what, std::to_string(value));
}

// The attack's one check in common: a client from another address signs on within a second.
void expectSignOnWithinASecond(TestServer &srv, const std::string &beside)
{
    // Stays -1 when the sign-on throws, so the checks below tell a refusal from a slow answer. The
    // test must have added the user ACCESS1 before.
    double took = -1;
    EXPECT_NO_THROW(took = timedSignOn(srv, "ACCESS1", "VERIFY1!"));
    record(("sign-on beside " + beside).c_str(), took, "ms");
    // The server runs in this process: its memory, with the attacker's few sockets.
    record(("resident memory beside " + beside).c_str(), residentKilobytes() / 1024.0, "MB");
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 1000);
}

TestServer::Setup configured(std::function<void(ServerConfig &)> configure,
                             std::vector<Routine> routines = {})
{
    TestServer::Setup setup;
    setup.configure = std::move(configure);
    setup.routines = std::move(routines);
    return setup;
}

// The condition becomes part of the statement as it stands, so pass only text written in the test.
// count(*) gives exactly one row, hence the single step().
int auditRows(TestServer &srv, const std::string &condition)
{
    Statement count(srv.db(), "SELECT count(*) FROM audit WHERE " + condition);
    count.step();
    return static_cast<int>(count.columnInt(0));
}

TEST(AttackTest, ConcurrentGuessesCheckAtMostTheLimitAndTheRightCodeIsThenRefused)
{
    for (const int guesses : {40, 250}) {
        // The caps on jobs and links lie 8 above the number of guesses, so they turn no guessing
        // link away and the limit on guesses is what is tested. The 64 for sign-on checks falls
        // between the two sizes, 40 and 250.
        TestServer srv(configured([guesses](ServerConfig &config) {
            config.maxJobs = guesses + 8;
            config.maxUnsignedPerPeer = guesses + 8;
            config.maxLinksPerPeer = guesses + 8;
            config.signonChecksPerPeer = 64;
        }));
        srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
        std::vector<WireClient> links;
        for (int i = 0; i < guesses; ++i) {
            links.push_back(WireClient::connect(srv.host(), srv.port(), 20000ms, attacker(0)));
        }
        // The links are already open when the threads start, so the barrier lets the sign-ons
        // alone race each other.
        std::barrier start(guesses);
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < guesses; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread uses its own link, and the vector no longer changes, so no lock is
                // needed.
                if (links[i].signOn("ACCESS1", "WRONG" + std::to_string(i) + "!!").line(0) == "0") {
                    ++answered;
                }
            });
        }
        for (auto &thread : threads) {
            thread.join();
        }
        // Each guess must get its "0": none is let in and none is left without an answer.
        EXPECT_EQ(answered.load(), guesses);
        // Each code that was checked left a failure or a lockout; the others were refused unchecked.
        const int checked = auditRows(srv, "event IN ('sign-on failed', 'lockout')");
        record(("codes checked of " + std::to_string(guesses)).c_str(), checked, "");
        // If guesses were counted only after their check, all 40 could be checked before the first
        // failure was stored. The limit of 5 must hold for guesses under way at the same time.
        EXPECT_LE(checked, 5) << guesses << " guesses";
        const WireReply right = links[0].signOn("ACCESS1", "VERIFY1!");
        // The lockout holds for the right code too; otherwise the answer would tell a guesser
        // which code was right.
        EXPECT_EQ(right.line(0), "0");
        EXPECT_EQ(right.line(1), "1"); // stop
    }
}

// True when the server has closed the socket.
bool closedByServer(const platform::Socket &socket)
{
    char byte = 0;
    int error = 0;
    return socket && platform::receiveSome(socket.get(), &byte, 1, platform::Clock::now(), error) == 0;
}

TEST(AttackTest, SilentConnectionsDoNotBlockSignOn)
{
    // More than the server holds in the handshake at once, from nine addresses.
    constexpr int kAddresses = 9;
    constexpr int kEach = 250;
    TestServer srv;
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    std::vector<platform::Socket> sockets;
    for (int i = 0; i < kAddresses * kEach; ++i) {
        if (platform::Socket socket = silentSocket(attacker(i % kAddresses), srv.port())) {
            sockets.push_back(std::move(socket));
        }
    }
    record("silent connections opened", static_cast<double>(sockets.size()), "");
    std::this_thread::sleep_for(300ms);
    expectSignOnWithinASecond(srv, "the silent connections");
}

TEST(AttackTest, ConnectionsOfOneAddressBeyondItsCapAreClosed)
{
    TestServer srv(configured([](ServerConfig &config) { config.maxLinksPerPeer = 20; }));
    std::vector<platform::Socket> sockets;
    for (int i = 0; i < 30; ++i) {
        sockets.push_back(silentSocket(attacker(0), srv.port()));
    }
    const auto closed = [&] { return std::count_if(sockets.begin(), sockets.end(), closedByServer); };
    // Well within the handshake time limit, after which the server closes them all.
    waitUntil([&] { return closed() >= 10; }, 5s);
    WireClient other; // another address is not held up
    EXPECT_EQ(other.open(srv.host(), srv.port(), 5000ms, {}, attacker(1)), "accept");
    // The server took that connection after the first thirty: one more of
    // theirs it were to close would be closed by now.
    EXPECT_EQ(closed(), 10);
}

TEST(AttackTest, LinksThatNeverSignOnDoNotBlockSignOn)
{
    TestServer srv;
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    std::vector<WireClient> idle;
    int refused = 0;
    // 100 links for each of three addresses, well beyond the default of 32 that have not signed
    // on.
    for (int i = 0; i < 300; ++i) {
        WireClient link;
        if (link.open(srv.host(), srv.port(), 5000ms, {}, attacker(i % 3)) == "accept") {
            // Kept alive on purpose: a destroyed client closes its link and would free its place
            // under the cap.
            idle.push_back(std::move(link));
        } else {
            ++refused;
        }
    }
    record("unsigned attacker links accepted of 300", static_cast<double>(idle.size()), "");
    expectSignOnWithinASecond(srv, "300 attempted unsigned links");
    EXPECT_GT(refused, 0); // the cap per address turned the rest away
}

TEST(AttackTest, ManySignOnsFromOneAddressDoNotDelayAnother)
{
    // Links of one address, more than the default cap, all signing on with the right codes.
    constexpr int kLinks = 64;
    TestServer srv(configured([](ServerConfig &config) {
        config.hashCost = HashCost::Interactive;
        config.maxJobs = kLinks + 8;
        config.maxUnsignedPerPeer = kLinks + 8;
    }));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    srv.addUser("ROE,RICK", "access2", "verify2!", {"ZEHLPILU3"});
    std::atomic<bool> attacking{true};
    std::atomic<int> attempts{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kLinks; ++i) {
        threads.emplace_back([&] {
            try {
                WireClient link = WireClient::connect(srv.host(), srv.port(), 20000ms, attacker(0));
                while (attacking) {
                    link.signOn("ACCESS2", "VERIFY2!");
                    ++attempts;
                }
            } catch (const WireError &) {
            }
        });
    }
    waitUntil([&] { return attempts >= kLinks; }, 20s); // the attack is under way
    expectSignOnWithinASecond(srv, "64 links of one address signing on at once");
    attacking = false;
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_GT(attempts.load(), 0);
}

// Not an attack, a busy morning: 200 users signing on at the same moment.
// Every sign-on writes (lockout counts, audit, last sign-on), and none may
// be refused because another was writing.
TEST(AttackTest, TwoHundredLinksSigningOnAtOnceAllSucceed)
{
    constexpr int kLinks = 200;
    TestServer srv(configured([](ServerConfig &config) {
        // Room for all 200 links at once with 8 to spare, so that a refusal cannot come from the
        // job cap.
        config.maxJobs = kLinks + 8;
        config.signonChecksPerPeer = kLinks;
    }));
    std::vector<std::int64_t> users;
    std::vector<WireClient> links;
    for (int i = 0; i < kLinks; ++i) {
        // Counting from 1000 keeps the codes equally long and within the rules: ACCESS1000 with
        // VERIFY1000! up to ACCESS1199 with VERIFY1199!.
        users.push_back(srv.addUser("USER,NUMBER" + std::to_string(i), "ACCESS" + std::to_string(1000 + i),
                                    "VERIFY" + std::to_string(1000 + i) + "!", {"ZEHLPILU3"}));
        // Each link has an address of its own, and a minute to answer, so a slow sign-on shows in
        // the figures instead of failing as a timeout.
        links.push_back(WireClient::connect(srv.host(), srv.port(), 60000ms, attacker(i)));
    }
    std::latch start(kLinks);
    std::vector<double> millis(kLinks);
    std::vector<std::string> answers(kLinks);
    std::vector<std::thread> threads;
    for (int i = 0; i < kLinks; ++i) {
        // Each thread writes only its own elements of vectors sized beforehand, and they are read
        // after the joins, so no lock is needed.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const auto begin = SteadyClock::now();
            try {
                answers[i] = links[i]
                                 .signOn("ACCESS" + std::to_string(1000 + i),
                                         "VERIFY" + std::to_string(1000 + i) + "!")
                                 .line(0);
            } catch (const WireError &error) {
                // Puts the error text where the user number belongs, so the comparison below fails
                // and prints the reason.
                answers[i] = error.what();
            }
            millis[i] = millisSince(begin);
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kLinks; ++i) {
        EXPECT_EQ(answers[i], std::to_string(users[i])) << "link " << i;
    }
    std::sort(millis.begin(), millis.end());
    // With 200 sorted times the indexes are 100 and 198, the 101st and the 199th fastest.
    record("sign-on p50 of 200 at once", millis[kLinks / 2], "ms");
    record("sign-on p99 of 200 at once", millis[kLinks * 99 / 100], "ms");
}

TEST(AttackTest, PipelinedBulkRepliesThatAreNeverReadStayBounded)
{
    constexpr int kLinks = 8;
    constexpr int kRequests = 600;
    auto calls = std::make_shared<std::atomic<int>>(0);
    Routine bulk;
    bulk.name = "ZZ BULK";
    bulk.access = Access::SignedOn;
    bulk.handler = [calls](JobContext &, const std::vector<wire::Param> &) {
        ++*calls;
        return RoutineResult{std::vector<std::string>(64, std::string(1000, 'x')), std::nullopt};
    };
    TestServer srv(configured({}, {bulk}));
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    srv.addUser("ROE,RICK", "access2", "verify2!", {"ZEHLPILU3"});
    const long before = residentKilobytes();
    const long heapBefore = heapKilobytes();
    std::vector<WireClient> links;
    std::vector<wire::Param> none;
    std::string pipelined;
    for (int i = 0; i < kRequests; ++i) {
        pipelined += wire::BuildRequest("ZZ BULK", "1", none);
    }
    for (int i = 0; i < kLinks; ++i) {
        links.push_back(WireClient::connect(srv.host(), srv.port(), 5000ms, attacker(i)));
        ASSERT_NE(links.back().signOn("ACCESS2", "VERIFY2!").line(0), "0");
        links.back().send(pipelined);
    }
    long peak = 0;
    long heapPeak = 0;
    for (int i = 0; i < 30; ++i) {
        peak = std::max(peak, residentKilobytes());
        heapPeak = std::max(heapPeak, heapKilobytes());
        std::this_thread::sleep_for(100ms);
    }
    expectSignOnWithinASecond(srv, "8 pipelining links");
    record("resident growth under 8 pipelining links", (peak - before) / 1024.0, "MB");
    record("heap growth under 8 pipelining links", (heapPeak - heapBefore) / 1024.0, "MB");
    EXPECT_LT(heapPeak - heapBefore, 200 * 1024);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(peak - before, 200 * 1024);
#endif

    links.clear();
    const auto left = SteadyClock::now();
    while (srv.server().activeJobs() > 0 && SteadyClock::now() - left < 10s) {
        std::this_thread::sleep_for(20ms);
    }
    record("time to idle after the attacker left", millisSince(left), "ms");
    EXPECT_EQ(srv.server().activeJobs(), 0);
    const int settled = calls->load();
    // Nothing the test can await shows a reply that is not built: give a
    // stray worker well more time than one reply takes.
    constexpr auto kStrayWorkerTime = 500ms;
    std::this_thread::sleep_for(kStrayWorkerTime);
    EXPECT_EQ(calls->load(), settled);
    record("bulk replies built", settled, "");
    EXPECT_LT(settled, kLinks * kRequests);
}

TEST(AttackTest, AFloodOfRefusedCallsBeforeSignOnIsCountedNotWrittenRowByRow)
{
    constexpr int kLinks = 20;
    TestServer srv;
    srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    std::atomic<bool> attacking{true};
    std::atomic<int> sent{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kLinks; ++i) {
        threads.emplace_back([&, i] {
            try {
                WireClient link = WireClient::connect(srv.host(), srv.port(), 20000ms, attacker(i));
                while (attacking) {
                    link.call("XX\x1b[2J\r\n2026-01-01T00:00:00Z\t127.0.0.1\tuser=1\tsign-on");
                    ++sent;
                }
                link.bye();
            } catch (const WireError &) {
            }
        });
    }
    // How long the flood runs, once under way: not a wait for anything.
    constexpr auto kFlood = 1500ms;
    waitUntil([&] { return sent >= 20 * kLinks; }, 20s);
    std::this_thread::sleep_for(kFlood);
    expectSignOnWithinASecond(srv, "20 links of refused calls");
    std::this_thread::sleep_for(kFlood / 3);
    attacking = false;
    for (auto &thread : threads) {
        thread.join();
    }
    const auto until = SteadyClock::now() + 5s;
    while (srv.server().activeJobs() > 0 && SteadyClock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    record("refused calls sent", sent.load(), "");
    const int rows = auditRows(srv, "event = 'refused'");
    record("audit rows written for them", rows, "");
    // One row per address and minute, holding the count.
    EXPECT_LE(rows, kLinks * 2);
    Statement total(srv.db(), "SELECT coalesce(sum(count), 0) FROM audit WHERE event = 'refused'");
    total.step();
    EXPECT_EQ(total.columnInt(0), sent.load());
    for (const auto &entry : srv.audit(1000)) {
        for (const std::string *text : {&entry.event, &entry.detail}) {
            for (unsigned char c : *text) {
                EXPECT_TRUE(c >= 0x20 && c != 0x7f) << *text;
            }
        }
    }
}

TEST(AttackTest, StandardErrorIsWrittenAtABoundedRateAndEscaped)
{
    ::testing::internal::CaptureStderr();
    // Started before the first line, so the allowance below covers all the time in which the rate
    // could refill.
    const auto start = SteadyClock::now();
    for (int i = 0; i < 5000; ++i) {
        logLine("refused 127.0.0.2: flood " + std::to_string(i));
    }
    // The pause lets the rate refill; straight after the flood the next line could be left out
    // like those before it.
    std::this_thread::sleep_for(300ms);
    logLine("after\x1b[2J\r\nthe flood");
    const double seconds = millisSince(start) / 1000;
    const std::string text = ::testing::internal::GetCapturedStderr();
    const auto lines = std::count(text.begin(), text.end(), '\n');
    record("standard error lines for 5001 written", static_cast<double>(lines), "");
    // The burst, what the rate refills while the test runs, and the note of what was left out.
    EXPECT_LE(lines, kLogBurst + seconds * kLogPerSecond + 2);
    EXPECT_NE(text.find("lines left out"), std::string::npos);
    // The line break inside the message is escaped too, so a message cannot pass for several lines
    // in the count above.
    EXPECT_NE(text.find("after\\x1b[2J\\x0d\\x0athe flood"), std::string::npos)
        << text.substr(text.size() - 200);
}

} // namespace
} // namespace server::testing
