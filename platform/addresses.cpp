// Numeric addresses and ranges of them, read from text the same way on every
// system (the systems' own text parsers differ on the short IPv4 forms), and
// IPv4-mapped IPv6 taken as the IPv4 address it stands for.
#include "platform/bsd_sockets.h"

#include <array>
#include <cstring>

namespace platform {

namespace {

using Bytes = std::array<unsigned char, 16>;

// Turns numeric text into socket addresses and address ranges, and tests whether an address falls
// in a range. The parsers fill a Parsed with bytes in network order, IPv4 in the first four;
// addressOf() makes a SocketAddress of such bytes and hostBytes() reads them back. A Subnet keeps
// its bytes with the bits past the prefix cleared, and a mapped IPv6 range is stored as IPv4.
// contains() unmaps the address before it compares, so both sides have the same form. A parser
// that returns false may have written part of its output, so callers must drop it.
struct Parsed
{
    Bytes bytes{};
    bool ipv6 = false;
    std::string_view zone; // after "%", IPv6 only
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// -1 marks any other character, so callers must test the result before they cast it to unsigned.
int hexValue(char c)
{
    if (isDigit(c)) {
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

// Decimal digits only, at most `limit`.
bool decimal(std::string_view text, unsigned long long limit, unsigned long long &value)
{
    // Empty text fails before `value` is written, so the caller's start value stays.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so `value` never exceeds `limit` before the next step and
        // cannot wrap with the limits used here, the largest being 0xffffffff.
        if (value > limit) {
            return false;
        }
    }
    return true;
}

// Keeps empty parts: "10..1" gives "10", "" and "1", and empty text gives one empty part, which
// decimal() and classicNumber() refuse. The parts are views, valid only as long as the characters
// of `text`.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// One number of an IPv4 address in the classic forms: "0x" hex, a leading 0
// octal, else decimal; at most `limit`.
bool classicNumber(std::string_view text, unsigned long long limit, unsigned long long &value)
{
    unsigned base = 10;
    // A bare "0x" is too short for this branch, goes on as octal and fails on the "x". "010" is 8,
    // "08" fails because 8 is no octal digit, and a lone "0" stays decimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 32) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        const int digit = hexValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) {
            return false;
        }
        value = value * base + static_cast<unsigned>(digit);
        if (value > limit) {
            return false;
        }
    }
    return true;
}

// a.b.c.d, a.b.c, a.b or a: the last number fills the bytes left. Inside an
// IPv6 address only the plain form: four decimal numbers.
bool parseIPv4(std::string_view text, unsigned char *out, bool plain)
{
    const auto parts = split(text, '.');
    if (parts.size() > 4 || (plain && parts.size() != 4)) {
        return false;
    }
    const auto number = [plain](std::string_view part, unsigned long long limit, unsigned long long &value) {
        if (plain) {
            return (part.size() == 1 || part.front() != '0') && decimal(part, limit, value);
        }
        return classicNumber(part, limit, value);
    };
    unsigned long long value = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!number(parts[i], 255, value)) {
            return false;
        }
        out[i] = static_cast<unsigned char>(value);
    }
    // For "10.7" two parts leave 5 - 2 = 3 bytes to the last number, so its limit is 2^24 - 1. The
    // loop below fills from the right: 7 goes to out[3], zeros to out[2] and out[1], which gives
    // 10.0.0.7.
    const std::size_t lastBytes = 5 - parts.size();
    if (!number(parts.back(), (1ULL << (8 * lastBytes)) - 1, value)) {
        return false;
    }
    for (std::size_t i = 0; i < lastBytes; ++i) {
        out[3 - i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return true;
}

// Groups of up to four hex digits, one "::" for a run of zero groups, and
// an IPv4 address in the last 32 bits when the text ends in one.
bool parseIPv6(std::string_view text, Bytes &out)
{
    // Bytes before the "::" go to `head`, those after it to `tail`, and `into` points at the one
    // being filled. "fd00::7" gives a head of fd 00 and a tail of 00 07; the gap is filled at the
    // end.
    std::vector<unsigned char> head;
    std::vector<unsigned char> tail;
    std::vector<unsigned char> *into = &head;
    bool compressed = false;
    if (text.substr(0, 2) == "::") {
        compressed = true;
        into = &tail;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == ':') {
        return false;
    }
    while (!text.empty()) {
        const std::size_t end = text.find(':');
        const std::string_view group = text.substr(0, end);
        // Dots are accepted only in the last group; in an earlier one they fail as hex digits.
        if (end == std::string_view::npos && group.find('.') != std::string_view::npos) {
            unsigned char ipv4[4];
            if (!parseIPv4(group, ipv4, true)) {
                return false;
            }
            into->insert(into->end(), ipv4, ipv4 + 4);
            break;
        }
        // An empty group here means a third ':' in a row, as in "1:::2".
        if (group.empty() || group.size() > 4) {
            return false;
        }
        unsigned value = 0;
        for (const char c : group) {
            const int digit = hexValue(c);
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        into->push_back(static_cast<unsigned char>(value >> 8));
        into->push_back(static_cast<unsigned char>(value));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
        if (text.empty()) {
            return false; // a trailing single ':'
        }
        if (text.front() == ':') {
            // With two gaps nobody could tell how many zero groups each one stands for.
            if (compressed) {
                return false;
            }
            compressed = true;
            into = &tail;
            text.remove_prefix(1);
        }
    }
    const std::size_t given = head.size() + tail.size();
    // The "::" must stand for at least one group, so eight written groups with a "::" are refused,
    // as are fewer than eight without one. This check also keeps the two copies below within 16
    // bytes.
    if (given > 16 || (!compressed && given != 16) || (compressed && given == 16)) {
        return false;
    }
    out.fill(0);
    std::memcpy(out.data(), head.data(), head.size());
    // The tail is set against the right end: for "fd00::7" it lands in bytes 14 and 15.
    std::memcpy(out.data() + 16 - tail.size(), tail.data(), tail.size());
    return true;
}

bool parseHost(std::string_view text, Parsed &parsed)
{
    // A colon alone decides the family. A "%" in text without one is not split off and fails as a
    // digit.
    if (text.find(':') == std::string_view::npos) {
        parsed.ipv6 = false;
        return parseIPv4(text, parsed.bytes.data(), false);
    }
    parsed.ipv6 = true;
    if (const std::size_t percent = text.find('%'); percent != std::string_view::npos) {
        parsed.zone = text.substr(percent + 1);
        text = text.substr(0, percent);
    }
    return parseIPv6(text, parsed.bytes);
}

// Reads 12 bytes, more than an IPv4 address has, so callers check the family first.
bool isMapped(const unsigned char *ipv6)
{
    static constexpr unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(ipv6, prefix, sizeof prefix) == 0;
}

// The number of leading one bits of a contiguous IPv4 mask, -1 for any other.
int maskPrefix(const unsigned char *mask)
{
    int prefix = 0;
    while (prefix < 32 && (mask[prefix / 8] & (0x80 >> (prefix % 8))) != 0) {
        ++prefix;
    }
    for (int bit = prefix; bit < 32; ++bit) {
        if ((mask[bit / 8] & (0x80 >> (bit % 8))) != 0) {
            return -1;
        }
    }
    return prefix;
}

void clearAfter(unsigned char *bytes, int prefix, int bits)
{
    for (int bit = prefix; bit < bits; ++bit) {
        bytes[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
    }
}

bool samePrefix(const unsigned char *a, const unsigned char *b, int prefix)
{
    const int whole = prefix / 8;
    if (std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0) {
        return false;
    }
    const int rest = prefix % 8;
    // Must return before the byte at `whole` is read: for an IPv4 prefix of 32 that would be a
    // fifth byte.
    if (rest == 0) {
        return true;
    }
    // With prefix 20, two whole bytes are compared above, `rest` is 4 and the mask 0xf0, so only
    // the upper half of the third byte counts.
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

// A short IPv4 network: its numbers fill the leading bytes ("10.1" is
// 10.1.0.0), a trailing dot allowed after fewer than four; no prefix given
// means the bytes given.
bool parseIPv4Network(std::string_view text, unsigned char *out, int &defaultPrefix)
{
    // The dot is removed first, as split() would otherwise add an empty last part and "10.1."
    // would fail.
    const bool trailingDot = !text.empty() && text.back() == '.';
    if (trailingDot) {
        text.remove_suffix(1);
    }
    const auto parts = split(text, '.');
    if (parts.size() > 4 || (trailingDot && parts.size() == 4)) {
        return false;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        unsigned long long value = 0;
        if (!decimal(parts[i], 255, value)) {
            return false;
        }
        out[i] = static_cast<unsigned char>(value);
    }
    defaultPrefix = static_cast<int>(8 * parts.size());
    return true;
}

// Reads 16 bytes for IPv6 and 4 for IPv4. The port stays 0 until withPort() sets it, and the
// length is stored because the socket calls are given it along with the raw bytes.
SocketAddress addressOf(const unsigned char *bytes, bool ipv6, unsigned scope = 0)
{
    SocketAddress address;
    if (ipv6) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_addr, bytes, 16);
        in6.sin6_scope_id = scope;
        std::memcpy(address.raw(), &in6, sizeof in6);
        address.setLength(static_cast<int>(sizeof in6));
    } else {
        sockaddr_in in4{};
        in4.sin_family = AF_INET;
        std::memcpy(&in4.sin_addr, bytes, 4);
        std::memcpy(address.raw(), &in4, sizeof in4);
        address.setLength(static_cast<int>(sizeof in4));
    }
    return address;
}

// The pointer leads into `address` itself, so it must not outlive it.
const unsigned char *hostBytes(const SocketAddress &address)
{
    const void *host =
        address.isIPv6()
            ? static_cast<const void *>(&static_cast<const sockaddr_in6 *>(address.raw())->sin6_addr)
            : static_cast<const void *>(&static_cast<const sockaddr_in *>(address.raw())->sin_addr);
    return static_cast<const unsigned char *>(host);
}

} // namespace

std::optional<SocketAddress> SocketAddress::parse(std::string_view numeric, int port)
{
    Parsed parsed;
    if (!parseHost(numeric, parsed)) {
        return std::nullopt;
    }
    unsigned long long scope = 0;
    if (!decimal(parsed.zone, 0xffffffffULL, scope)) {
        // The reset matters for names that begin with digits: "12ab" leaves 12 in `scope` when
        // decimal() fails.
        scope = 0; // a zone by name: the system picks the interface
    }
    return addressOf(parsed.bytes.data(), parsed.ipv6, static_cast<unsigned>(scope)).withPort(port);
}

bool SocketAddress::isIPv6() const
{
    return family(*this) == AF_INET6;
}

SocketAddress SocketAddress::unmapped() const
{
    if (!isIPv6() || !isMapped(hostBytes(*this))) {
        return *this;
    }
    // The last four of the 16 bytes are the IPv4 address. The port is carried over, the IPv6 scope
    // is not.
    return addressOf(hostBytes(*this) + 12, false).withPort(port());
}

std::optional<Subnet> Subnet::parse(std::string_view text)
{
    const std::size_t slash = text.find('/');
    const std::string_view host = text.substr(0, slash);
    Subnet subnet;
    subnet.m_ipv6 = host.find(':') != std::string_view::npos;
    const int bits = subnet.m_ipv6 ? 128 : 32;
    // With a prefix an IPv4 network is read by its leading bytes; alone, an
    // entry is first one address.
    Parsed parsed;
    int prefix = bits;
    const bool ipv4Network = !subnet.m_ipv6 && slash != std::string_view::npos;
    if (!ipv4Network && parseHost(host, parsed)) {
        std::memcpy(subnet.m_bytes, parsed.bytes.data(), 16);
    } else if (subnet.m_ipv6 || !parseIPv4Network(host, subnet.m_bytes, prefix)) {
        return std::nullopt;
    }
    if (slash != std::string_view::npos) {
        const std::string_view given = text.substr(slash + 1);
        unsigned long long value = 0;
        Parsed mask;
        if (decimal(given, static_cast<unsigned long long>(bits), value)) {
            prefix = static_cast<int>(value);
        } else if (subnet.m_ipv6 || given.find(':') != std::string_view::npos || !parseHost(given, mask) ||
                   (prefix = maskPrefix(mask.bytes.data())) < 0) {
            return std::nullopt;
        }
    }
    // Comes before the mapped test, so a prefix that cuts into the ff ff bytes leaves an ordinary
    // IPv6 range.
    clearAfter(subnet.m_bytes, prefix, bits);
    subnet.m_prefix = prefix;
    if (subnet.m_ipv6 && isMapped(subnet.m_bytes) && prefix >= 96) {
        std::memmove(subnet.m_bytes, subnet.m_bytes + 12, 4);
        std::memset(subnet.m_bytes + 4, 0, 12);
        subnet.m_ipv6 = false;
        subnet.m_prefix = prefix - 96;
    }
    return subnet;
}

// The families must agree before any bytes are compared. A mapped address counts only as IPv4, so
// even ::/0 does not contain it.
bool Subnet::contains(const SocketAddress &address) const
{
    const SocketAddress plain = address.unmapped();
    return plain.isIPv6() == m_ipv6 && samePrefix(hostBytes(plain), m_bytes, m_prefix);
}

std::string Subnet::text() const
{
    return addressOf(m_bytes, m_ipv6).host() + "/" + std::to_string(m_prefix);
}

} // namespace platform
