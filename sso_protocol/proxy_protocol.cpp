/*
 * Loads and creates the secret, and signs and checks the text requests made with it.
 * signIssueRequest joins version, endpoint, account, time and nonce with "^" and appends a hex
 * mac; verifyIssueRequest cuts the text at its last "^", computes the mac of the part before it
 * again and reads the fields only once the two agree. Both must keep the same piece order. File
 * trouble is thrown as SecretError, a bad server name as std::invalid_argument; a bad request or
 * dotted endpoint gives nullopt.
 */
#include "sso_protocol/proxy_protocol.h"

#include "platform/crypto.h"
#include "platform/platform.h"
#include "wire/text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace authproxy {

namespace {

// Overwritten before it is let go, so that no copy of a secret lingers.
void wipe(void *data, std::size_t size)
{
    // Writes through a volatile pointer must be carried out; a plain memset just before the buffer
    // is freed could be optimised away.
    volatile unsigned char *bytes = static_cast<volatile unsigned char *>(data);
    while (size-- > 0) {
        *bytes++ = 0;
    }
}

std::string toHex(const unsigned char *data, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 0x0f];
    }
    return hex;
}

// The value 0 to 15, or -1 for any other character, which fromHex tests for. Capitals are read
// too, though toHex writes only small letters.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Exactly 2 * size hex digits into `out`.
bool fromHex(std::string_view hex, unsigned char *out, std::size_t size)
{
    if (hex.size() != size * 2) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        // A bad digit stops the loop with the earlier bytes already written, so callers must
        // ignore `out` on false.
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Signing and checking both take the mac from here, keyed with the raw secret bytes, so the two
// cannot drift apart.
platform::MessageCode macOf(const ProxySecret &secret, std::string_view signedPart)
{
    return platform::hmacSha512Truncated(
        std::string_view(reinterpret_cast<const char *>(secret.data()), secret.size()), signedPart);
}

// Compares every byte, so that the time taken tells nothing of where they differ.
bool sameCode(const platform::MessageCode &a, const platform::MessageCode &b)
{
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A differing bit stays set once seen: 0x12 ^ 0x13 leaves 1, and later equal bytes do not
        // clear it.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// A dotted IPv4 address as the strict textual form: four decimal parts of
// 0 to 255, no leading zeros. The bytes are in network order.
std::optional<std::uint32_t> parseDottedAddress(std::string_view text)
{
    unsigned char bytes[4] = {};
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') {
                return std::nullopt;
            }
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            ++digits;
        }
        // At most three digits keep the value within 999, so from_chars cannot overflow and its
        // result needs no test. "0" passes, "01" does not.
        if (digits == 0 || digits > 3 || (digits > 1 && text.front() == '0')) {
            return std::nullopt;
        }
        int value = 0;
        std::from_chars(text.data(), text.data() + digits, value);
        if (value > 255) {
            return std::nullopt;
        }
        bytes[part] = static_cast<unsigned char>(value);
        text.remove_prefix(digits);
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    // Copied as bytes, not built by shifts, so the first part lies first in memory whatever the
    // machine's byte order.
    std::memcpy(&address, bytes, sizeof bytes);
    return address;
}

} // namespace

ProxySecret loadSecretFile(const std::string &path)
{
    std::string text;
    if (const std::string why = platform::readPrivateFile(path, 79, text); !why.empty()) {
        throw SecretError("cannot use secret file \"" + path + "\": " + why);
    }
    std::string_view content(text);
    // Takes off "\r" too, so a file with Windows line ends loads; blanks stay and make fromHex
    // fail.
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) {
        content.remove_suffix(1);
    }
    ProxySecret secret{};
    const bool good = fromHex(content, secret.data(), secret.size());
    // `content` views this buffer, so the wipe has to follow the decoding; it precedes the throw
    // so that a malformed file's text is cleared too.
    wipe(text.data(), text.size());
    if (!good) {
        throw SecretError("secret file \"" + path + "\" does not hold 64 hex digits");
    }
    return secret;
}

void createSecretFile(const std::string &path)
{
    std::string text = randomHex(32) + "\n";
    const std::string why = platform::createPrivateFile(path, text);
    // Cleared before `why` is looked at, so success and failure both leave this buffer zeroed.
    wipe(text.data(), text.size());
    if (!why.empty()) {
        throw SecretError("cannot create secret file \"" + path + "\": " + why);
    }
}

