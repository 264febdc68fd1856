// A blocking client of the broker protocol built on the wire library, for
// tests and the load program: opens the link the way the broker does
// (connect request, "accept", callback), then sends calls and reads replies.
#pragma once

#include "platform/platform.h"
#include "wire/framing.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server::testing {

struct WireReply
{
    std::string segment1;
    std::string segment2;
    std::string data;               // without the EOT
    std::vector<std::string> lines; // data split at line ends
    bool serverError() const { return !data.empty() && data.front() == '\x18'; }
    // Line i (from 0), empty when missing.
    std::string line(std::size_t i) const { return i < lines.size() ? lines[i] : std::string(); }
};

class WireError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

wire::Param literal(std::string value);
// A list parameter of (subscript, value) entries, in order.
wire::Param listOf(const std::vector<std::pair<std::string, std::string>> &entries);

class WireClient
{
public:
    using Timeout = std::chrono::milliseconds;

    // Sends the connect request and returns its answer ("accept" or
    // "(connection lost)"); on "accept" the callback link is open. The
    // request names `announced` as the callback address when it is given.
    // `source` is the loopback address to call from (and to be called back
    // on); empty: the address the system picks.
    std::string open(const std::string &host, int port, Timeout timeout = Timeout(5000),
                     const std::string &announced = {}, const std::string &source = {});
    // open() that throws WireError unless the answer is "accept".
    static WireClient connect(const std::string &host, int port, Timeout timeout = Timeout(5000),
                              const std::string &source = {});

    WireClient() = default;
    WireClient(WireClient &&other) noexcept = default;
    WireClient &operator=(WireClient &&other) noexcept = default;
    WireClient(const WireClient &) = delete;
    WireClient &operator=(const WireClient &) = delete;

    // One call; throws WireError when the link fails or closes mid-reply.
    WireReply call(std::string_view routine, std::vector<wire::Param> params = {},
                   std::string_view version = "1");
    // Sends raw bytes and reads one reply.
    WireReply exchange(std::string_view bytes);
    // Sends raw bytes without waiting.
    void send(std::string_view bytes);
    // Reads the next reply (after send(), or one more after a pipelined exchange()).
    WireReply receive();
    // "QDZ AV CODE" with the codes scrambled.
    WireReply signOn(const std::string &access, const std::string &verify);
    // signOn() and "YLQ CREATE CONTEXT"; throws WireError when either is refused.
    void signOnWithContext(const std::string &access, const std::string &verify, const std::string &option);
    // Sends "#BYE#" and reads its reply.
    WireReply bye();
    // True when the server closes the link within the timeout.
    bool waitForClose(Timeout timeout);
    void close();
    bool isOpen() const { return static_cast<bool>(m_socket); }
    // The link's socket (non-blocking), for a caller that waits on many links at once.
    int fd() const { return static_cast<int>(m_socket.get()); }

private:
    platform::Socket m_socket;
    std::string m_pending; // bytes received beyond the last reply
    Timeout m_timeout{5000};
};

} // namespace server::testing
