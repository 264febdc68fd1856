// Round trip of "YLQ IM HERE" through TRPCBroker against a minimal loopback
// peer, next to a raw TCP ping-pong of the same request and reply bytes
// served by the same peer loop, the two taken in turn. Prints the minimum and
// median of both and their ratios.
#include "broker/rpc_broker.h"
#include "broker/settings.h"
#include "wire/framing.h"
#include "wire/request_parser.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Rounds run on both links before timing starts; their durations are thrown away.
constexpr int kWarmUp = 300;
// Samples kept for each link. Must stay at least 1, because minimumOf and medianOf read an element
// without checking for an empty vector.
constexpr int kRounds = 5000;

// Turns off Nagle's algorithm, which could hold a small segment back until earlier data is
// acknowledged and so add waiting to the measured time.
void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Loops because send may take only part of the bytes. A failure is not reported here. MSG_NOSIGNAL
// turns a write to a closed peer into an error return instead of a SIGPIPE that would end the
// program.
void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname reads it
// back for the caller, who owns the returned descriptor.
int listenOnLoopback(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int connectTo(const std::string &host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    noDelay(fd);
    return fd;
}

// The server side of both measurements: parse each request, send its reply.
void serveRequests(int fd)
{
    // Framed once, so serving a request costs a lookup and a send. Both peer threads come through
    // here; initialization of a local static is thread-safe, and afterwards the map is only read.
    static const std::map<std::string, std::string> replies = {
        {"QDZ SIGNON SETUP", wire::BuildReply("S\r\nV\r\nU\r\n9200\r\n\r\n0")},
        {"QDZ AV CODE", wire::BuildReply("42\r\n0\r\n0")},
        {"QDZ DIVISION GET", wire::BuildReply("0")},
    };
    // The answer to every procedure missing from the map, YLQ IM HERE among them, so both links
    // carry the same reply bytes.
    static const std::string one = wire::BuildReply("1");
    wire::RequestParser parser;
    char buffer[32768];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        // One read may complete several requests or none; all that are complete are answered
        // before the next blocking recv.
        while (auto request = parser.next()) {
            if (request->kind == wire::Request::Kind::Disconnect) {
                // Answered before closing because CloseLink waits for a reply to its disconnect
                // request and treats a bare close as a lost connection.
                sendAll(fd, wire::BuildReply({}));
                ::close(fd);
                return;
            }
            const auto found = replies.find(request->call.remoteProcedure);
            sendAll(fd, found != replies.end() ? found->second : one);
        }
    }
    ::close(fd);
}

// The callback handshake, then serveRequests on the link.
void serveBrokerPeer(int listener)
{
    const int first = ::accept(listener, nullptr, nullptr);
    wire::RequestParser parser;
    char buffer[4096];
    std::optional<wire::Request> connect;
    while (!connect) {
        const ssize_t got = ::recv(first, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(first);
            return;
        }
        parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        connect = parser.next();
    }
    // OpenLink compares the answer with exactly this word before it drops the first connection and
    // waits for the call back.
    sendAll(first, wire::BuildReply("accept"));
    // OpenLink is already listening on the announced port when it sends the request, so this call
    // cannot come too early.
    const int link = connectTo(connect->connect.address, connect->connect.port);
    ::close(first);
    noDelay(link);
    serveRequests(link);
}

void serveRawPeer(int listener)
{
    const int fd = ::accept(listener, nullptr, nullptr);
    noDelay(fd);
    serveRequests(fd);
}

struct TSamples
{
    // Microseconds, one entry per round in each vector.
    std::vector<double> raw, broker;
};

double minimumOf(const std::vector<double> &samples)
{
    return *std::min_element(samples.begin(), samples.end());
}

// Takes a copy because sorting reorders it. An even count gives the upper of the two middle
// values: with 5000 samples, index 2500.
double medianOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Both links open at once and measured in turn, one round trip each, so that
// whatever else the machine does weighs on both alike.
TSamples interleaved()
{
    int rawPort = 0;
    const int rawListener = listenOnLoopback(rawPort);
    // The socket is already listening, so the connect below can complete from the backlog even
    // before this thread reaches accept.
    std::thread rawPeer(serveRawPeer, rawListener);
    const int fd = connectTo("127.0.0.1", rawPort);
    std::vector<wire::Param> none;
    // Built once, so framing the request is not part of the raw time.
    const std::string request = wire::BuildRequest("YLQ IM HERE", "1.106", none);
    char buffer[32767];
    const auto rawRoundTrip = [&] {
        sendAll(fd, request);
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // A reply may arrive in pieces; with one request outstanding, a closing kEot marks its
            // end. Testing got first keeps the index from going below zero.
            if (got <= 0 || buffer[got - 1] == wire::kEot) {
                break;
            }
        }
    };

    int brokerPort = 0;
    const int brokerListener = listenOnLoopback(brokerPort);
    std::thread brokerPeer(serveBrokerPeer, brokerListener);
    TSamples samples;
    {
        // The broker's scope closes before brokerPeer.join(), since that thread leaves
        // serveRequests only on a disconnect request or when its link ends.
        TRPCBroker broker;
        broker.setServer(QStringLiteral("127.0.0.1"));
        broker.setListenerPort(brokerPort);
        broker.setKernelLogIn(false);
        broker.setConnected(true);
        broker.setRemoteProcedure(QStringLiteral("YLQ IM HERE"));
        broker.setRpcVersion(QStringLiteral("1.106"));
        const auto timed = [](auto &&roundTrip) {
            const auto start = Clock::now();
            roundTrip();
            return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        };
        for (int i = 0; i < kWarmUp; ++i) {
            rawRoundTrip();
            broker.CallToText();
        }
        // Even rounds start with raw and odd ones with the broker, so over 5000 rounds each goes
        // first 2500 times.
        for (int i = 0; i < kRounds; ++i) {
            // Which goes first alternates too.
            if (i % 2 == 0) {
                samples.raw.push_back(timed(rawRoundTrip));
                samples.broker.push_back(timed([&] { broker.CallToText(); }));
            } else {
                samples.broker.push_back(timed([&] { broker.CallToText(); }));
                samples.raw.push_back(timed(rawRoundTrip));
            }
        }
    }
    brokerPeer.join();
    ::close(brokerListener);
    // Makes the raw peer reply, close its end and return, which rawPeer.join() below waits for.
    sendAll(fd, wire::DisconnectRequest());
    ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    rawPeer.join();
    ::close(rawListener);
    return samples;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settings;
    // Must come before interleaved() creates the broker, so that the variable already names the
    // temporary directory.
    qputenv(kSettingsDirVariable, settings.path().toLocal8Bit());
    try {
        const TSamples samples = interleaved();
        const double raw = medianOf(samples.raw);
        const double broker = medianOf(samples.broker);
        std::printf("%d round trips of each, interleaved; min / median\n", kRounds);
        std::printf("raw TCP ping-pong:       %8.1f / %8.1f us\n", minimumOf(samples.raw), raw);
        std::printf("TRPCBroker YLQ IM HERE:  %8.1f / %8.1f us\n", minimumOf(samples.broker), broker);
        // Ratios of the two minima and of the two medians, not a summary of per-round ratios:
        // medians of 20 and 50 us print 2.50.
        std::printf("ratio broker / raw:      %8.2f / %8.2f\n",
                    minimumOf(samples.broker) / minimumOf(samples.raw), broker / raw);
    } catch (const EBrokerError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
