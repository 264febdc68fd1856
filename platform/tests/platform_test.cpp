// The platform layer, on the real network stack of whichever system runs it
// (Linux, or Windows under Wine): the same socket codes everywhere.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Exercises connections, the local service, address parsing and the program's folder against the
// running system. The socket tests start from a loopback listener on a port the system picks, and
// most of them from a connected pair. Deadlines are absolute, so a fresh one is made for each call
// that waits. Where both ends must act at once, one runs on a thread, which is joined before the
// results it wrote are read.
Deadline in(std::chrono::milliseconds span)
{
    return Clock::now() + span;
}

// Port 0 lets the system pick a free port, so tests do not collide; localAddress() then tells
// which one it was.
SocketAddress loopback(int port = 0)
{
    std::vector<SocketAddress> addresses;
    EXPECT_EQ(resolve("127.0.0.1", port, addresses), 0);
    // A failed lookup has already been recorded by the EXPECT; the empty address only keeps
    // front() from being called on an empty vector.
    return addresses.empty() ? SocketAddress() : addresses.front();
}

// A connected pair over loopback: the client's end and the accepted end.
struct Pair
{
    Socket client;
    Socket server;
};

Pair connectedPair()
{
    Pair pair;
    Socket listener;
    EXPECT_EQ(listenOn(loopback(), listener), 0);
    SocketAddress bound;
    EXPECT_EQ(localAddress(listener.get(), bound), 0);
    // Connecting before accepting works on one thread because the system completes the connection
    // in the listener's queue.
    EXPECT_EQ(connectStream(bound, in(5s), pair.client), 0);
    SocketAddress peer;
    EXPECT_EQ(acceptBefore(listener.get(), in(5s), pair.server, peer), 0);
    SocketAddress clientEnd;
    EXPECT_EQ(localAddress(pair.client.get(), clientEnd), 0);
    // The peer address that accept filled in has to be the client's own end, which shows that the
    // address and its length were taken over correctly.
    EXPECT_EQ(peer.port(), clientEnd.port());
    EXPECT_TRUE(peer.sameHost(bound));
    // The listener closes on return, while the accepted connection lives on without it.
    return pair;
}

TEST(PlatformSocketTest, BytesCrossBothWaysAndAnOrderlyEndReadsAsZero)
{
    Pair pair = connectedPair();
    // Stops here if the pair was not made, because the helper only records its failures and
    // returns whatever it has.
    ASSERT_TRUE(pair.client && pair.server);
    // More than one socket buffer, so the send must wait for the reader.
    const std::string big(4 * 1024 * 1024, 'x');
    // The reader needs its own thread: on one thread the large send would fill the buffers and
    // wait until its deadline for a reader that never runs.
    std::thread reader([&pair, &big] {
        std::string got;
        char buffer[65536];
        int error = 0;
        while (got.size() < big.size()) {
            // Each call returns what has arrived, up to the buffer's size, so the pieces are
            // gathered until the total is reached.
            const long long n = receiveSome(pair.server.get(), buffer, sizeof buffer, in(10s), error);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got.size(), big.size());
        EXPECT_EQ(sendAll(pair.server.get(), "done", in(5s)), 0);
        // All of the client's data has been read by now, so this close is an orderly end and not a
        // reset that could discard "done".
        pair.server.reset();
    });
    EXPECT_EQ(sendAll(pair.client.get(), big, in(10s)), 0);
    // After the join the server has sent its answer and closed, so the client finds four bytes and
    // then the end.
    reader.join();
    char buffer[16];
    int error = 0;
    EXPECT_EQ(receiveSome(pair.client.get(), buffer, sizeof buffer, in(5s), error), 4);
    EXPECT_EQ(std::string(buffer, 4), "done");
    EXPECT_EQ(receiveSome(pair.client.get(), buffer, sizeof buffer, in(5s), error), 0);
}

