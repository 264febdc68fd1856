// The proxy's own client of the broker protocol: it opens the callback link
// to a server, makes calls with literal parameters and says goodbye. One
// deadline bounds everything, so that a silent server cannot hold the proxy.
#pragma once

#include "platform/platform.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace authproxy {

using Deadline = std::chrono::steady_clock::time_point;

class LinkError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ServerLink
{
public:
    // Connects to a dotted IPv4 address, sends the connect request and takes
    // the server's call back. Throws LinkError.
    ServerLink(const std::string &address, int port, Deadline deadline);
    ~ServerLink(); // sends the disconnect message when the link is still good
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    // The reply lines; a refusal in segment 1 or a server error throws LinkError.
    std::vector<std::string> call(std::string_view routine, const std::vector<std::string> &literals);

private:
    std::string exchange(const std::string &request);

    platform::Socket m_link;
    Deadline m_deadline;
};

} // namespace authproxy
