// What the platform files share of the Berkeley socket calls both systems
// have: the system's socket headers, the native handle, and the few calls
// each platform file defines for bsd_sockets.cpp. Private to platform/.
#pragma once

#include "platform/platform.h"

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32
using NativeSocket = SOCKET;
// Winsock is started once, on first use, and cleaned up at exit.
void startSockets();
inline void closeNative(NativeSocket socket)
{
    ::closesocket(socket);
}
#else
using NativeSocket = int;
inline void startSockets() {}
inline void closeNative(NativeSocket socket)
{
    ::close(socket);
}
#endif

inline NativeSocket native(SocketHandle handle)
{
    return static_cast<NativeSocket>(handle);
}

int family(const SocketAddress &address);

// Each platform file defines these.
// The last socket call's failure as a socket code.
int lastCode();
// A non-blocking stream socket that no child process inherits.
int newStreamSocket(int family, Socket &socket);
// Connects a new socket before the deadline; 0 or the socket code.
int finishConnect(SocketHandle socket, const sockaddr *to, socklen_t length, const Deadline &deadline);
enum class Wait
{
    Read,
    Write,
    End // the peer's end or reset, not data (waitForEnd)
};
// 0 once the socket is ready, else the code (kCancelled once the deadline passed).
int waitFor(SocketHandle socket, Wait what, const Deadline &deadline);
// One call of send or recv: the bytes it moved, or -1 with the failure in lastCode().
long long sendOnce(SocketHandle socket, std::string_view bytes);
long long receiveOnce(SocketHandle socket, char *buffer, std::size_t size);
// The port options of a listener, set before it binds.
void prepareListener(SocketHandle socket);

} // namespace platform