TEST(PlatformSocketTest, FailuresAreTheSocketCodes)
{
    // Nothing listens on a port just given up.
    SocketAddress unused;
    {
        // The inner scope closes the listener, which leaves a port that was valid a moment ago and
        // now has nobody behind it.
        Socket listener;
        ASSERT_EQ(listenOn(loopback(), listener), 0);
        ASSERT_EQ(localAddress(listener.get(), unused), 0);
    }
    Socket refused;
    EXPECT_EQ(connectStream(unused, in(5s), refused), 10061); // WSAECONNREFUSED
    // A failed connect must not leave a half-made socket with the caller.
    EXPECT_FALSE(refused);

    std::vector<SocketAddress> none;
    // The .invalid top-level domain is reserved never to exist, so the lookup fails on any
    // properly set up resolver.
    EXPECT_EQ(resolve("no-such-host.invalid", 9200, none), kHostNotFound);

    Pair pair = connectedPair();
    char buffer[16];
    int error = 0;
    const auto started = Clock::now();
    // Nothing was sent, so the call has to end at its deadline with -1 and kCancelled, which sets
    // it apart from the 0 of an orderly end.
    EXPECT_EQ(receiveSome(pair.client.get(), buffer, sizeof buffer, in(200ms), error), -1);
    EXPECT_EQ(error, kCancelled);
    // The 10 ms of slack allow for coarse timers; the point is that the call really waited.
    EXPECT_GE(Clock::now() - started, 190ms);

    // The peer closes hard: the reader is told at once that the link is gone
    // (a reset; Wine sometimes passes it on as an orderly end).
    ASSERT_EQ(setLingerOff(pair.server.get()), 0);
    // With the zero linger set just before, this close sends a reset instead of an orderly end.
    pair.server.reset();
    // Cleared because it still holds kCancelled from the timeout above.
    error = 0;
    const long long got = receiveSome(pair.client.get(), buffer, sizeof buffer, in(5s), error);
    EXPECT_TRUE(got == 0 || (got == -1 && error == kConnReset)) << got << " " << error;
}

TEST(PlatformSocketTest, AConnectionFromAChosenAddressComesFromIt)
{
    Socket listener;
    ASSERT_EQ(listenOn(loopback(), listener), 0);
    SocketAddress bound;
    ASSERT_EQ(localAddress(listener.get(), bound), 0);
    std::vector<SocketAddress> second;
    ASSERT_EQ(resolve("127.0.0.2", 0, second), 0);
    Socket client;
    ASSERT_EQ(connectStreamFrom(second.front(), bound, in(5s), client), 0);
    Socket accepted;
    SocketAddress peer;
    ASSERT_EQ(acceptBefore(listener.get(), in(5s), accepted, peer), 0);
    // The listener must see the chosen address; without the binding the system would normally call
    // from 127.0.0.1.
    EXPECT_EQ(peer.host(), "127.0.0.2");
    EXPECT_NE(peer.port(), 0);

    // An address this computer does not have cannot be called from.
    std::vector<SocketAddress> foreign;
    ASSERT_EQ(resolve("192.0.2.1", 0, foreign), 0);
    Socket refused;
    EXPECT_EQ(connectStreamFrom(foreign.front(), bound, in(5s), refused), 10049); // WSAEADDRNOTAVAIL
    EXPECT_FALSE(refused);
}

TEST(PlatformSocketTest, AnAcceptWithNoCallerGivesUpAtItsDeadline)
{
    Socket listener;
    ASSERT_EQ(listenOn(loopback(), listener), 0);
    Socket accepted;
    SocketAddress peer;
    // Nobody connects, so the wait for a caller runs out and the accept returns kCancelled without
    // touching the socket it was given.
    EXPECT_EQ(acceptBefore(listener.get(), in(100ms), accepted, peer), kCancelled);
    EXPECT_FALSE(accepted);
}

TEST(PlatformSocketTest, AnAbortedLinkEndsForThePeerAtOnceAndKeepsItsHandle)
{
    Pair pair = connectedPair();
    // The peer reads nothing, so an orderly end would queue behind this.
    const std::string pending(64 * 1024, 'y');
    // The send succeeds though nobody reads, because the socket buffers take the bytes; they are
    // what the abort has to cut through.
    EXPECT_EQ(sendAll(pair.client.get(), pending, in(5s)), 0);
    abortKeepingHandle(pair.client.get());
    // The number is still taken: a new socket gets another one.
    Pair other = connectedPair();
    // POSIX hands out the lowest free descriptor, so a number released by the abort would very
    // likely turn up again in the new pair.
    EXPECT_NE(other.client.get(), pair.client.get());
    EXPECT_NE(other.server.get(), pair.client.get());

    char buffer[65536];
    int error = 0;
    long long got = 0;
    // Bytes that arrived before the reset may still be readable, so the loop drains them until the
    // end or an error shows.
    do {
        got = receiveSome(pair.server.get(), buffer, sizeof buffer, in(5s), error);
    } while (got > 0);
    EXPECT_TRUE(got == 0 || error == kConnReset) << error;
    // kCancelled would mean that the reader sat out its five seconds instead of being told of the
    // end.
    EXPECT_NE(error, kCancelled);
}