bool isAccountName(std::string_view account)
{
    if (account.empty() || account.size() > 64) {
        return false;
    }
    for (const unsigned char c : account) {
        // Refuses control characters, the blank, DEL and bytes from 0x80 up; "^" would be taken
        // for a piece separator in the signed request.
        if (c <= ' ' || c >= 0x7f || c == '^' || c == ',') {
            return false;
        }
    }
    return true;
}

std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    platform::randomBytes(buffer.data(), buffer.size());
    return toHex(buffer.data(), buffer.size());
}

std::string endpointText(const ServerEndpoint &endpoint)
{
    unsigned char bytes[4] = {};
    std::memcpy(bytes, &endpoint.address, sizeof bytes);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]) + ":" + std::to_string(endpoint.port);
}

std::optional<ServerEndpoint> parseDottedEndpoint(std::string_view text, char separator)
{
    const auto split = text.find(separator);
    if (split == std::string_view::npos) {
        return std::nullopt;
    }
    const auto address = parseDottedAddress(text.substr(0, split));
    const std::string_view portText = text.substr(split + 1);
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character that is no digit, so `end` has to reach the end of
    // the text: "92x" and "9200:1" are refused.
    if (!address || ec != std::errc() || end != portText.data() + portText.size() || port < 1 ||
        port > 65535) {
        return std::nullopt;
    }
    return ServerEndpoint{*address, port};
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
    std::vector<platform::SocketAddress> addresses;
    if (const int code = platform::resolve(host, port, addresses); code != 0) {
        throw std::invalid_argument(
            "cannot resolve \"" + host +
            "\": " + (code == platform::kTryAgain ? "the resolver did not answer" : "no such host"));
    }
    std::vector<ServerEndpoint> endpoints;
    for (const auto &found : addresses) {
        // IPv4 only: the signed request names a dotted address.
        const auto address = parseDottedAddress(found.host());
        // A resolver may list one address several times; repeats are dropped and the order of the
        // rest is kept.
        if (address && std::find(endpoints.begin(), endpoints.end(), ServerEndpoint{*address, port}) ==
                           endpoints.end()) {
            endpoints.push_back({*address, port});
        }
    }
    if (endpoints.empty()) {
        throw std::invalid_argument("\"" + host + "\" has no IPv4 address");
    }
    return endpoints;
}

std::string signIssueRequest(const ProxySecret &secret, const ServerEndpoint &server,
                             std::string_view account, std::chrono::system_clock::time_point now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The account has to satisfy isAccountName already: a "^" in it would shift the later pieces,
    // and verifyIssueRequest would find a seventh and refuse.
    const std::string signedPart = "v2^" + endpointText(server) + "^" + std::string(account) + "^" +
                                   std::to_string(seconds) + "^" + randomHex(16);
    const platform::MessageCode mac = macOf(secret, signedPart);
    return signedPart + "^" + toHex(mac.data(), mac.size());
}

std::optional<IssueRequest> verifyIssueRequest(const ProxySecret &secret, std::string_view text,
                                               std::chrono::system_clock::time_point now,
                                               std::chrono::seconds skew)
{
    const auto macStart = text.rfind('^');
    // A good request has six pieces, counted from 1, the mac being the sixth.
    if (macStart == std::string_view::npos || wire::Piece(text, "^", 1) != "v2" ||
        !wire::Piece(text, "^", 7).empty()) {
        return std::nullopt;
    }
    const std::string_view signedPart = text.substr(0, macStart);
    const std::string_view macHex = text.substr(macStart + 1);
    platform::MessageCode mac{};
    if (!fromHex(macHex, mac.data(), mac.size()) || !sameCode(mac, macOf(secret, signedPart))) {
        return std::nullopt;
    }
    const auto server = parseDottedEndpoint(wire::Piece(text, "^", 2), ':');
    // An unreadable server gets a blank endpoint just to build the request; `server` is tested
    // below before anything is returned.
    IssueRequest request{server.value_or(ServerEndpoint{}), wire::Piece(text, "^", 3),
                         wire::Piece(text, "^", 5), 0};
    const std::string time = wire::Piece(text, "^", 4);
    const auto [end, ec] = std::from_chars(time.data(), time.data() + time.size(), request.time);
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // randomHex(16) writes 32 characters, hence the nonce length. The time window includes both
    // ends: with now at 1000 and a skew of 60 seconds, 940 to 1060 pass.
    if (!server || ec != std::errc() || end != time.data() + time.size() || !isAccountName(request.account) ||
        request.nonce.size() != 32 || request.time < nowSeconds - skew.count() ||
        request.time > nowSeconds + skew.count()) {
        return std::nullopt;
    }
    return request;
}

} // namespace authproxy
