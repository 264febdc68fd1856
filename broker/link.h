// The link layer: the callback link to the server's broker listener, one
// request and one reply at a time, under a time limit per request.
// Link state is process-wide and touched only by the user-interface thread.
#pragma once

#include "broker/broker_error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

class TParams;

// Opens the callback link and returns its socket. In debug mode the debug
// notice is shown before the connect request and no time limit applies.
int OpenLink(bool debugMode, const QString &server, int port, int timeLimit);

// Runs one RPC; returns the reply data and copies the two segments out.
// Encoding sets a List parameter's Value to ".x" and stores byte 1 into its
// empty Mult values. A text longer than its frame is refused before
// anything is sent.
QByteArray RunCall(int socket, const QString &remoteProcedure, const QString &rpcVersion, TParams &params,
                   int timeLimit, QByteArray &segment1, QByteArray &segment2);

// Sends a whole request ("{YLQ}" included) and reads one reply; the data is
// returned without its EOT. Drains a stale reply first after a cancelled
// request.
QByteArray SendAndReceive(int socket, std::string_view request, QByteArray *segment1 = nullptr,
                          QByteArray *segment2 = nullptr);

// Sends the disconnect message and closes the link.
void CloseLink(int socket);
// The same, never raising.
void CloseLinkQuietly(int socket);

// code 0 takes the last socket error; a cancelled request (10004) marks the
// link interrupted so that the next request drains the stale reply.
[[noreturn]] void RaiseBrokerError(const QString &action, int code);

// Link state, for the broker and for tests.
bool LinkInterrupted();
bool LinkOpen(int socket);
// True for an open link that can carry no further request: a send that was
// cut short or a reply refused part-way. The broker then disconnects.
bool LinkBroken(int socket);
void SetLinkTimeLimit(int seconds);

// The largest reply taken (wire::ReplyReader's measure: bytes plus a cost per
// line); a larger one is refused with code 10040 and its link is broken.
inline constexpr std::size_t kDefaultReplyLimit = 64u * 1024 * 1024;
void SetLinkReplyLimit(std::size_t bytes);

// Every request sent and every reply received, as raw bytes (diagnostics).
// Parameters of the sign-on code RPCs are replaced by "<hidden>".
enum class TTraceDirection
{
    Sent,
    Received
};
using TLinkTrace = std::function<void(TTraceDirection direction, std::string_view bytes)>;
void SetLinkTrace(TLinkTrace trace);