// A reader that waits for the end must not take bytes waiting for it as the
// end, and must see an orderly end and a reset behind unread bytes, nothing
// read. (Windows tells an orderly end only once the bytes before it are read.)
TEST(PlatformSocketTest, TheEndOfAStreamIsSeenWithoutReadingWhatWaits)
{
    // Both kinds of end run through the same steps; only the reset case leaves bytes waiting.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset behind unread bytes" : "orderly end");
        Pair pair = connectedPair();
        if (reset) {
            ASSERT_EQ(sendAll(pair.client.get(), "unread", in(5s)), 0);
            // Bytes are waiting, yet the wait must run out: a poll for readable data would have
            // returned 0 at once.
            EXPECT_EQ(waitForEnd(pair.server.get(), in(200ms)), kCancelled);
            setLingerOff(pair.client.get());
        } else {
            EXPECT_EQ(waitForEnd(pair.server.get(), in(200ms)), kCancelled);
        }
        // Closes the client's end: in order in the first round, as a reset in the second, where
        // lingering was set to zero.
        pair.client.reset();
        EXPECT_EQ(waitForEnd(pair.server.get(), in(5s)), 0);
    }
}

TEST(PlatformLocalServiceTest, TheCallerIsKnownByItsAccount)
{
    const std::string account = accountName();
    // The comparison at the end would prove nothing if both names were empty.
    ASSERT_FALSE(account.empty());
#ifdef _WIN32
    const std::string name = localServiceName("tolvane-platform-test");
#else
    // The temporary folder is used because creating files under /run, where localServiceName()
    // points, usually takes special rights.
    const std::string name = testing::TempDir() + "tolvane-platform-test.socket";
#endif
    LocalListener listener;
    // An empty string is success; otherwise the reason is printed with the failure. Listening
    // before the thread and the client start means connect() cannot come too early.
    ASSERT_EQ(listener.listen(name), "");

    std::string seenAccount;
    std::string request;
    // The thread writes seenAccount and request, and the test reads them only after join(), so
    // they need no lock.
    std::thread service([&] {
        LocalStream caller;
        if (!listener.accept(in(10s), caller, seenAccount)) {
            ADD_FAILURE() << "no caller";
            return;
        }
        char buffer[64];
        // A stream keeps no message boundaries, so the request may come in pieces; the newline
        // marks its end.
        while (request.find('\n') == std::string::npos) {
            const long long got = caller.receiveSome(buffer, sizeof buffer, in(5s));
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        EXPECT_TRUE(caller.sendAll("0^^token\n", in(5s)));
    });
    LocalStream stream;
    EXPECT_TRUE(stream.connect(name, in(5s)));
    EXPECT_TRUE(stream.sendAll("127.0.0.1,9200\n", in(5s)));
    std::string answer;
    char buffer[64];
    long long got = 0;
    // Stops at the newline rather than waiting for the service to close, and also on 0 or -1, so a
    // lost service cannot hang the test.
    while ((got = stream.receiveSome(buffer, sizeof buffer, in(5s))) > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.find('\n') != std::string::npos) {
            break;
        }
    }
    service.join();
    // Both ends run in this process, so the account the system reports for the caller must be this
    // process's own.
    EXPECT_EQ(seenAccount, account);
    EXPECT_EQ(request, "127.0.0.1,9200\n");
    EXPECT_EQ(answer, "0^^token\n");
}

