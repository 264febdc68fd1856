// The clients' operating-system layer: stream sockets with deadlines, the
// callback listener, the local single sign-on service and its caller's
// account, the terminal, the executable's folder. Standard C++ only; one
// implementation file per platform (posix.cpp, windows.cpp), the socket
// calls both share in bsd_sockets.cpp, and no system header anywhere else
// on the client side.
//
// Socket failures are the Windows Sockets numbers on every platform, so that
// the broker's error names read the same everywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int kCancelled = 10004;    // a deadline passed: the cancelled blocking call
inline constexpr int kConnReset = 10054;    // the peer is gone
inline constexpr int kHostNotFound = 11001; // the name does not resolve
inline constexpr int kTryAgain = 11002;     // the resolver could not answer now

using Clock = std::chrono::steady_clock;
// When a blocking call gives up; none waits for ever.
using Deadline = std::optional<Clock::time_point>;

// A native socket (a descriptor, or a Windows SOCKET, which fits).
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// An IPv4 or IPv6 address with its port.
class SocketAddress
{
public:
    // A numeric address: IPv6 ("fd00::7", "::ffff:10.0.0.7", a "%zone" after
    // it), or IPv4 in the classic forms: numbers decimal, octal after a
    // leading 0, hex after 0x, the last filling the bytes left ("10.7" is
    // 10.0.0.7). Nothing for any other text.
    static std::optional<SocketAddress> parse(std::string_view numeric, int port = 0);
    std::string host() const; // numeric
    int port() const;
    bool isIPv6() const;
    bool sameHost(const SocketAddress &other) const;
    SocketAddress withPort(int port) const;
    // An IPv4-mapped IPv6 address (::ffff:10.0.0.7, what a dual-stack
    // listener sees of an IPv4 peer) as that IPv4 address; any other as it is.
    SocketAddress unmapped() const;
    // The raw address, for the implementation files.
    const void *raw() const { return m_bytes; }
    void *raw() { return m_bytes; }
    int length() const { return m_length; }
    void setLength(int length) { m_length = length; }
    static constexpr int kCapacity = 128;

private:
    alignas(8) unsigned char m_bytes[kCapacity] = {};
    int m_length = 0;
};

// A range of addresses: "10.1.0.0/16", "fd00::/8", an IPv4 mask
// ("10.1.0.0/255.255.0.0"), a short IPv4 network ("10.1." is 10.1.0.0/16),
// or one address (all its bits). Bits past the prefix are cleared.
class Subnet
{
public:
    // Nothing when the text is none of these or the prefix is out of range.
    static std::optional<Subnet> parse(std::string_view text);
    // An IPv4-mapped address counts as its IPv4 address; a mapped range
    // (::ffff:10.0.0.0/104) as the IPv4 range it stands for.
    bool contains(const SocketAddress &address) const;
    bool isIPv6() const { return m_ipv6; }
    int prefix() const { return m_prefix; }
    std::string text() const; // "address/prefix", numeric

private:
    unsigned char m_bytes[16] = {}; // network order; IPv4 in the first four
    bool m_ipv6 = false;
    int m_prefix = 0;
};

