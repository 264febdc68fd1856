// A loopback TCP relay that holds every byte for a set time each way, so that
// the programs and the benchmarks meet a hospital network's round trip:
//
//   server::testing::DelayRelay relay("127.0.0.1", srv.port(), std::chrono::milliseconds(25));
//   // point the client at 127.0.0.1 / relay.port(): every call now costs 50 ms more
//
// It reads the broker's connect request on each new link and announces a
// listener of its own instead of the client's, so that the server's callback
// link, which carries every call, runs through it too. It counts round trips:
// each time a client sends after the server last spoke on that connection,
// and notes the name of each request.
// The TCP handshakes themselves are not held (the kernel completes them), so
// a link's set-up costs one round trip less than on a real network.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace server::testing {

class DelayRelay
{
public:
    DelayRelay(const std::string &serverHost, int serverPort, std::chrono::milliseconds oneWay);
    ~DelayRelay();
    DelayRelay(const DelayRelay &) = delete;
    DelayRelay &operator=(const DelayRelay &) = delete;

    // The loopback port clients connect to.
    int port() const;
    // A new delay each way for the bytes that arrive from now on.
    void setOneWay(std::chrono::milliseconds oneWay);
    // Client turns over every connection so far: the round trips the clients waited for.
    int roundTrips() const;
    // Links whose connect request was rewritten (each is one sign-on's link).
    int links() const;
    // What the clients asked, in order: "connect", each call's routine name, "#BYE#".
    std::vector<std::string> requests() const;

    // One request as the client's side of the relay saw it: when the client
    // sent it and when the last byte of its answer was handed to the client.
    struct Exchange
    {
        std::string name;
        std::chrono::steady_clock::time_point sent;
        std::chrono::steady_clock::time_point answered; // == sent until answered
    };
    std::vector<Exchange> exchanges() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace server::testing
