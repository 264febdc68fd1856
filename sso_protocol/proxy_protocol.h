// What the authentication proxy and the server's token routines share: the
// secret file, the signed request with which the proxy asks for a token, and
// the shape of an account name. Standard C++ over the platform layer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace authproxy {

using ProxySecret = std::array<unsigned char, 32>;

// The routine through which the proxy asks the server for a token.
inline constexpr std::string_view kIssueRoutine = "JARW ISSUE TOKEN";

class SecretError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads a secret file: 64 hex digits and an optional line end. A file that
// the group or others may read or write is refused. Throws SecretError.
ProxySecret loadSecretFile(const std::string &path);
// Writes a fresh random secret to a new file (mode 0600); an existing file
// is never replaced. Throws SecretError.
void createSecretFile(const std::string &path);

// An operating-system account name as the proxy vouches for it: 1 to 64
// printable characters without "^", "," or spaces.
bool isAccountName(std::string_view account);

// A server as the proxy reaches it: an IPv4 address (network order) and a port.
struct ServerEndpoint
{
    std::uint32_t address = 0;
    int port = 0;
    bool operator==(const ServerEndpoint &) const = default;
};

// "a.b.c.d:port" (the form signed into a request).
std::string endpointText(const ServerEndpoint &endpoint);
// A dotted IPv4 address and a port from 1 to 65535, split at `separator`;
// no names, nothing else.
std::optional<ServerEndpoint> parseDottedEndpoint(std::string_view text, char separator);
// "host:port", the host a dotted address or a name: every IPv4 address the
// name resolves to. Throws std::invalid_argument with the reason.
std::vector<ServerEndpoint> resolveServerName(std::string_view hostPort);

// "v2^server^account^unix time^nonce^mac": the mac (hex) covers everything
// before it; the server is the endpoint the proxy connects to, so a request
// is good only at that server.
std::string signIssueRequest(const ProxySecret &secret, const ServerEndpoint &server,
                             std::string_view account, std::chrono::system_clock::time_point now);

struct IssueRequest
{
    ServerEndpoint server;
    std::string account;
    std::string nonce; // hex, unique per request
    std::int64_t time = 0;
};

// The request when its mac is good, its account well formed and its time
// within `skew` of now; nothing otherwise.
std::optional<IssueRequest> verifyIssueRequest(const ProxySecret &secret, std::string_view text,
                                               std::chrono::system_clock::time_point now,
                                               std::chrono::seconds skew);

// Random bytes as hex; for nonces and tokens.
std::string randomHex(std::size_t bytes);

} // namespace authproxy
