// The platform layer on Windows: Winsock, named pipes, the process token.
#include "platform/bsd_sockets.h"
#include "platform/windows_support.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
#include <aclapi.h>
#include <io.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// The static local runs WSAStartup on the first call and WSACleanup at process exit; the language
// makes that first run happen once even when threads arrive together. A failed start is not
// reported here, so callers learn of it from the error of their next socket call.
void startSockets()
{
    struct Session
    {
        Session()
        {
            WSADATA data{};
            started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }
        ~Session()
        {
            // WSACleanup must pair with a successful WSAStartup, hence the flag.
            if (started) {
                ::WSACleanup();
            }
        }
        bool started = false;
    };
    static Session session;
}

// Winsock keeps the code per thread and a later call may replace it, so read it straight after the
// call that failed.
int lastCode()
{
    return ::WSAGetLastError();
}

namespace {

// Milliseconds left; INFINITE without a deadline, 0 once passed.
DWORD millisecondsLeft(const Deadline &deadline)
{
    if (!deadline) {
        return INFINITE;
    }
    // Rounding up keeps a wait from ending early: 0.3 ms left becomes 1, not 0, which would turn
    // the last stretch into a busy poll. The cap of 1 << 30 fits a signed int and cannot collide
    // with INFINITE.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 1 << 30));
}

} // namespace

// 0 when ready, else the code (kCancelled once the deadline passed). A
// failed connect shows in the exception set.
int waitFor(SocketHandle socket, Wait what, const Deadline &deadline)
{
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(native(socket), &ready);
    FD_SET(native(socket), &failed);
    // Without a deadline the pointer stays null and select blocks until something happens. With
    // 2500 ms left the limit is 2 s and 500000 us; a deadline already passed gives zero, which
    // makes select a single poll.
    timeval limit{};
    timeval *timeout = nullptr;
    if (deadline) {
        const DWORD left = millisecondsLeft(deadline);
        limit.tv_sec = static_cast<long>(left / 1000);
        limit.tv_usec = static_cast<long>((left % 1000) * 1000);
        timeout = &limit;
    }
    // Winsock ignores the first argument. A socket in the exception set counts as ready too, so 0
    // means "try the operation now", not that it will succeed.
    const int count = ::select(0, what == Wait::Read ? &ready : nullptr,
                               what == Wait::Write ? &ready : nullptr, &failed, timeout);
    if (count == 0) {
        return kCancelled;
    }
    return count == SOCKET_ERROR ? lastCode() : 0;
}

// The result is a non-blocking TCP socket that child processes do not inherit. Waiting is done in
// waitFor, so a deadline can be kept, which a blocking call would not allow.
int newStreamSocket(int family, Socket &socket)
{
    startSockets();
    const SOCKET created =
        ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (created == INVALID_SOCKET) {
        return lastCode();
    }
    // Ownership passes before the mode is set, so on a failure below the caller's Socket holds the
    // handle and closes it.
    socket.reset(static_cast<SocketHandle>(created));
    u_long nonBlocking = 1;
    if (::ioctlsocket(created, FIONBIO, &nonBlocking) != 0) {
        return lastCode();
    }
    return 0;
}

int finishConnect(SocketHandle socket, const sockaddr *to, socklen_t length, const Deadline &deadline)
{
    if (::connect(native(socket), to, length) == 0) {
        return 0;
    }
    // On a non-blocking socket WSAEWOULDBLOCK means the connect is under way; other codes are
    // final.
    if (lastCode() != WSAEWOULDBLOCK) {
        return lastCode();
    }
    if (const int waited = waitFor(socket, Wait::Write, deadline); waited != 0) {
        return waited;
    }
    // waitFor returns 0 for a refused connect as well as for a made one. SO_ERROR tells them
    // apart: 0 when connected, otherwise the code of the failure.
    int error = 0;
    int size = sizeof error;
    ::getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size);
    return error;
}

// A megabyte at most a call: the calls take an int.
long long sendOnce(SocketHandle socket, std::string_view bytes)
{
    // The count sent may be smaller than the bytes given, both through this cap and because the
    // socket's buffer is full, so the caller must go on from the returned count. A failure gives
    // -1, with the reason in lastCode.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    return ::send(native(socket), bytes.data(), chunk, 0);
}