// Closes its socket on every path unless handed on.
class Socket
{
public:
    Socket() = default;
    explicit Socket(SocketHandle handle) : m_handle(handle) {}
    ~Socket() { reset(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    Socket(Socket &&other) noexcept : m_handle(other.release()) {}
    Socket &operator=(Socket &&other) noexcept
    {
        reset(other.release());
        return *this;
    }

    SocketHandle get() const { return m_handle; }
    SocketHandle release()
    {
        const SocketHandle handle = m_handle;
        m_handle = kNoSocket;
        return handle;
    }
    void reset(SocketHandle handle = kNoSocket);
    explicit operator bool() const { return m_handle != kNoSocket; }

private:
    SocketHandle m_handle = kNoSocket;
};

// Every call returns 0 or a socket code; a passed deadline is kCancelled.

// Addresses of a host for a stream connection (kHostNotFound, kTryAgain).
int resolve(const std::string &host, int port, std::vector<SocketAddress> &addresses);
// This computer's name as announced: its official name when it resolves.
int localHostName(std::string &name);

int connectStream(const SocketAddress &to, const Deadline &deadline, Socket &connected);
// The same from a local address of the caller's choosing (port 0: any free one).
int connectStreamFrom(const SocketAddress &from, const SocketAddress &to, const Deadline &deadline,
                      Socket &connected);
int sendAll(SocketHandle socket, std::string_view bytes, const Deadline &deadline);
// Bytes read, 0 when the peer ended the stream, -1 with `error` set.
long long receiveSome(SocketHandle socket, char *buffer, std::size_t size, const Deadline &deadline,
                      int &error);
int localAddress(SocketHandle socket, SocketAddress &address);
int peerAddress(SocketHandle socket, SocketAddress &address);
// Waits, reading nothing, until the peer ends or resets the stream: 0 then;
// bytes waiting to be read are no end. (On Windows an orderly end behind
// unread bytes shows only once they are read; a reset shows at once.)
int waitForEnd(SocketHandle socket, const Deadline &deadline);
// Closing then resets the connection instead of lingering.
int setLingerOff(SocketHandle socket);
// Small requests and replies do not wait for an acknowledgement.
void setNoDelay(SocketHandle socket);
// A listener on `address` (port 0: any free one) for `backlog` waiting
// connections; the broker's callback needs one.
int listenOn(const SocketAddress &address, Socket &listener, int backlog = 1);
int acceptBefore(SocketHandle listener, const Deadline &deadline, Socket &accepted, SocketAddress &peer);
// Resets the connection now and keeps the handle's number taken until it is
// closed, so that no new socket gets it while callers still hold it.
void abortKeepingHandle(SocketHandle socket);
// The broker's handle 0 means "no link": a socket that got 0 is moved off it.
// On failure the socket is closed and kNoSocket returned.
SocketHandle avoidZero(SocketHandle socket);

// Where a local service of this name listens by default:
// /run/NAME/socket, on Windows the pipe \\.\pipe\NAME.
std::string localServiceName(const std::string &service);

// The local single sign-on service: a Unix-domain socket path, or on
// Windows a named pipe (\\.\pipe\NAME).
class LocalStream
{
public:
    LocalStream() = default;
    ~LocalStream() { close(); }
    LocalStream(const LocalStream &) = delete;
    LocalStream &operator=(const LocalStream &) = delete;

    // False when nothing answers at `name` before the deadline.
    bool connect(const std::string &name, const Deadline &deadline);
    bool sendAll(std::string_view bytes, const Deadline &deadline);
    // Bytes read, 0 at the end of the stream, -1 on failure or deadline.
    long long receiveSome(char *buffer, std::size_t size, const Deadline &deadline);
    bool isOpen() const { return m_handle != kNoSocket; }
    void close();

private:
    friend class LocalListener;
    std::intptr_t m_handle = kNoSocket;
};

// The service's side: callers of this computer, each known by the account
// the operating system says runs it, never by what it sends.
class LocalListener
{
public:
    LocalListener() = default;
    ~LocalListener();
    LocalListener(const LocalListener &) = delete;
    LocalListener &operator=(const LocalListener &) = delete;

    // Everyone on this computer may connect; the account decides. Empty on
    // success, else why not.
    std::string listen(const std::string &name);
    // The next caller and its account (empty when it cannot be told);
    // false on deadline, failure or stop().
    bool accept(const Deadline &deadline, LocalStream &caller, std::string &account);
    // Wakes a waiting accept() for good (from another thread).
    void stop();

private:
    struct State;
    State *m_state = nullptr;
};

// A file only its owner may read or write (mode 0600; on Windows an access
// list of the owner, the system and administrators). Each returns empty on
// success, else why not.
// Reads at most `limit` bytes; a file others may read or write is refused.
std::string readPrivateFile(const std::string &path, std::size_t limit, std::string &content);
// Never replaces an existing file; a half-written file is removed.
std::string createPrivateFile(const std::string &path, std::string_view content);

// A service's request to stop: an interrupt or termination signal, on
// Windows the console's control events. Made before any thread starts, so
// that the signals come to wait() and to no other thread.
class StopRequests
{
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests &) = delete;
    StopRequests &operator=(const StopRequests &) = delete;
    void wait();

private:
    unsigned long long m_saved[16] = {}; // the signal mask before
};

// What a program run by the system's service manager tells it.
class ServiceReport
{
public:
    virtual ~ServiceReport() = default;
    // Started: serving from now on, and taking stop requests.
    virtual void running() = 0;
    // The service's log (on Windows the Application event log).
    virtual void info(const std::string &line) = 0;
    virtual void error(const std::string &line) = 0;
};

// Runs `serve` as the service `name` for the service manager that started
// this process (the Windows service control manager). The manager sees the
// service starting until serve() calls running(), stopping once
// StopRequests::wait() has returned for the manager's stop or the system's
// shut-down, and stopped when serve() returns; its result is the service's
// exit code (0: stopped cleanly). Empty on success, else why the service
// could not run: a process the manager did not start, or a system whose
// init system runs services in the foreground (POSIX).
std::string runService(const std::string &name, const std::function<int(ServiceReport &)> &serve);

struct ServiceDefinition
{
    std::string name;
    std::string displayName;
    std::string description;
    // After this program's own path, which is quoted.
    std::vector<std::string> arguments;
};
// Installs this program as the service, started with the system under the
// system's own account (Windows' LocalSystem). Empty on success, else why not.
std::string installService(const ServiceDefinition &service);
// Stops the service when it runs, then removes it. Empty on success, else why not.
std::string uninstallService(const std::string &name);

// The account this process runs as; empty when it has none.
std::string accountName();

enum class StandardStream
{
    Input,
    Output,
    Error
};
bool isTerminal(StandardStream stream);

// Standard input's echo is off while one lives, when it is a terminal.
class EchoOff
{
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool m_changed = false;
    unsigned long long m_saved[8] = {}; // the terminal's mode before
};

// The folder of the running program; empty when it cannot be told.
std::filesystem::path executableFolder();

} // namespace platform
