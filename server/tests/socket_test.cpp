// The event loop's view of sockets: readiness, hang-ups, wake-ups and
// exchanges that never wait.
#include "server/core/poller.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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
    pair.client = connectTo("127.0.0.1", localPort(listener), std::chrono::steady_clock::now() + 5s);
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