long long receiveOnce(SocketHandle socket, char *buffer, std::size_t size)
{
    // Returns 0 when the peer has ended its side and -1 on failure, which includes WSAEWOULDBLOCK
    // when nothing has arrived yet.
    return ::recv(native(socket), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
}

int waitForEnd(SocketHandle socket, const Deadline &deadline)
{
    // Asked for out-of-band data only, which nobody sends: the poll wakes for
    // the end or a reset, which it reports whatever is asked for.
    for (;;) {
        WSAPOLLFD watched{native(socket), POLLRDBAND, 0};
        // Worked out anew on each pass, so waking up for something else does not extend the
        // deadline. WSAPoll takes -1, not INFINITE, for a wait without limit.
        const DWORD left = millisecondsLeft(deadline);
        const int ready = ::WSAPoll(&watched, 1, left == INFINITE ? -1 : static_cast<INT>(left));
        if (ready == SOCKET_ERROR) {
            return lastCode();
        }
        if (ready == 0) {
            return kCancelled;
        }
        if ((watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return 0;
        }
    }
}

int setLingerOff(SocketHandle socket)
{
    // Despite the method's name this switches lingering on, with a time of zero: closing the
    // socket then drops unsent data and sends a reset instead of the usual orderly end.
    const linger value{1, 0};
    return ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&value),
                        sizeof value) == 0
               ? 0
               : lastCode();
}

void setNoDelay(SocketHandle socket)
{
    // Turns off the delay that gathers small writes into larger packets, so a short request leaves
    // at once. The result is ignored because a failure costs only speed.
    const BOOL on = TRUE;
    ::setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

// Nobody else may take the port over while it waits.
void prepareListener(SocketHandle socket)
{
    // This has to be set before the socket is bound; afterwards it no longer governs who may share
    // the port.
    const BOOL exclusive = TRUE;
    ::setsockopt(native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive),
                 sizeof exclusive);
}

int acceptBefore(SocketHandle listener, const Deadline &deadline, Socket &accepted, SocketAddress &peer)
{
    // A caller can vanish between the wait and the accept, which then reports WSAEWOULDBLOCK or
    // WSAECONNRESET. That is no fault of the listener, so the loop waits for the next caller,
    // still under the same absolute deadline.
    for (;;) {
        if (const int waited = waitFor(listener, Wait::Read, deadline); waited != 0) {
            return waited;
        }
        // Goes in as the room available and comes back as the size of the peer's address, which
        // setLength records.
        int length = SocketAddress::kCapacity;
        const SOCKET taken = ::accept(native(listener), static_cast<sockaddr *>(peer.raw()), &length);
        if (taken != INVALID_SOCKET) {
            peer.setLength(length);
            accepted.reset(static_cast<SocketHandle>(taken));
            // The mode is set explicitly so that the accepted socket works with waitFor like one
            // from newStreamSocket. If this fails, the accepted Socket already owns the handle.
            u_long nonBlocking = 1;
            return ::ioctlsocket(taken, FIONBIO, &nonBlocking) == 0 ? 0 : lastCode();
        }
        if (lastCode() != WSAEWOULDBLOCK && lastCode() != WSAECONNRESET && lastCode() != WSAEINTR) {
            return lastCode();
        }
    }
}

void abortKeepingHandle(SocketHandle socket)
{
    // Windows cannot put another object under a socket's handle; the handle
    // stays open and ends both ways now, and closing it later resets.
    setLingerOff(socket);
    ::shutdown(native(socket), SD_BOTH);
}

SocketHandle avoidZero(SocketHandle socket)
{
    return socket; // a Windows socket is never 0
}

// ---- text and messages of the system, shared with windows_service.cpp ----

