/*
 * Loads and creates the shared secret, and builds and checks the requests authenticated with it.
 * signIssueRequest and verifyIssueRequest are two halves of one text format, so field order,
 * separators and nonce length must change in both together. Endpoints are kept in binary form and
 * turned to and from text by endpointText and parseDottedEndpoint. The functions that use
 * libsodium call initSodium first, so callers need no setup step.
 */
#include "authproxy/proxy_protocol.h"

#include "wire/text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace authproxy {

namespace {

void initSodium()
{
    // sodium_init returns 1 when the library is already initialised, so repeated calls are fine
    // and only a negative result is an error.
    if (sodium_init() < 0) {
        throw SecretError("libsodium could not be initialised");
    }
}

struct FileCloser
{
    int fd;
    ~FileCloser()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string toHex(const unsigned char *data, std::size_t size)
{
    // sodium_bin2hex also writes a terminating null, hence the extra character that is removed
    // again: 32 bytes need room for 65 and give 64 digits.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

// The mac is 32 bytes, so 64 hex digits. crypto_auth expects a 32-byte key, which is the size of
// ProxySecret.
std::string macOf(const ProxySecret &secret, std::string_view signedPart)
{
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char *>(signedPart.data()), signedPart.size(),
                secret.data());
    return toHex(mac, sizeof mac);
}

} // namespace

ProxySecret loadSecretFile(const std::string &path)
{
    initSodium();
    FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        throw SecretError("cannot read secret file \"" + path + "\": " + std::strerror(errno));
    }
    struct stat info
    {
    };
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read below even if the path is replaced meanwhile.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw SecretError("secret file \"" + path + "\" is not a regular file");
    }
    // Any permission bit for group or others is enough to refuse: 0600 and 0400 pass, 0640 does
    // not.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw SecretError("secret file \"" + path + "\" may be read by others; make it mode 0600");
    }
    // Room for 64 digits, a line end and some surplus, so that a longer secret is noticed by its
    // size and not cut to a valid one.
    char text[80] = {};
    const ssize_t got = ::read(file.fd, text, sizeof text - 1);
    std::string_view content(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) {
        content.remove_suffix(1);
    }
    ProxySecret secret{};
    std::size_t length = 0;
    if (content.size() != secret.size() * 2 ||
        sodium_hex2bin(secret.data(), secret.size(), content.data(), content.size(), nullptr, &length,
                       nullptr) != 0 ||
        length != secret.size()) {
        // The digits are wiped on the failing path as well. sodium_memzero is used because an
        // ordinary memset before return may be optimised away. content points into this array and
        // is unusable afterwards.
        sodium_memzero(text, sizeof text);
        throw SecretError("secret file \"" + path + "\" does not hold 64 hex digits");
    }
    sodium_memzero(text, sizeof text);
    return secret;
}

void createSecretFile(const std::string &path)
{
    initSodium();
    const std::string text = randomHex(32) + "\n";
    // O_EXCL makes the open fail if the path exists, so a secret in use is not overwritten. Mode
    // 0600 is what loadSecretFile will accept.
    FileCloser file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (file.fd < 0) {
        throw SecretError("cannot create secret file \"" + path + "\": " + std::strerror(errno));
    }
    if (::write(file.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(file.fd) != 0) {
        // The error text is saved before unlink can change errno. The partial file is removed
        // because O_EXCL would otherwise refuse the next attempt.
        const std::string error = std::strerror(errno);
        ::unlink(path.c_str());
        throw SecretError("cannot write secret file \"" + path + "\": " + error);
    }
}

bool isAccountName(std::string_view account)
{
    if (account.empty() || account.size() > 64) {
        return false;
    }
    // As unsigned char, bytes from 0x80 up compare as large values and are refused; as signed ones
    // they would be negative. "^" and "," are excluded because they separate fields in requests.
    for (const unsigned char c : account) {
        if (c <= ' ' || c >= 0x7f || c == '^' || c == ',') {
            return false;
        }
    }
    return true;
}

// The result has two digits per byte: 16 bytes give the 32-character nonce that verifyIssueRequest
// expects, 32 bytes the 64 digits of a secret file.
std::string randomHex(std::size_t bytes)
{
    initSodium();
    std::vector<unsigned char> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    return toHex(buffer.data(), buffer.size());
}

// The address is already in network order, as inet_ntop wants it, while the port is a plain
// number. parseDottedEndpoint with ":" must be able to read the result back.
std::string endpointText(const ServerEndpoint &endpoint)
{
    in_addr address{};
    address.s_addr = endpoint.address;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    return std::string(dotted) + ":" + std::to_string(endpoint.port);
}

std::optional<ServerEndpoint> parseDottedEndpoint(std::string_view text, char separator)
{
    const auto split = text.find(separator);
    if (split == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string host(text.substr(0, split));
    const std::string_view portText = text.substr(split + 1);
    in_addr address{};
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // inet_pton accepts no host names, so nothing is looked up here. The end comparison refuses
    // "9000x", and an empty port fails through ec.
    if (inet_pton(AF_INET, host.c_str(), &address) != 1 || ec != std::errc() ||
        end != portText.data() + portText.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return ServerEndpoint{address.s_addr, port};
}

std::vector<ServerEndpoint> resolveServerName(std::string_view hostPort)
{
    const auto split = hostPort.rfind(':');
    if (split == std::string_view::npos || split == 0) {
        throw std::invalid_argument("expected host:port, got \"" + std::string(hostPort) + "\"");
    }
    const std::string host(hostPort.substr(0, split));
    const std::string_view portText = hostPort.substr(split + 1);
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
        throw std::invalid_argument("expected a port from 1 to 65535 in \"" + std::string(hostPort) + "\"");
    }
    addrinfo hints{};
    // Restricting the family to IPv4 is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0) {
        throw std::invalid_argument("cannot resolve \"" + host + "\": " + ::gai_strerror(error));
    }
    std::vector<ServerEndpoint> endpoints;
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        const ServerEndpoint endpoint{reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr.s_addr,
                                      port};
        // A lookup may list an address more than once; each endpoint is kept once, in the order
        // found.
        if (std::find(endpoints.begin(), endpoints.end(), endpoint) == endpoints.end()) {
            endpoints.push_back(endpoint);
        }
    }
    ::freeaddrinfo(found);
    return endpoints;
}

