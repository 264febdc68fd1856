// The socket calls that read the same on POSIX and on Windows.
#include "platform/bsd_sockets.h"

#include <cstring>
#include <memory>
#include <utility>

namespace platform {

// Opens, connects and listens on stream sockets, resolves names and moves bytes, on top of the few
// calls each platform supplies. The family stored in an address decides which sockaddr layout is
// read and which kind of socket is made. A new socket is held in a local Socket and moved to the
// caller only once all steps have succeeded, so a failure closes it and leaves the caller's Socket
// as it was. Sending and receiving try the call first and wait for the socket only when it would
// block.
int family(const SocketAddress &address)
{
    return static_cast<const sockaddr *>(address.raw())->sa_family;
}

// Closes the held socket before taking the new handle, so the argument must not be the handle
// already held. Move assignment calls release() first, which empties the source, so a self-move
// closes nothing.
void Socket::reset(SocketHandle handle)
{
    if (m_handle != kNoSocket) {
        closeNative(native(m_handle));
    }
    m_handle = handle;
}

namespace {

// A null `from` skips the bind and lets the system choose the local address.
int connectFrom(const SocketAddress *from, const SocketAddress &to, const Deadline &deadline,
                Socket &connected)
{
    Socket socket;
    if (const int rc = newStreamSocket(family(to), socket); rc != 0) {
        return rc;
    }
    if (from != nullptr && ::bind(native(socket.get()), static_cast<const sockaddr *>(from->raw()),
                                  static_cast<socklen_t>(from->length())) != 0) {
        // The code is fetched before the destructor of `socket` runs, so closing cannot overwrite
        // it.
        return lastCode();
    }
    const int rc = finishConnect(socket.get(), static_cast<const sockaddr *>(to.raw()),
                                 static_cast<socklen_t>(to.length()), deadline);
    if (rc == 0) {
        connected = std::move(socket);
    }
    return rc;
}

} // namespace

int connectStream(const SocketAddress &to, const Deadline &deadline, Socket &connected)
{
    return connectFrom(nullptr, to, deadline, connected);
}

int connectStreamFrom(const SocketAddress &from, const SocketAddress &to, const Deadline &deadline,
                      Socket &connected)
{
    return connectFrom(&from, to, deadline, connected);
}

std::string SocketAddress::host() const
{
    // Zeroed, so the text is terminated even when getnameinfo writes nothing; its failure is not
    // reported. NI_NUMERICHOST prevents a name lookup.
    char text[NI_MAXHOST] = {};
    ::getnameinfo(static_cast<const sockaddr *>(raw()), static_cast<socklen_t>(m_length), text, sizeof text,
                  nullptr, 0, NI_NUMERICHOST);
    return text;
}

int SocketAddress::port() const
{
    if (family(*this) == AF_INET6) {
        return ntohs(static_cast<const sockaddr_in6 *>(raw())->sin6_port);
    }
    return ntohs(static_cast<const sockaddr_in *>(raw())->sin_port);
}

// Changes a copy and leaves this address alone. The port field has 16 bits, so the caller keeps
// `port` within 0 to 65535.
SocketAddress SocketAddress::withPort(int port) const
{
    SocketAddress changed = *this;
    const auto network = htons(static_cast<std::uint16_t>(port));
    if (family(changed) == AF_INET6) {
        static_cast<sockaddr_in6 *>(changed.raw())->sin6_port = network;
    } else {
        static_cast<sockaddr_in *>(changed.raw())->sin_port = network;
    }
    return changed;
}

// Ports and IPv6 scopes are not compared. A mapped IPv6 address and its IPv4 form differ in family
// and so count as different; call unmapped() on both first where they should match.
bool SocketAddress::sameHost(const SocketAddress &other) const
{
    if (family(*this) != family(other)) {
        return false;
    }
    if (family(*this) == AF_INET6) {
        const auto &x = static_cast<const sockaddr_in6 *>(raw())->sin6_addr;
        const auto &y = static_cast<const sockaddr_in6 *>(other.raw())->sin6_addr;
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return static_cast<const sockaddr_in *>(raw())->sin_addr.s_addr ==
           static_cast<const sockaddr_in *>(other.raw())->sin_addr.s_addr;
}

int resolve(const std::string &host, int port, std::vector<SocketAddress> &addresses)
{
    startSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        return rc == EAI_AGAIN ? kTryAgain : kHostNotFound;
    }
    // Frees the resolver's list on every way out, also when push_back throws. `addresses` is
    // cleared only from here on, so a failed lookup leaves it unchanged.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    addresses.clear();
    for (const addrinfo *a = found; a != nullptr; a = a->ai_next) {
        // A longer address would run past the fixed storage in the copy below, so it is skipped.
        // If that leaves none, the host counts as not found.
        if (static_cast<std::size_t>(a->ai_addrlen) > static_cast<std::size_t>(SocketAddress::kCapacity)) {
            continue;
        }
        SocketAddress address;
        std::memcpy(address.raw(), a->ai_addr, a->ai_addrlen);
        address.setLength(static_cast<int>(a->ai_addrlen));
        addresses.push_back(address);
    }
    return addresses.empty() ? kHostNotFound : 0;
}

int localHostName(std::string &name)
{
    startSockets();
    char plain[256] = {};
    // One byte less than the buffer is offered, so the last zero stays even if a long name is cut
    // without a terminator.
    if (::gethostname(plain, sizeof plain - 1) != 0) {
        return lastCode();
    }
    name = plain;
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // A failed lookup is no error: the plain name stands and the result is still 0.
    if (::getaddrinfo(plain, nullptr, &hints, &found) == 0) {
        if (found->ai_canonname != nullptr && *found->ai_canonname != '\0') {
            // Copied before the list is freed, because the canonical name belongs to the list.
            name = found->ai_canonname;
        }
        ::freeaddrinfo(found);
    }
    return 0;
}

namespace {

// After a failed call on a non-blocking socket: call again at once, or wait.
constexpr int kInterrupted = 10004;
// Compared with lastCode(), which gives Windows Sockets numbers on POSIX too, so errno values do
// not belong here.
constexpr int kWouldBlock = 10035;

} // namespace

// A send may take only part of the bytes, so the loop goes on with the rest. The deadline counts
// only while the socket would block, and after a failure the caller cannot tell how much was sent.
int sendAll(SocketHandle socket, std::string_view bytes, const Deadline &deadline)
{
    while (!bytes.empty()) {
        const long long sent = sendOnce(socket, bytes);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        const int code = lastCode();
        if (sent < 0 && code == kInterrupted) {
            continue;
        }
        if (sent < 0 && code == kWouldBlock) {
            // The result is returned as it is and not tested for an interruption: a passed
            // deadline has the same number, 10004, and a retry on it would never end.
            if (const int waited = waitFor(socket, Wait::Write, deadline); waited != 0) {
                return waited;
            }
            continue;
        }
        return code;
    }
    return 0;
}

// Returns with the first bytes that arrive and does not try to fill the buffer. `error` is written
// only when the result is -1.
long long receiveSome(SocketHandle socket, char *buffer, std::size_t size, const Deadline &deadline,
                      int &error)
{
    for (;;) {
        const long long got = receiveOnce(socket, buffer, size);
        if (got >= 0) {
            return got;
        }
        const int code = lastCode();
        if (code == kInterrupted) {
            continue;
        }
        if (code != kWouldBlock) {
            error = code;
            return -1;
        }
        if (const int waited = waitFor(socket, Wait::Read, deadline); waited != 0) {
            error = waited;
            return -1;
        }
    }
}

int listenOn(const SocketAddress &address, Socket &listener, int backlog)
{
    Socket socket;
    if (const int rc = newStreamSocket(family(address), socket); rc != 0) {
        return rc;
    }
    prepareListener(socket.get());
    if (::bind(native(socket.get()), static_cast<const sockaddr *>(address.raw()),
               static_cast<socklen_t>(address.length())) != 0 ||
        ::listen(native(socket.get()), backlog) != 0) {
        return lastCode();
    }
    // A socket that `listener` already held is closed only now, when the new one is listening.
    listener = std::move(socket);
    return 0;
}

namespace {

// Fills `address` by getsockname or getpeername.
template <class NameCall> int addressBy(NameCall call, SocketHandle socket, SocketAddress &address)
{
    // Goes in as the room available and comes back as the size of the address written, which
    // setLength() then records.
    socklen_t length = SocketAddress::kCapacity;
    if (call(native(socket), static_cast<sockaddr *>(address.raw()), &length) != 0) {
        return lastCode();
    }
    address.setLength(static_cast<int>(length));
    return 0;
}

} // namespace

// After a bind to port 0 this tells which port the system chose.
int localAddress(SocketHandle socket, SocketAddress &address)
{
    return addressBy([](NativeSocket s, sockaddr *a, socklen_t *l) { return ::getsockname(s, a, l); }, socket,
                     address);
}

int peerAddress(SocketHandle socket, SocketAddress &address)
{
    return addressBy([](NativeSocket s, sockaddr *a, socklen_t *l) { return ::getpeername(s, a, l); }, socket,
                     address);
}

} // namespace platform