TEST(PlatformLocalServiceTest, NothingListeningIsNoConnectionAndStopEndsAWait)
{
    LocalStream stream;
#ifdef _WIN32
    EXPECT_FALSE(stream.connect(localServiceName("tolvane-nobody-listens"), in(200ms)));
    const std::string name = localServiceName("tolvane-platform-stop");
#else
    // No file exists at this path, so connecting fails at once and does not use up the 200 ms.
    EXPECT_FALSE(stream.connect(testing::TempDir() + "tolvane-nobody-listens.socket", in(200ms)));
    const std::string name = testing::TempDir() + "tolvane-platform-stop.socket";
#endif
    EXPECT_FALSE(stream.isOpen());

    LocalListener listener;
    ASSERT_EQ(listener.listen(name), "");
    std::atomic<bool> returned{false};
    std::thread waiting([&] {
        LocalStream caller;
        std::string account;
        // Without a deadline only stop() can end this wait, so a stop that did not work would hang
        // the test at the join.
        EXPECT_FALSE(listener.accept(std::nullopt, caller, account));
        returned = true;
    });
    // This may run before the thread has reached accept(); the stop is remembered, so either order
    // has to end the wait.
    listener.stop();
    waiting.join();
    EXPECT_TRUE(returned);
}

// Numeric addresses read the same on every system, the short and classic
// IPv4 forms included; anything else is no address.
TEST(PlatformAddressTest, NumericAddressesParseTheSameEverywhere)
{
    struct Case
    {
        const char *text;
        const char *host; // nullptr: refused
        bool ipv6;
    };
    for (const Case &c : {Case{"10.0.0.7", "10.0.0.7", false},
                          Case{"10.7", "10.0.0.7", false},
                          Case{"10.1.7", "10.1.0.7", false},
                          Case{"167772167", "10.0.0.7", false},
                          Case{"010.0.0.7", "8.0.0.7", false},
                          Case{"0x0a.0.0.7", "10.0.0.7", false},
                          Case{"255.255.255.255", "255.255.255.255", false},
                          Case{"fd00::7", "fd00::7", true},
                          Case{"::1", "::1", true},
                          Case{"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", true},
                          Case{"::ffff:10.0.0.7", "::ffff:10.0.0.7", true},
                          Case{"fe80::1%1", "fe80::1", true},
                          Case{"10.0.0.256", nullptr, false},
                          Case{"10.0.0.7.", nullptr, false},
                          Case{"1.2.3.4.5", nullptr, false},
                          Case{"10..7", nullptr, false},
                          Case{"4294967296", nullptr, false},
                          Case{"08.0.0.1", nullptr, false},
                          Case{"1::2::3", nullptr, false},
                          Case{":1::", nullptr, false},
                          Case{"1:2:3:4:5:6:7:8:9", nullptr, false},
                          Case{"12345::", nullptr, false},
                          Case{"::ffff:010.0.0.7", nullptr, false},
                          Case{"g::", nullptr, false},
                          Case{"localhost", nullptr, false},
                          Case{"", nullptr, false}}) {
        const auto address = SocketAddress::parse(c.text, 9200);
        if (c.host == nullptr) {
            EXPECT_FALSE(address) << c.text;
            // A refused text has no host or port to check.
            continue;
        }
        ASSERT_TRUE(address) << c.text;
        // Systems may write the zone after '%' differently, so only the part before it is
        // compared; without a '%' the whole text is.
        EXPECT_EQ(address->host().substr(0, address->host().find('%')), c.host) << c.text;
        EXPECT_EQ(address->isIPv6(), c.ipv6) << c.text;
        EXPECT_EQ(address->port(), 9200) << c.text;
    }
    // What a dual-stack listener sees of an IPv4 peer is that peer, port and all.
    const SocketAddress mapped = *SocketAddress::parse("::ffff:10.0.0.7", 4711);
    EXPECT_EQ(mapped.unmapped().host(), "10.0.0.7");
    EXPECT_FALSE(mapped.unmapped().isIPv6());
    EXPECT_EQ(mapped.unmapped().port(), 4711);
    // sameHost() leaves the port out of the comparison, as connectedPair() also relies on.
    EXPECT_TRUE(mapped.unmapped().sameHost(*SocketAddress::parse("10.0.0.7")));
    // An IPv6 address that wraps no IPv4 one comes back unchanged.
    EXPECT_EQ(SocketAddress::parse("fd00::7")->unmapped().host(), "fd00::7");
}