std::wstring wide(const std::string &text)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call only measures, the second fills. Because the length is passed explicitly, no
    // terminating null is counted: the two UTF-8 bytes of "é" give a size of 1.
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string narrow(const std::wstring &text)
{
    if (text.empty()) {
        return {};
    }
    // The same measure-then-fill pair as in wide, in the other direction: one wide "é" gives a
    // size of 2.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

std::string systemMessage(DWORD code)
{
    // The system allocates the text, which is why it is released with LocalFree. If the code has
    // no message the pointer stays null and the number is reported instead, as in "error 12345".
    wchar_t *text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = text != nullptr ? narrow(text) : "error " + std::to_string(code);
    ::LocalFree(text);
    // System messages end in a full stop and a line break; taking them off lets the text stand
    // inside a longer sentence. "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// ---- the local single sign-on service: a named pipe ----

namespace {

// "\\.\pipe\NAME" for a plain name; a full pipe path is kept.
std::wstring pipePath(const std::string &name)
{
    const std::wstring given = wide(name);
    // rfind with position 0 tests for a prefix without searching further. Keeping a full path
    // means the result of localServiceName can be passed in as well as the bare name.
    return given.rfind(L"\\\\.\\pipe\\", 0) == 0 ? given : L"\\\\.\\pipe\\" + given;
}

HANDLE pipe(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// Owns one kernel handle and closes it on leaving scope. Both null and INVALID_HANDLE_VALUE count
// as empty, because CreateEventW reports failure with the first and CreateFileW with the second.
// Copying is barred since two owners would close the handle twice.
class Handle
{
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~Handle()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_handle);
        }
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }
    // Hands ownership to the caller; the null left behind makes the destructor do nothing.
    HANDLE release() { return std::exchange(m_handle, nullptr); }
    explicit operator bool() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

// One overlapped read or write, finished or cancelled by the deadline.
long long overlapped(HANDLE file, bool writing, void *buffer, DWORD size, const Deadline &deadline)
{
    // Returns the bytes moved, 0 when the other end has closed the pipe, and -1 for a failure or a
    // passed deadline. The event is manual-reset, as overlapped requests need, and belongs to this
    // one request, so a read and a write running together cannot wake each other.
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        return -1;
    }
    OVERLAPPED request{};
    request.hEvent = event.get();
    DWORD done = 0;
    const BOOL atOnce = writing ? ::WriteFile(file, buffer, size, &done, &request)
                                : ::ReadFile(file, buffer, size, &done, &request);
    if (!atOnce) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
            return 0;
        }
        // ERROR_IO_PENDING is the normal case: the request was taken and completes later through
        // the event.
        if (error != ERROR_IO_PENDING) {
            return -1;
        }
        // After cancelling, the code must wait until the request has really finished. The system
        // may still write to the buffer and to the OVERLAPPED structure on this stack frame, and
        // returning earlier would let it write into memory already reused.
        if (::WaitForSingleObject(event.get(), millisecondsLeft(deadline)) != WAIT_OBJECT_0) {
            ::CancelIoEx(file, &request);
            ::GetOverlappedResult(file, &request, &done, TRUE);
            return -1;
        }
        if (!::GetOverlappedResult(file, &request, &done, FALSE)) {
            const DWORD failed = ::GetLastError();
            return failed == ERROR_BROKEN_PIPE || failed == ERROR_PIPE_NOT_CONNECTED ? 0 : -1;
        }
    }
    return static_cast<long long>(done);
}

// "DOMAIN\name" of a token's user, empty when it cannot be told.
std::string accountOfToken(HANDLE token)
{
    // The first call is expected to fail and yields the size needed; a size still at 0 means the
    // token could not be queried at all.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return {};
    }
    // The SID lies inside buffer, so buffer must outlive its use here.
    PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    // A SID that belongs to something other than a user account, such as a group, gives the empty
    // string. So does a name that does not fit the 256 characters.
    if (!::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) ||
        use != SidTypeUser) {
        return {};
    }
    const std::string user = narrow(name);
    return domainSize == 0 || domain[0] == L'\0' ? user : narrow(domain) + "\\" + user;
}

// The account of the process at the other end of a pipe: the operating
// system names the process; its token names the account.
std::string accountOfPipeClient(HANDLE pipeHandle)
{
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(pipeHandle, &pid)) {
        return {};
    }
    // The limited query right is enough to open the token and is granted in more cases than full
    // query access.
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    HANDLE token = nullptr;
    if (!process || !::OpenProcessToken(process.get(), TOKEN_QUERY, &token)) {
        return {};
    }
    // Takes over the raw token so that it is closed after accountOfToken has used it.
    Handle owned(token);
    return accountOfToken(token);
}

} // namespace

