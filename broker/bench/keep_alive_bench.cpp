// Median round trip of "YLQ IM HERE" through TRPCBroker against a minimal
// loopback peer, next to a raw TCP ping-pong of the same request and reply
// bytes served by the same peer loop. Prints both and their ratio.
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
// Run before the clock starts, so that one-time costs of the first calls do not enter the samples.
constexpr int kWarmUp = 300;
constexpr int kRounds = 5000;

// Turns off the delay that batches small segments; without it, waiting for acknowledgements could
// outweigh the round trip being measured.
void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// send may take only part of the bytes, so the view shrinks until it is empty. A failure ends the
// sending silently; MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that
// ends the program.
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

// Binds with port 0, so the kernel picks a free port, then reads that port back with getsockname.
// The caller owns the returned descriptor.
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

// Returns a connected descriptor that the caller must close, or -1 when the connection is refused,
// with the socket already closed.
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
    static const std::map<std::string, std::string> replies = {
        {"QDZ SIGNON SETUP", wire::BuildReply("S\r\nV\r\nU\r\n9200\r\n\r\n0")},
        {"QDZ AV CODE", wire::BuildReply("42\r\n0\r\n0")},
        {"QDZ DIVISION GET", wire::BuildReply("0")},
    };
    // The answer for each procedure missing from the map, which includes the measured "YLQ IM
    // HERE".
    static const std::string one = wire::BuildReply("1");
    wire::RequestParser parser;
    char buffer[32768];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        // One recv may hold several requests or only part of one; the parser keeps the remainder
        // until the next feed.
        while (auto request = parser.next()) {
            // The goodbye is answered before the close because the client waits for that reply, as
            // rawPingPong does with its last recv.
            if (request->kind == wire::Request::Kind::Disconnect) {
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
    // The connect request may arrive in pieces, so reading goes on until the parser yields a whole
    // one.
    while (!connect) {
        const ssize_t got = ::recv(first, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(first);
            return;
        }
        parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        connect = parser.next();
    }
    sendAll(first, wire::BuildReply("accept"));
    // The peer now acts as client: it calls back to the address and port named in the request, and
    // this second connection carries the calls.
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

// Takes the samples by value, as sorting reorders them. For 5000 samples it returns index 2500,
// the upper of the two middle values; the vector must not be empty.
double medianMicros(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Each round is timed on its own, so a few slow ones shift the median little. The reserve keeps
// reallocation out of the loop.
template <typename RoundTrip> double measure(RoundTrip roundTrip)
{
    for (int i = 0; i < kWarmUp; ++i) {
        roundTrip();
    }
    std::vector<double> samples;
    samples.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        roundTrip();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return medianMicros(std::move(samples));
}

double rawPingPong()
{
    int port = 0;
    const int listener = listenOnLoopback(port);
    std::thread peer(serveRawPeer, listener);
    const int fd = connectTo("127.0.0.1", port);
    std::vector<wire::Param> none;
    const std::string request = wire::BuildRequest("YLQ IM HERE", "1.106", none);
    char buffer[32767];
    const double median = measure([&] {
        sendAll(fd, request);
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // The end mark as the last byte received closes the reply; an error or a closed
            // connection ends the wait too.
            if (got <= 0 || buffer[got - 1] == wire::kEot) {
                break;
            }
        }
    });
    // The peer thread leaves its loop only on a goodbye or a dead connection, so this must come
    // before the join.
    sendAll(fd, wire::DisconnectRequest());
    ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    peer.join();
    ::close(listener);
    return median;
}

double brokerRoundTrip()
{
    int port = 0;
    const int listener = listenOnLoopback(port);
    std::thread peer(serveBrokerPeer, listener);
    double median = 0;
    {
        // The broker lives in its own scope so that it is destroyed before peer.join(), which
        // waits for the link to end.
        TRPCBroker broker;
        broker.setServer(QStringLiteral("127.0.0.1"));
        broker.setListenerPort(port);
        broker.setKernelLogIn(false);
        broker.setConnected(true);
        broker.setRemoteProcedure(QStringLiteral("YLQ IM HERE"));
        broker.setRpcVersion(QStringLiteral("1.106"));
        median = measure([&] { broker.CallToText(); });
    }
    peer.join();
    ::close(listener);
    return median;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settings;
    // Set before the first broker exists, so the run works with an empty temporary settings
    // directory.
    qputenv(kSettingsDirVariable, settings.path().toLocal8Bit());
    try {
        const double raw = rawPingPong();
        const double broker = brokerRoundTrip();
        std::printf("raw TCP ping-pong median:      %8.1f us\n", raw);
        std::printf("TRPCBroker YLQ IM HERE median: %8.1f us\n", broker);
        std::printf("ratio broker / raw:            %8.2f\n", broker / raw);
    } catch (const EBrokerError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
