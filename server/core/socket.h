// The server's side of its sockets: listening, accepting, the callback
// connection begun without waiting, and exchanges that never wait, for the
// threads that wait on the links. Clients and tests connect through the
// platform layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

class NetError : public std::runtime_error
{
public:
    NetError(const std::string &what, int code) : std::runtime_error(what), m_code(code) {}
    int code() const { return m_code; } // errno, 0 when none
    bool addressInUse() const;

private:
    int m_code;
};

class Socket
{
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(Socket &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Socket &operator=(Socket &&other) noexcept;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    ~Socket();

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void close();

private:
    int m_fd = -1;
};

using Deadline = std::chrono::steady_clock::time_point;

// A listening socket on address:port (port 0 picks one). Throws NetError.
Socket listenOn(const std::string &address, int port, int backlog);
int localPort(const Socket &socket);
// The dotted address of the connected peer, and of this end.
std::string peerAddress(const Socket &socket);
std::string localAddress(const Socket &socket);
// True for 127.0.0.0/8.
bool isLoopback(const std::string &address);

// A connection to a dotted IPv4 address begun without waiting: the socket
// becomes writable once it is made or has failed (connectError()). Throws
// NetError when no socket can be had or the address is refused at once.
Socket startConnect(const std::string &address, int port);
// The error of a connection begun with startConnect(); 0 when it is made.
int connectError(int fd);
void setNoDelay(int fd);

// One send that never waits, for a short answer on a fresh connection;
// false when not all of it went.
bool sendNow(int fd, std::string_view bytes);
// True when the peer has closed or reset the connection.
bool peerClosed(int fd);

void setNonBlocking(const Socket &socket);
// A receive without MSG_DONTWAIT waits this long at most; the others stay
// as they were, as each names MSG_DONTWAIT.
void setReceiveWait(const Socket &socket, std::chrono::microseconds wait);
// A descriptor held back, to be given up when the process has no other.
Socket reserveDescriptor();

// The outcome of one exchange that never waits.
struct Transfer
{
    enum class Status
    {
        Moved,
        WouldBlock,
        Closed,
        Failed
    };
    Status status;
    std::size_t bytes = 0;
};
// What has arrived, up to `size` bytes.
Transfer receiveArrived(int fd, char *buffer, std::size_t size);
// What comes within the socket's receive wait (setReceiveWait); WouldBlock
// when nothing came in that time.
Transfer receiveWaiting(int fd, char *buffer, std::size_t size);
// As much of `bytes` as the socket takes now; Moved once all of it went.
Transfer sendWhatFits(int fd, std::string_view bytes);

// A connection taken from a non-blocking listener, if one waits.
struct Accepted
{
    Socket socket;
    bool outOfDescriptors = false; // the caller waits until one is freed
    std::string error;             // why none was taken, when it failed
};
Accepted acceptNow(const Socket &listener);

// The open-files limit, raised toward `wanted` as far as the hard limit lets.
struct DescriptorLimit
{
    std::uint64_t current;
    std::uint64_t hard;
};
std::optional<DescriptorLimit> raiseDescriptorLimit(std::uint64_t wanted);

} // namespace server