std::string localServiceName(const std::string &service)
{
    return "\\\\.\\pipe\\" + service;
}

bool LocalStream::connect(const std::string &name, const Deadline &deadline)
{
    // An open stream is dropped first, even if the new connect then fails.
    close();
    const std::wstring path = pipePath(name);
    for (;;) {
        // Identification only: the service may learn who calls, not act as them.
        const HANDLE opened =
            ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<std::intptr_t>(opened);
            return true;
        }
        // Busy means the pipe exists but its instances are taken, so waiting makes sense. For
        // other errors, such as no pipe of that name, the method gives up at once without using
        // the deadline.
        if (::GetLastError() != ERROR_PIPE_BUSY) {
            return false;
        }
        const DWORD left = millisecondsLeft(deadline);
        // Zero has to be caught here because WaitNamedPipeW reads it as "use the server's default
        // time", not as "do not wait". A successful wait reserves nothing: another client may take
        // the free instance first, so the loop opens again and may wait again.
        if (left == 0 || !::WaitNamedPipeW(path.c_str(), left == INFINITE ? NMPWAIT_WAIT_FOREVER : left)) {
            return false;
        }
    }
}

bool LocalStream::sendAll(std::string_view bytes, const Deadline &deadline)
{
    // The deadline covers the whole message, not one chunk. 150000 bytes go out as 65536, 65536
    // and 18928 if each write completes in full; a short write just moves the start of the next
    // chunk. After false, part of the message may already have been sent.
    while (isOpen() && !bytes.empty()) {
        std::string chunk(bytes.substr(0, 1 << 16));
        const long long sent =
            overlapped(pipe(m_handle), true, chunk.data(), static_cast<DWORD>(chunk.size()), deadline);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return isOpen();
}

long long LocalStream::receiveSome(char *buffer, std::size_t size, const Deadline &deadline)
{
    // A closed stream gives -1, which keeps it distinct from the 0 that overlapped returns when
    // the other end has closed.
    if (!isOpen()) {
        return -1;
    }
    return overlapped(pipe(m_handle), false, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 16)),
                      deadline);
}

void LocalStream::close()
{
    // Resetting the handle makes a second close harmless, which connect and accept rely on when
    // they close a stream that may not be open.
    if (m_handle != kNoSocket) {
        ::CloseHandle(pipe(m_handle));
        m_handle = kNoSocket;
    }
}

struct LocalListener::State
{
    std::wstring path;
    // Manual-reset and not reset in these methods: once stop has set it, later accepts that would
    // have to wait see it too.
    Handle stopEvent{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    PSECURITY_DESCRIPTOR security = nullptr;
    // The instance the next caller connects to: one always waits, so that a
    // caller never finds the name missing between two accepts.
    HANDLE pending = INVALID_HANDLE_VALUE;

    bool makeInstance(bool first)
    {
        // The pipe takes its access list from security, so that descriptor has to live as long as
        // instances are still being made. FALSE keeps child processes from inheriting the handle.
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
        // The first instance claims the name: a pipe someone else made first
        // under it makes this fail instead of sharing it.
        const DWORD openMode =
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        pending =
            ::CreateNamedPipeW(path.c_str(), openMode,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                               PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &attributes);
        // On failure pending holds INVALID_HANDLE_VALUE, which accept takes as the sign to try
        // again.
        return pending != INVALID_HANDLE_VALUE;
    }
};

LocalListener::~LocalListener()
{
    // Only pending and security need freeing by hand; the stop event closes itself when the state
    // is deleted.
    if (m_state != nullptr) {
        if (m_state->pending != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_state->pending);
        }
        ::LocalFree(m_state->security);
        delete m_state;
    }
}

