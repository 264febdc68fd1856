// The event loop's view of sockets: readiness, hang-ups, wake-ups and
// exchanges that never wait.
#include "platform/platform.h"
#include "server/core/poller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace server {
namespace {

using namespace std::chrono_literals;

struct Pair
{
    Socket client;
    Socket served;
};

Pair connectedPair()
{
    Socket listener = listenOn("127.0.0.1", 0, 4);
    Pair pair;
    std::vector<platform::SocketAddress> served;
    EXPECT_EQ(platform::resolve("127.0.0.1", localPort(listener), served), 0);
    platform::Socket client;
    EXPECT_EQ(platform::connectStream(served.front(), platform::Clock::now() + 5s, client), 0);
    pair.client = Socket(static_cast<int>(client.release()));
    pair.served = acceptNow(listener).socket;
    EXPECT_TRUE(pair.served.valid());
    setNonBlocking(pair.served);
    return pair;
}

TEST(SocketTest, ReceiveTellsNothingYetFromBytesFromClosed)
{
    Pair pair = connectedPair();
    char buffer[64];
    EXPECT_EQ(receiveArrived(pair.served.fd(), buffer, sizeof buffer).status, Transfer::Status::WouldBlock);

    ASSERT_TRUE(sendNow(pair.client.fd(), "hello"));
    Poller poller;
    poller.add(pair.served.fd(), 7, ready::kReadable);
    const auto events = poller.wait(5s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 7u);
    EXPECT_NE(events[0].events & ready::kReadable, 0u);
    const Transfer got = receiveArrived(pair.served.fd(), buffer, sizeof buffer);
    EXPECT_EQ(got.status, Transfer::Status::Moved);
    EXPECT_EQ(std::string(buffer, got.bytes), "hello");

    pair.client.close();
    EXPECT_EQ(receiveArrived(pair.served.fd(), buffer, sizeof buffer).status, Transfer::Status::Closed);
}

// A link whose job is out with a worker is watched for nothing; its peer
// hanging up must still be seen.
TEST(SocketTest, AHangUpIsReportedOnASocketWatchedForNothing)
{
    Pair pair = connectedPair();
    Poller poller;
    poller.add(pair.served.fd(), 3, ready::kReadable);
    poller.modify(pair.served.fd(), 3, 0);
    EXPECT_TRUE(poller.wait(50ms).empty());
    ASSERT_TRUE(sendNow(pair.client.fd(), "x"));
    EXPECT_TRUE(poller.wait(50ms).empty()); // bytes alone are not asked for

    // Closed with a reply unread, the peer resets the connection.
    ASSERT_TRUE(sendNow(pair.served.fd(), "y"));
    pair.client.close();
    const auto events = poller.wait(5s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 3u);
    EXPECT_NE(events[0].events & ready::kHangUp, 0u);

    poller.remove(pair.served.fd());
    EXPECT_TRUE(poller.wait(50ms).empty());
}

TEST(SocketTest, AWakeUpEndsAWaitFromAnotherThreadUntilCleared)
{
    Poller poller;
    WakeUp wake;
    poller.add(wake.fd(), 1, ready::kReadable);
    std::thread other([&wake] { wake.signal(); });
    const auto events = poller.wait(10s);
    other.join();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 1u);
    wake.clear();
    EXPECT_TRUE(poller.wait(50ms).empty());
}

// The server's threads share a poller: a link is told to one of them, once,
// and not again until it is watched anew, however much arrives meanwhile.
TEST(SocketTest, AWatchOnceIsToldOnceUntilWatchedAnew)
{
    Pair once = connectedPair();
    Poller poller;
    poller.add(once.served.fd(), 4, ready::kReadable | ready::kOnce);
    ASSERT_TRUE(sendNow(once.client.fd(), "a"));
    const std::optional<PollEvent> first = poller.next(5s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 4u);
    // Nothing was read, yet it is not told again, nor for more bytes.
    EXPECT_FALSE(poller.next(50ms));
    ASSERT_TRUE(sendNow(once.client.fd(), "c"));
    EXPECT_FALSE(poller.next(50ms));
    // Watched anew, the bytes already there are told at once.
    poller.modify(once.served.fd(), 4, ready::kReadable | ready::kOnce);
    const std::optional<PollEvent> again = poller.next(5s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, 4u);
}

