// The platform layer on Linux and other POSIX systems.
#include "platform/bsd_sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// EAGAIN and EWOULDBLOCK (and similar pairs) may share a value; the first
// match wins, so aliases map the same way. A send to a peer that has gone
// fails with EPIPE here where it is a reset elsewhere: the link is lost.
constexpr std::pair<int, int> kErrnoCodes[] = {
    {EINTR, 10004},        {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},
    {EWOULDBLOCK, 10035},  {EAGAIN, 10035},          {EINPROGRESS, 10036},     {EALREADY, 10037},
    {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},     {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {ENOBUFS, 10055},         {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
    {ELOOP, 10062},        {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},    {EUSERS, 10068},          {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},      {EPIPE, 10054},
};

// The socket code of an errno; one without a socket meaning keeps its number.
int codeOf(int err)
{
    for (const auto &[posix, socketCode] : kErrnoCodes) {
        if (posix == err) {
            // Both a send that fails with EPIPE and a receive that fails with ECONNRESET come back
            // as 10054, so callers test one code for a lost link.
            return socketCode;
        }
    }
    // Connecting to a socket path that does not exist gives ENOENT, which is not in the table and
    // so comes back as the plain errno.
    return err;
}

} // namespace

// Call this straight after the failing call, because any later system call may overwrite errno.
int lastCode()
{
    return codeOf(errno);
}

namespace {

// Milliseconds left for poll(): -1 without a deadline, 0 once passed.
int pollTimeout(const Deadline &deadline)
{
    if (!deadline) {
        return -1;
    }
    // Rounding up keeps a wait from ending early: with 0.3 ms left, poll() gets 1 rather than 0.
    // The cap of 1 << 30 keeps the cast to int within range.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

} // namespace

// 0 when ready, else the code (kCancelled once the deadline passed).
int waitFor(SocketHandle socket, Wait what, const Deadline &deadline)
{
    // The timeout is worked out anew on each round from the fixed deadline, so repeated signals
    // cannot stretch the wait.
    for (;;) {
        // POLLRDHUP alone: data waiting does not wake the poll, the peer's end does.
        const short events = what == Wait::Read    ? short{POLLIN}
                             : what == Wait::Write ? short{POLLOUT}
                                                   : short{POLLRDHUP};
        pollfd p{native(socket), events, 0};
        const int ready = ::poll(&p, 1, pollTimeout(deadline));
        // poll() also reports errors and hang-ups nobody asked for, so 0 means "try the call now",
        // not "it will succeed". The next call on the socket tells which.
        if (ready > 0) {
            return 0;
        }
        // A deadline already past still gets one poll with timeout 0, so a socket that is ready
        // wins over an expired deadline.
        if (ready == 0) {
            return kCancelled;
        }
        if (errno != EINTR) {
            return lastCode();
        }
    }
}

namespace {

// On failure the caller's socket is left as it was and the code is returned.
int newSocket(int family, int type, Socket &socket)
{
    // Non-blocking mode is what lets waitFor() enforce deadlines, since a blocking call could
    // outlast them. Setting close-on-exec in the same call leaves no gap in which another thread's
    // fork and exec could inherit the descriptor.
    const int created = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (created < 0) {
        return lastCode();
    }
    socket.reset(created);
    return 0;
}

} // namespace

int newStreamSocket(int family, Socket &socket)
{
    return newSocket(family, SOCK_STREAM, socket);
}

// Connects a non-blocking socket before the deadline.
int finishConnect(SocketHandle socket, const sockaddr *to, socklen_t length, const Deadline &deadline)
{
    // A connection may complete at once, as it commonly does on a Unix-domain socket; then there
    // is nothing to wait for.
    if (::connect(native(socket), to, length) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS && errno != EAGAIN) {
        return lastCode();
    }
    // The socket turns writable when the attempt is over, whether it worked or not, so the outcome
    // still has to be asked for below.
    if (const int waited = waitFor(socket, Wait::Write, deadline); waited != 0) {
        return waited;
    }
    // SO_ERROR holds the outcome as an errno value, not in errno itself, hence codeOf() and not
    // lastCode(). A refused connection reads ECONNREFUSED here and is returned as 10061.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(native(socket), SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0 ? 0 : codeOf(error);
}

long long sendOnce(SocketHandle socket, std::string_view bytes)
{
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which ends the
    // process by default. The result may be less than the size asked for, or -1 with the reason in
    // errno.
    return ::send(native(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

long long receiveOnce(SocketHandle socket, char *buffer, std::size_t size)
{
    // 0 means the peer ended its side in order; -1 leaves the reason in errno, which includes
    // EAGAIN when nothing has arrived yet.
    return ::recv(native(socket), buffer, size, 0);
}

// Returns 0 once the peer has closed its sending side or the link has broken, and consumes no
// bytes, so whatever was waiting can still be received.
int waitForEnd(SocketHandle socket, const Deadline &deadline)
{
    return waitFor(socket, Wait::End, deadline);
}

int setLingerOff(SocketHandle socket)
{
    // This switches lingering on with a time of zero: the next close drops unsent data and resets
    // a TCP connection instead of ending it in order. Nothing happens until that close.
    const linger value{1, 0};
    return ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 ? 0 : lastCode();
}

void setNoDelay(SocketHandle socket)
{
    // Small writes go out at once instead of being held back to be merged. The result is ignored
    // because a failure costs only delay.
    const int on = 1;
    ::setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A service restarted on its fixed port need not wait for old connections.
void prepareListener(SocketHandle socket)
{
    // The option is consulted by bind(), so it has to be set before the listener is bound.
    const int on = 1;
    ::setsockopt(native(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int acceptBefore(SocketHandle listener, const Deadline &deadline, Socket &accepted, SocketAddress &peer)
{
    // A caller may vanish between the poll and the accept. The loop then waits for the next one
    // under the same deadline instead of reporting a failure.
    for (;;) {
        if (const int waited = waitFor(listener, Wait::Read, deadline); waited != 0) {
            return waited;
        }
        // The length goes in as the room available in peer and comes back as the size of the
        // address written, which setLength() then records.
        socklen_t length = SocketAddress::kCapacity;
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both
        // flags are asked for again.
        const int taken = ::accept4(native(listener), static_cast<sockaddr *>(peer.raw()), &length,
                                    SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (taken >= 0) {
            peer.setLength(static_cast<int>(length));
            accepted.reset(taken);
            return 0;
        }
        // These three mean "no connection this time"; any other errno concerns the listener itself
        // and ends the wait.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            return lastCode();
        }
    }
}

// Ends the connection while its descriptor number stays taken, so another thread still holding the
// number cannot hit an unrelated new socket. The owner still has to close the handle later.
void abortKeepingHandle(SocketHandle socket)
{
    // This must come before dup3(), which closes the old socket as it replaces it; the zero linger
    // turns that close into a reset.
    setLingerOff(socket);
    const int placeholder = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // If no placeholder can be opened, shutdown() ends both directions instead, and the number
    // stays taken because the socket is not closed.
    if (placeholder >= 0) {
        ::dup3(placeholder, native(socket), O_CLOEXEC);
        ::close(placeholder);
    } else {
        ::shutdown(native(socket), SHUT_RDWR);
    }
}

// The handle passed in may be closed here, so callers must go on with the returned one.
SocketHandle avoidZero(SocketHandle socket)
{
    if (socket != 0) {
        return socket;
    }
    // Asks for the lowest free number from 1 up. The old descriptor is closed even if this fails,
    // so the result is then kNoSocket and nothing is left open. The copy shares the non-blocking
    // mode, but close-on-exec has to be asked for again.
    const int moved = ::fcntl(native(socket), F_DUPFD_CLOEXEC, 1);
    ::close(native(socket));
    return moved < 0 ? kNoSocket : moved;
}

// ---- the local single sign-on service: a Unix-domain socket ----

namespace {

bool unixAddress(const std::string &path, sockaddr_un &address)
{
    address = {};
    // Equal length is refused too, because the terminating zero needs a place: with the 108 bytes
    // Linux has, the longest path is 107. The zeroed structure supplies that terminator.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    return true;
}

// The account of a user id, empty when there is none.
std::string accountOfUid(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    // The entry's strings live in this buffer, so the name is copied into the returned string
    // before the buffer goes. An entry too large for it counts as not found.
    std::vector<char> buffer(16384);
    // An unknown user id is no error to getpwuid_r(): it returns 0 and leaves found null, so both
    // have to be tested.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    return found->pw_name;
}

} // namespace

std::string localServiceName(const std::string &service)
{
    // The folder under /run must exist already, since binding creates the socket file but no
    // folders.
    return "/run/" + service + "/socket";
}

bool LocalStream::connect(const std::string &name, const Deadline &deadline)
{
    // Any earlier connection is dropped first, so after a failed connect() the stream is closed
    // rather than still on its old peer.
    close();
    sockaddr_un address{};
    if (!unixAddress(name, address)) {
        return false;
    }
    Socket socket;
    if (newSocket(AF_UNIX, SOCK_STREAM, socket) != 0 ||
        finishConnect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address, deadline) !=
            0) {
        return false;
    }
    // Ownership passes to the stream only now; until here the local Socket held the descriptor.
    m_handle = socket.release();
    return true;
}

bool LocalStream::sendAll(std::string_view bytes, const Deadline &deadline)
{
    // The platform:: prefix is needed because the member of the same name hides the free function.
    return isOpen() && platform::sendAll(m_handle, bytes, deadline) == 0;
}

long long LocalStream::receiveSome(char *buffer, std::size_t size, const Deadline &deadline)
{
    int error = 0;
    // The error code is dropped here, so a closed stream, a timeout and a broken link all read as
    // -1, while 0 remains the orderly end.
    return isOpen() ? platform::receiveSome(m_handle, buffer, size, deadline, error) : -1;
}

void LocalStream::close()
{
    if (m_handle != kNoSocket) {
        ::close(native(m_handle));
        // Forgetting the number makes a second close() harmless; otherwise it could close a
        // descriptor that has since been reused.
        m_handle = kNoSocket;
    }
}

// What a listening service owns: accept() polls the listener together with wake[0], stop() writes
// to wake[1], and the destructor removes the file at path.
struct LocalListener::State
{
    Socket listener;
    int wake[2] = {-1, -1};
    std::string path;
};

// Frees the state that accept() and stop() use, so stop and join any accepting thread first. If
// listen() never succeeded, no file is removed.
LocalListener::~LocalListener()
{
    if (m_state != nullptr) {
        ::unlink(m_state->path.c_str());
        for (const int end : m_state->wake) {
            if (end >= 0) {
                ::close(end);
            }
        }
        delete m_state;
    }
}

std::string LocalListener::listen(const std::string &name)
{
    sockaddr_un address{};
    if (!unixAddress(name, address)) {
        return "the socket path is empty or too long";
    }
    // A socket left by an earlier run is replaced; any other file is not.
    struct stat existing
    {
    };
    // lstat() looks at the name itself, so even a symbolic link that leads to a socket is refused.
    if (::lstat(name.c_str(), &existing) == 0 && !S_ISSOCK(existing.st_mode)) {
        return "\"" + name + "\" exists and is not a socket";
    }
    // The state stays local until every step has worked, so m_state is not set by a failed
    // listen() and accept() then returns false.
    auto state = std::make_unique<State>();
    state->path = name;
    if (newSocket(AF_UNIX, SOCK_STREAM, state->listener) != 0) {
        return std::strerror(errno);
    }
    ::unlink(name.c_str());
    // The order matters: bind() creates the file, chmod() lets every account connect (that takes
    // write permission), and only then does listen() admit callers. The pipe comes last, so a
    // failure anywhere in the chain leaves no pipe ends to close.
    if (::bind(native(state->listener.get()), reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
            0 ||
        ::chmod(name.c_str(), 0666) != 0 || ::listen(native(state->listener.get()), 64) != 0 ||
        ::pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The text is taken before unlink(), which could overwrite errno.
        const std::string why = std::strerror(errno);
        ::unlink(name.c_str());
        return why;
    }
    m_state = state.release();
    return {};
}

bool LocalListener::accept(const Deadline &deadline, LocalStream &caller, std::string &account)
{
    if (m_state == nullptr) {
        return false;
    }
    for (;;) {
        pollfd fds[2] = {{native(m_state->listener.get()), POLLIN, 0}, {m_state->wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, pollTimeout(deadline));
        // The wake pipe is looked at before the listener, so a stop wins even when a caller is
        // already waiting.
        if (ready == 0 || (ready < 0 && errno != EINTR) || fds[1].revents != 0) {
            return false;
        }
        if (ready < 0 || fds[0].revents == 0) {
            continue;
        }
        const int taken =
            ::accept4(native(m_state->listener.get()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (taken < 0) {
            continue;
        }
        // Who asks is what the kernel says of the peer.
        ucred peer{};
        socklen_t length = sizeof peer;
        // An unknown peer gives an empty account, yet accept() still returns true, so the user of
        // the result has to check for it.
        account = ::getsockopt(taken, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? accountOfUid(peer.uid)
                                                                                    : std::string();
        // Closes whatever the stream held before, which would otherwise leak when the handle is
        // replaced.
        caller.close();
        caller.m_handle = taken;
        return true;
    }
}

void LocalListener::stop()
{
    if (m_state != nullptr) {
        const char byte = 1;
        // The byte is never read, so the pipe stays readable: an accept() that starts after stop()
        // returns false as well. The pipe does not block, so a full one cannot hold up stop(), and
        // it already wakes the poll.
        [[maybe_unused]] const ssize_t written = ::write(m_state->wake[1], &byte, 1);
    }
}

std::string accountName()
{
    return accountOfUid(::getuid());
}

// ---- private files ----

namespace {

struct FileCloser
{
    int descriptor;
    ~FileCloser()
    {
        // A failed open leaves -1 here, which must not be closed.
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
};

} // namespace

std::string readPrivateFile(const std::string &path, std::size_t limit, std::string &content)
{
    const FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.descriptor < 0) {
        return std::strerror(errno);
    }
    struct stat info
    {
    };
    // The checks use the open descriptor rather than the path, so they concern the very file that
    // is read below, even if the name is replaced meanwhile.
    if (::fstat(file.descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    // Any group or other bit is enough to refuse: 0640 fails, while 0600 and 0400 pass.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return "others may read it; make it mode 0600";
    }
    // At most limit bytes are taken: with a limit of 64, a file of 100 bytes yields its first 64
    // and no error.
    content.assign(limit, '\0');
    const ssize_t got = ::read(file.descriptor, content.data(), limit);
    if (got < 0) {
        content.clear();
        return std::strerror(errno);
    }
    // Cuts the buffer to what was read; an empty file gives empty content and still succeeds.
    content.resize(static_cast<std::size_t>(got));
    return {};
}

std::string createPrivateFile(const std::string &path, std::string_view content)
{
    // O_EXCL makes an existing name, symbolic links included, an error instead of overwriting it.
    // The mode is given at creation, so there is no moment when others could open the file, and
    // readPrivateFile() will accept it.
    const FileCloser file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (file.descriptor < 0) {
        return std::strerror(errno);
    }
    // Success is reported only once the content has been flushed to the disk; a file that could
    // not be completed is removed.
    if (::write(file.descriptor, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::fsync(file.descriptor) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        return why;
    }
    return {};
}

// ---- the terminal ----

bool isTerminal(StandardStream stream)
{
    const int descriptor = stream == StandardStream::Input    ? STDIN_FILENO
                           : stream == StandardStream::Output ? STDOUT_FILENO
                                                              : STDERR_FILENO;
    return ::isatty(descriptor) != 0;
}

// The terminal's settings are kept as raw bytes in m_saved, so they must fit the storage named
// here.
static_assert(sizeof(termios) <= sizeof(unsigned long long[8]));

EchoOff::EchoOff()
{
    termios saved{};
    // With input from a pipe or a file there is no echo to turn off, and the settings are left
    // alone.
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    std::memcpy(m_saved, &saved, sizeof saved);
    termios silent = saved;
    // Only the echo flag is cleared, so line editing and the interrupt key work as before.
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also throws away input typed but not yet read, so keys pressed before the prompt
    // do not become part of the answer.
    m_changed = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
}

EchoOff::~EchoOff()
{
    if (m_changed) {
        termios saved{};
        std::memcpy(&saved, m_saved, sizeof saved);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
}

// ---- the executable's folder ----

std::filesystem::path executableFolder()
{
    std::error_code error;
    // The link names the running program whatever the working directory or the name it was started
    // by. The error_code form reports failure as an empty path instead of throwing: /opt/app/serve
    // gives /opt/app.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

} // namespace platform