// Returns an empty string on success, otherwise the reason. The state reaches m_state only after
// the steps have succeeded, so accept after a failed first listen returns false. Until then the
// descriptor is a raw pointer that State does not free, which is why the failure paths below
// release it themselves.
std::string LocalListener::listen(const std::string &name)
{
    auto state = std::make_unique<State>();
    state->path = pipePath(name);
    // Every signed-on user may connect and read and write; only the system
    // and administrators have full control.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;AU)",
                                                                SDDL_REVISION_1, &state->security, nullptr)) {
        return "the pipe's security could not be made";
    }
    if (!state->stopEvent) {
        ::LocalFree(state->security);
        return "no event for stopping";
    }
    if (!state->makeInstance(true)) {
        ::LocalFree(state->security);
        return "the pipe could not be made (is another service using the name?)";
    }
    m_state = state.release();
    return {};
}

bool LocalListener::accept(const Deadline &deadline, LocalStream &caller, std::string &account)
{
    if (m_state == nullptr) {
        return false;
    }
    // Makes up for an instance lost to a failed accept or one that could not be made after the
    // last caller.
    if (m_state->pending == INVALID_HANDLE_VALUE && !m_state->makeInstance(false)) {
        return false;
    }
    // From here the local Handle owns the instance, so leaving without a caller closes it.
    Handle instance(std::exchange(m_state->pending, INVALID_HANDLE_VALUE));
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED waiting{};
    waiting.hEvent = event.get();
    bool connected = ::ConnectNamedPipe(instance.get(), &waiting) != 0;
    if (!connected) {
        const DWORD error = ::GetLastError();
        // The caller connected between the making of the instance and this call. The API reports
        // that as an error, but the connection is good and no event will follow.
        if (error == ERROR_PIPE_CONNECTED) {
            connected = true;
        } else if (error == ERROR_IO_PENDING) {
            // The order matters: when both are signalled, the wait reports the lower index, so a
            // caller who has connected wins over a stop.
            const HANDLE events[2] = {event.get(), m_state->stopEvent.get()};
            const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, millisecondsLeft(deadline));
            if (woke == WAIT_OBJECT_0) {
                DWORD ignored = 0;
                connected = ::GetOverlappedResult(instance.get(), &waiting, &ignored, FALSE) != 0;
            } else {
                ::CancelIoEx(instance.get(), &waiting);
                // The wait for the cancelled request is needed because waiting lives on this stack
                // frame.
                DWORD ignored = 0;
                ::GetOverlappedResult(instance.get(), &waiting, &ignored, TRUE);
            }
        }
    }
    if (!connected) {
        return false; // the next accept makes a new instance
    }
    // The next instance is made before this caller is looked at, so the name stays reachable
    // meanwhile. A failure does not affect the present caller; the next accept tries again.
    m_state->makeInstance(false);
    // This is empty when the account cannot be told, and accept still returns true, so whoever
    // decides on access must treat an empty account as unknown.
    account = accountOfPipeClient(instance.get());
    caller.close();
    caller.m_handle = reinterpret_cast<std::intptr_t>(instance.release());
    return true;
}

void LocalListener::stop()
{
    // Wakes an accept that is waiting for a caller, which then returns false. Without a successful
    // listen there is nothing to stop.
    if (m_state != nullptr) {
        ::SetEvent(m_state->stopEvent.get());
    }
}

std::string accountName()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    Handle owned(token);
    return accountOfToken(token);
}

// ---- private files ----

namespace {

// Who may hold a private file's rights: its owner, the owner's rights,
// the system and administrators.
bool mayHoldPrivateFile(PSID sid, PSID owner)
{
    // The owner is tested for null first because EqualSid needs two valid SIDs. The owner-rights
    // SID is the one createPrivateFile grants access to, so files made there pass this check.
    return (owner != nullptr && ::EqualSid(sid, owner)) || ::IsWellKnownSid(sid, WinCreatorOwnerRightsSid) ||
           ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Empty when only those may read or write the open file, else why not.
std::string othersMayUse(HANDLE file)
{
    // owner and dacl point into the block returned in security, so it is freed only after the last
    // entry has been checked.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          &owner, nullptr, &dacl, nullptr, &security) != ERROR_SUCCESS) {
        return "its access list cannot be read";
    }
    std::string why;
    // A missing list grants everyone full access, whereas a list with no entries grants nobody
    // any; the latter passes the loop with no complaint.
    if (dacl == nullptr) {
        why = "everyone may read it; give only its owner access";
    }
    // WRITE_DAC and WRITE_OWNER count as use because their holder could grant himself the rest. An
    // entry that gives others just the right to read attributes is let through.
    constexpr DWORD kUse = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                           GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
    for (DWORD i = 0; why.empty() && i < dacl->AceCount; ++i) {
        void *entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) {
            why = "its access list cannot be read";
        } else if (static_cast<ACE_HEADER *>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            // The SID is stored in place at the end of the entry, so the address of SidStart is
            // the SID itself.
            const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
            if ((allowed->Mask & kUse) != 0 &&
                !mayHoldPrivateFile(const_cast<DWORD *>(&allowed->SidStart), owner)) {
                why = "others may read it; give only its owner access";
            }
        }
    }
    ::LocalFree(security);
    return why;
}

} // namespace