// A link's thread waits on it alone for a while; every other receive and
// send on it still returns at once.
TEST(SocketTest, AReceiveWaitIsKeptByWaitingReceivesOnly)
{
    Pair pair = connectedPair();
    setReceiveWait(pair.served, 100ms);
    char buffer[64];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiveWaiting(pair.served.fd(), buffer, sizeof buffer).status, Transfer::Status::WouldBlock);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiveArrived(pair.served.fd(), buffer, sizeof buffer).status, Transfer::Status::WouldBlock);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);

    ASSERT_TRUE(sendNow(pair.client.fd(), "abc"));
    const Transfer got = receiveWaiting(pair.served.fd(), buffer, sizeof buffer);
    ASSERT_EQ(got.status, Transfer::Status::Moved);
    EXPECT_EQ(std::string_view(buffer, got.bytes), "abc");

    // A peer that reads nothing fills the socket; the send says so instead of waiting.
    const std::string block(1 << 20, 'x');
    Transfer sent{Transfer::Status::Moved};
    for (int i = 0; i < 64 && sent.status == Transfer::Status::Moved; ++i) {
        sent = sendWhatFits(pair.served.fd(), block);
    }
    EXPECT_EQ(sent.status, Transfer::Status::WouldBlock);

    Pair closing = connectedPair();
    setReceiveWait(closing.served, 10s);
    closing.client.close();
    EXPECT_EQ(receiveWaiting(closing.served.fd(), buffer, sizeof buffer).status, Transfer::Status::Closed);
}

TEST(SocketTest, AnAlarmRingsAtItsTimeNotBeforeAndAtOnceForATimeGone)
{
    Poller poller;
    Alarm alarm;
    poller.add(alarm.fd(), 2, ready::kReadable);
    const auto start = std::chrono::steady_clock::now();
    alarm.set(start + 300ms);
    EXPECT_FALSE(poller.next(50ms));
    const std::optional<PollEvent> rang = poller.next(10s);
    ASSERT_TRUE(rang);
    EXPECT_EQ(rang->id, 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    alarm.clear();
    EXPECT_FALSE(poller.next(50ms));

    alarm.set(std::chrono::steady_clock::now() - 1s);
    EXPECT_TRUE(poller.next(5s));
    alarm.clear();
    alarm.set(Deadline::max());
    EXPECT_FALSE(poller.next(50ms));
}

TEST(SocketTest, SendingToAPeerThatDoesNotReadStopsAtWouldBlockCountingWhatWent)
{
    Pair pair = connectedPair();
    const std::string chunk(1 << 20, 'z');
    std::size_t total = 0;
    Transfer sent{Transfer::Status::Moved};
    for (int round = 0; round < 256 && sent.status == Transfer::Status::Moved; ++round) {
        sent = sendWhatFits(pair.served.fd(), chunk);
        total += sent.bytes;
    }
    ASSERT_EQ(sent.status, Transfer::Status::WouldBlock);
    EXPECT_LT(sent.bytes, chunk.size());
    EXPECT_GT(total, 0u);

    Poller poller;
    poller.add(pair.served.fd(), 9, ready::kWritable);
    EXPECT_TRUE(poller.wait(50ms).empty()); // full until the peer reads

    pair.client.close();
    const auto events = poller.wait(5s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].events & ready::kHangUp, 0u);
    EXPECT_EQ(sendWhatFits(pair.served.fd(), chunk).status, Transfer::Status::Failed);
}

} // namespace
} // namespace server