std::string signIssueRequest(const ProxySecret &secret, const ServerEndpoint &server,
                             std::string_view account, std::chrono::system_clock::time_point now)
{
    initSodium();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The pieces are version, server, account, time and nonce, with the mac as the sixth. A fresh
    // nonce makes two requests for the same account in the same second differ.
    const std::string signedPart = "v2^" + endpointText(server) + "^" + std::string(account) + "^" +
                                   std::to_string(seconds) + "^" + randomHex(16);
    return signedPart + "^" + macOf(secret, signedPart);
}

std::optional<IssueRequest> verifyIssueRequest(const ProxySecret &secret, std::string_view text,
                                               std::chrono::system_clock::time_point now,
                                               std::chrono::seconds skew)
{
    initSodium();
    const auto macStart = text.rfind('^');
    // The last "^" separates the mac from the text it covers. A non-empty seventh piece means
    // extra fields, which would shift the mac out of sixth place.
    if (macStart == std::string_view::npos || wire::Piece(text, "^", 1) != "v2" ||
        !wire::Piece(text, "^", 7).empty()) {
        return std::nullopt;
    }
    const std::string_view signedPart = text.substr(0, macStart);
    const std::string_view macHex = text.substr(macStart + 1);
    unsigned char mac[crypto_auth_BYTES];
    std::size_t length = 0;
    // The size is checked first so that the decoded mac fills the array exactly.
    // crypto_auth_verify compares in constant time, and the fields are not interpreted until it
    // succeeds.
    if (macHex.size() != sizeof mac * 2 ||
        sodium_hex2bin(mac, sizeof mac, macHex.data(), macHex.size(), nullptr, &length, nullptr) != 0 ||
        length != sizeof mac ||
        crypto_auth_verify(mac, reinterpret_cast<const unsigned char *>(signedPart.data()), signedPart.size(),
                           secret.data()) != 0) {
        return std::nullopt;
    }
    const auto server = parseDottedEndpoint(wire::Piece(text, "^", 2), ':');
    // An unreadable server gets a default endpoint just to build the structure; the !server test
    // below then rejects the request.
    IssueRequest request{server.value_or(ServerEndpoint{}), wire::Piece(text, "^", 3),
                         wire::Piece(text, "^", 5), 0};
    const std::string time = wire::Piece(text, "^", 4);
    const auto [end, ec] = std::from_chars(time.data(), time.data() + time.size(), request.time);
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The time window is inclusive on both sides: with a skew of 60 and a current time of 1000,
    // times from 940 to 1060 pass.
    if (!server || ec != std::errc() || end != time.data() + time.size() || !isAccountName(request.account) ||
        request.nonce.size() != 32 || request.time < nowSeconds - skew.count() ||
        request.time > nowSeconds + skew.count()) {
        return std::nullopt;
    }
    return request;
}

} // namespace authproxy