std::string readPrivateFile(const std::string &path, std::size_t limit, std::string &content)
{
    // READ_CONTROL is needed for othersMayUse to read the access list. Sharing for reading alone
    // keeps the file from being opened for writing while it is checked and read.
    const Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return systemMessage(::GetLastError());
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return "not a regular file";
    }
    // The check uses the open handle, not the path, so the file examined is the one read below
    // even if the name is pointed elsewhere in between.
    if (const std::string why = othersMayUse(file.get()); !why.empty()) {
        return why;
    }
    // The string serves as the read buffer and is then cut to what arrived: with a limit of 4096,
    // a 10-byte file leaves 10 bytes. On the earlier failures content is left as it was.
    content.assign(limit, '\0');
    DWORD got = 0;
    if (!::ReadFile(file.get(), content.data(), static_cast<DWORD>(limit), &got, nullptr)) {
        content.clear();
        return systemMessage(::GetLastError());
    }
    content.resize(got);
    return {};
}

std::string createPrivateFile(const std::string &path, std::string_view content)
{
    PSECURITY_DESCRIPTOR security = nullptr;
    // Protected from inheritance: only the owner, the system and administrators.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)",
                                                                SDDL_REVISION_1, &security, nullptr)) {
        return "the file's security could not be made";
    }
    // The access list is in force from the moment the file exists; setting it afterwards would
    // leave a gap in which others could open the file.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    const std::wstring name = wide(path);
    // CREATE_NEW fails if the name is taken, so an existing file is neither overwritten nor kept
    // with its looser rights. A share mode of 0 shuts out other openers during the write.
    const Handle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ::LocalFree(security);
    if (!file) {
        return systemMessage(::GetLastError());
    }
    DWORD written = 0;
    // Success is reported only once the bytes have been written in full and flushed to the disk.
    if (!::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size() || !::FlushFileBuffers(file.get())) {
        const std::string why = systemMessage(::GetLastError());
        ::DeleteFileW(name.c_str());
        return why;
    }
    return {};
}

// ---- the terminal ----

bool isTerminal(StandardStream stream)
{
    // A value that is neither Input nor Output falls through to stderr.
    FILE *file = stream == StandardStream::Input ? stdin : stream == StandardStream::Output ? stdout : stderr;
    return ::_isatty(::_fileno(file)) != 0;
}

EchoOff::EchoOff()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when input is redirected from a file or a pipe; there is no echo to
    // switch off then, and the console is left alone.
    if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
        return;
    }
    m_saved[0] = mode;
    // Clears the echo bit and keeps the other modes, so line editing still works. m_changed
    // records whether it took effect, and the destructor restores the saved mode only in that
    // case.
    m_changed = ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

EchoOff::~EchoOff()
{
    if (m_changed) {
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(m_saved[0]));
    }
}
// ---- the executable's folder ----

std::wstring executablePath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // A length equal to the buffer's size means the path was cut off, so the buffer doubles,
        // from 260 to 520 to 1040, until there is room to spare. The length excludes the
        // terminating null, so resize leaves just the path.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path executableFolder()
{
    const std::wstring path = executablePath();
    // "C:\app\x.exe" gives "C:\app"; if the path cannot be found the result is empty, which
    // callers have to check before joining names to it.
    return path.empty() ? std::filesystem::path() : std::filesystem::path(path).parent_path();
}

} // namespace platform