// A range is read as written, its host bits cleared; a prefix past the
// family's bits, a broken mask or a broken address is refused.
TEST(PlatformAddressTest, RangesParseWithTheirPrefixAndRefuseWhatIsOutOfBounds)
{
    struct Case
    {
        const char *text;
        const char *range; // nullptr: refused
    };
    for (const Case &c : {Case{"10.0.0.7", "10.0.0.7/32"},
                          Case{"10.1.2.3/8", "10.0.0.0/8"},
                          Case{"10.1/16", "10.1.0.0/16"},
                          Case{"10.1.", "10.1.0.0/16"},
                          Case{"10.", "10.0.0.0/8"},
                          Case{"10.0.0.0/255.255.0.0", "10.0.0.0/16"},
                          Case{"0.0.0.0/0", "0.0.0.0/0"},
                          Case{"10.0.0.1/32", "10.0.0.1/32"},
                          Case{"fd00::/8", "fd00::/8"},
                          Case{"fd12:3456::1/128", "fd12:3456::1/128"},
                          Case{"::/0", "::/0"},
                          Case{"fe80::1%2", "fe80::1/128"},
                          Case{"::ffff:10.0.0.0/104", "10.0.0.0/8"},
                          Case{"::ffff:10.0.0.7", "10.0.0.7/32"},
                          Case{"10.0.0.0/33", nullptr},
                          Case{"fd00::/129", nullptr},
                          Case{"10.0.0.0/255.0.255.0", nullptr},
                          Case{"fd00::/255.0.0.0", nullptr},
                          Case{"10.0.0.0/", nullptr},
                          Case{"10.0.0.0/-1", nullptr},
                          Case{"/8", nullptr},
                          Case{"10.0.0.256/8", nullptr},
                          Case{"not-an-address", nullptr},
                          Case{"fd00::/x", nullptr}}) {
        const auto range = Subnet::parse(c.text);
        // A refused text is compared as the word "refused", so one line covers both outcomes and a
        // failure prints what was parsed.
        EXPECT_EQ(range ? range->text() : "refused", c.range ? c.range : "refused") << c.text;
    }
}

TEST(PlatformAddressTest, ARangeHoldsTheAddressesUnderItsPrefix)
{
    struct Case
    {
        const char *range;
        const char *address;
        bool inside;
    };
    for (const Case &c :
         {Case{"10.1.0.0/16", "10.1.255.7", true}, Case{"10.1.0.0/16", "10.2.0.7", false},
          Case{"127.0.0.0/29", "127.0.0.7", true}, Case{"127.0.0.0/29", "127.0.0.8", false},
          Case{"10.0.0.7", "10.0.0.7", true}, Case{"10.0.0.7", "10.0.0.6", false},
          Case{"0.0.0.0/0", "203.0.113.9", true}, Case{"0.0.0.0/0", "fd00::1", false},
          Case{"10.0.0.0/8", "::ffff:10.9.9.9", true}, Case{"10.0.0.0/8", "::ffff:11.0.0.1", false},
          Case{"::ffff:10.0.0.0/104", "10.3.0.1", true}, Case{"fd00::/8", "fdff::1", true},
          Case{"fd00::/8", "fe00::1", false}, Case{"fd00::/9", "fd80::1", false},
          Case{"::/0", "2001:db8::1", true}, Case{"::/0", "10.0.0.1", false},
          Case{"::/0", "::ffff:10.0.0.1", false}, Case{"fd12::1/128", "fd12::1", true},
          Case{"fd12::1/128", "fd12::2", false}}) {
        const auto range = Subnet::parse(c.range);
        const auto address = SocketAddress::parse(c.address);
        // Both values are dereferenced next, so a text that fails to parse has to end the test
        // here.
        ASSERT_TRUE(range && address) << c.range << " " << c.address;
        EXPECT_EQ(range->contains(*address), c.inside) << c.range << " " << c.address;
    }
}

TEST(PlatformProgramTest, TheExecutableFolderHoldsThisProgram)
{
    const std::filesystem::path folder = executableFolder();
    ASSERT_FALSE(folder.empty());
    // The check goes by the test program's file name, with and without the Windows ending, so
    // renaming the test binary means changing it here too.
    EXPECT_TRUE(std::filesystem::exists(folder / "platform_tests") ||
                std::filesystem::exists(folder / "platform_tests.exe"))
        << folder.string();
}

} // namespace
} // namespace platform
