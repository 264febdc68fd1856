#include "broker/link.h"

#include "broker/broker_windows.h"
#include "broker/rpc_broker.h"
#include "broker/utilities.h"
#include "wire/error_names.h"
#include "wire/framing.h"
#include "wire/reply_reader.h"

#include "platform/platform.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <vector>

namespace {

using platform::Socket;
using platform::SocketAddress;

constexpr std::size_t kChunkSize = 32767;
constexpr int kConnectionReset = platform::kConnReset;
constexpr int kMessageTooLong = 10040; // WSAEMSGSIZE

struct LinkState
{
    std::map<int, bool> openLinks; // link socket -> a time limit applies (not in debug mode)
    // Links that cannot carry another request (a send cut short, a reply
    // refused part-way); closed for good by CloseLink, without a goodbye.
    std::set<int> brokenLinks;
    std::size_t replyLimit = kDefaultReplyLimit;
    // A request timed out and its reply may still come. RaiseBrokerError sets this; a new link, a
    // finished drain or CloseLinkQuietly clears it. It is one flag for all links.
    bool interrupted = false;
    // In seconds, and kept until the next call that sets it.
    int timeLimit = 0;
    // Not reset on success, so it means something only right after a helper has failed.
    int lastError = 0;
    TLinkTrace trace;
};

LinkState &link()
{
    static LinkState state;
    return state;
}

// The hourglass while a request runs, only over the default cursor.
class WaitCursor
{
public:
    explicit WaitCursor(bool wanted)
    {
        // m_shown stays false when beginBusy declines, so a cursor put up by an outer call is not
        // ended here.
        if (wanted && brokerWindows() != nullptr) {
            m_shown = brokerWindows()->beginBusy();
        }
    }
    ~WaitCursor() { release(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

    // May be called early, as OpenLink does before its modal notice; the destructor's second call
    // then does nothing.
    void release()
    {
        if (m_shown && brokerWindows() != nullptr) {
            brokerWindows()->endBusy();
        }
        m_shown = false;
    }

private:
    bool m_shown = false;
};

// When a request must be complete. A limit of 0 means 0.1 s; without the
// time limit (debug mode) there is no deadline.
platform::Deadline requestDeadline(bool timed)
{
    if (!timed) {
        return std::nullopt;
    }
    const int limit = link().timeLimit;
    const auto span = limit > 0 ? std::chrono::milliseconds(limit * 1000LL) : std::chrono::milliseconds(100);
    return platform::Clock::now() + span;
}

// Records a failure's code; false when there was one.
bool succeeded(int code)
{
    if (code != 0) {
        link().lastError = code;
    }
    return code == 0;
}

bool sendAll(int fd, std::string_view bytes, const platform::Deadline &deadline)
{
    return succeeded(platform::sendAll(fd, bytes, deadline));
}

// Bytes read (0 when the peer closed the link), -1 on failure.
long long receiveSome(int fd, char *buffer, std::size_t size, const platform::Deadline &deadline)
{
    int error = 0;
    const long long got = platform::receiveSome(fd, buffer, size, deadline, error);
    if (got < 0) {
        link().lastError = error;
    }
    return got;
}

// A link that is out of step with the server: nothing more goes over it,
// and the server sees it end at once (a reset: unsent bytes may stand in
// front of an orderly end for ever). The handle keeps its number until
// CloseLink, so that no new socket takes it while brokers still hold it.
void breakLink(int fd)
{
    if (link().openLinks.count(fd) == 0) {
        return;
    }
    link().brokenLinks.insert(fd);
    platform::abortKeepingHandle(fd);
}

[[noreturn]] void raiseReplyTooLarge()
{
    // Whole megabytes by integer division: 67108864 bytes reads as 64, and 1572864 bytes as 1.
    const QString reason = QStringLiteral("The server's reply is larger than the limit of %1 MB (broker "
                                          "setting ReplyLimitMB); the link was closed.")
                               .arg(link().replyLimit / (1024 * 1024));
    throw EBrokerError::withReason(QStringLiteral("recv"), kMessageTooLong, reason);
}

void trace(TTraceDirection direction, std::string_view bytes)
{
    if (link().trace) {
        link().trace(direction, bytes);
    }
}

// The peer closed the link: there is no socket error to take.
[[noreturn]] void raiseConnectionLost()
{
    RaiseBrokerError(QStringLiteral("connection lost"), kConnectionReset);
}

// Reads and drops a reply left over from a cancelled request. Each read has
// 0.1 s; a failed or empty read ends the drain with an error rather than
// waiting for ever, and the link stays marked for the next request.
void drainStaleReply(int fd, bool timed)
{
    LinkState &state = link();
    const int savedLimit = state.timeLimit;
    state.timeLimit = 0;
    char buffer[kChunkSize];
    for (;;) {
        const long long got = receiveSome(fd, buffer, sizeof buffer, requestDeadline(timed));
        if (got <= 0) {
            state.timeLimit = savedLimit;
            if (got == 0) {
                raiseConnectionLost();
            }
            RaiseBrokerError(QStringLiteral("recv"), 0);
        }
        trace(TTraceDirection::Received, std::string_view(buffer, static_cast<std::size_t>(got)));
        if (buffer[got - 1] == wire::kEot) {
            break;
        }
    }
    state.interrupted = false;
    state.timeLimit = savedLimit;
}

QByteArray exchange(int fd, bool timed, std::string_view request, std::string_view traced,
                    QByteArray *segment1, QByteArray *segment2)
{
    LinkState &state = link();
    if (state.brokenLinks.count(fd) != 0) {
        raiseConnectionLost();
    }
    if (state.interrupted) {
        drainStaleReply(fd, timed);
    }
    const platform::Deadline deadline = requestDeadline(timed);
    trace(TTraceDirection::Sent, traced);
    if (!sendAll(fd, request, deadline)) {
        // The server may hold part of the request: its next bytes would be read
        // as the rest of it, so the link ends here. Nothing is left to drain.
        breakLink(fd);
        throw EBrokerError::fromCode(QStringLiteral("send"), state.lastError);
    }
    wire::ReplyReader reader;
    reader.setLimit(state.replyLimit);
    char buffer[kChunkSize];
    std::string raw;
    while (!reader.complete()) {
        const long long got = receiveSome(fd, buffer, sizeof buffer, deadline);
        if (got < 0) {
            RaiseBrokerError(QStringLiteral("recv"), 0);
        }
        if (got == 0) {
            raiseConnectionLost();
        }
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        if (state.trace) {
            raw.append(chunk);
        }
        reader.feed(chunk);
        if (reader.overLimit()) {
            breakLink(fd);
            raiseReplyTooLarge();
        }
    }
    trace(TTraceDirection::Received, raw);
    if (reader.isServerError()) {
        RaiseBrokerError(QString::fromStdString(reader.serverErrorText()), wire::kServerError);
    }
    if (segment1 != nullptr) {
        *segment1 = QByteArray::fromStdString(reader.segment1());
    }
    if (segment2 != nullptr) {
        *segment2 = QByteArray::fromStdString(reader.segment2());
    }
    return QByteArray::fromStdString(reader.data());
}

bool timedLink(int fd)
{
    const auto found = link().openLinks.find(fd);
    // A socket that is not in the map counts as timed, so a request over it cannot wait for ever.
    return found == link().openLinks.end() || found->second;
}

void setLingerOff(platform::SocketHandle fd)
{
    if (!succeeded(platform::setLingerOff(fd))) {
        RaiseBrokerError(QStringLiteral("setsockopt (connect)"), 0);
    }
}

SocketAddress endpointOf(platform::SocketHandle fd, bool peer, const QString &action)
{
    SocketAddress address;
    if (!succeeded(peer ? platform::peerAddress(fd, address) : platform::localAddress(fd, address))) {
        RaiseBrokerError(action, 0);
    }
    return address;
}

QString numericHost(const SocketAddress &address)
{
    return QString::fromStdString(address.host());
}

// The local host name as announced: its official name when it resolves,
// else the plain name (an unresolvable name must not stop the link).
QString localHostName()
{
    std::string name;
    if (!succeeded(platform::localHostName(name))) {
        RaiseBrokerError(QStringLiteral("gethostname (local)"), 0);
    }
    return QString::fromLocal8Bit(name);
}

// Connects to the first of the server's addresses that answers, within the time limit.
Socket connectToServer(const QString &server, int port, bool timed)
{
    std::vector<SocketAddress> addresses;
    if (const int rc = platform::resolve(server.toStdString(), port, addresses); rc != 0) {
        RaiseBrokerError(QStringLiteral("gethostbyname"), rc);
    }
    const platform::Deadline deadline = requestDeadline(timed);
    for (const SocketAddress &address : addresses) {
        Socket socket;
        if (succeeded(platform::connectStream(address, deadline, socket))) {
            return socket;
        }
    }
    RaiseBrokerError(QStringLiteral("connect"), 0);
}

Socket listenBeside(const SocketAddress &local, SocketAddress &bound)
{
    Socket listener;
    if (!succeeded(platform::listenOn(local.withPort(0), listener))) {
        RaiseBrokerError(QStringLiteral("bind"), 0);
    }
    bound = endpointOf(listener.get(), false, QStringLiteral("getsockname"));
    return listener;
}

// The machine setting CallbackFrom: further addresses or networks
// ("10.0.0.7, 10.1.0.0/16, fd00::/8") whose call back is taken. Entries
// that are neither are left out.
std::vector<platform::Subnet> callbackNetworks()
{
    std::vector<platform::Subnet> networks;
    const QString setting = ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("CallbackFrom"));
    for (const QString &entry :
         setting.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        if (const auto network = platform::Subnet::parse(entry.toStdString())) {
            networks.push_back(*network);
        }
    }
    return networks;
}

bool callbackAllowed(const SocketAddress &peer, const SocketAddress &server,
                     const std::vector<platform::Subnet> &networks)
{
    if (peer.sameHost(server)) {
        return true;
    }
    return std::any_of(networks.begin(), networks.end(),
                       [&peer](const platform::Subnet &network) { return network.contains(peer); });
}

[[noreturn]] void raiseCallbackRefused(const QString &refused)
{
    const QString reason = QStringLiteral("The server's call back came from %1, an address that is not "
                                          "allowed; a site whose server calls back from another address "
                                          "lists it in the broker setting CallbackFrom.")
                               .arg(refused);
    throw EBrokerError::withReason(QStringLiteral("accept"), wire::kWsaEintr, reason);
}

// Waits for the server's call back. Only a connection from the server's own
// address, or from one the site allows, is taken; anything else that reaches
// the port is turned away, and named when no call back came in time.
Socket acceptCallback(const Socket &listener, const SocketAddress &server, bool timed)
{
    const platform::Deadline deadline = requestDeadline(timed);
    const auto networks = callbackNetworks();
    QString refused;
    for (;;) {
        Socket accepted;
        SocketAddress peer;
        const int rc = platform::acceptBefore(listener.get(), deadline, accepted, peer);
        if (!succeeded(rc)) {
            if (rc == platform::kCancelled && !refused.isEmpty()) {
                raiseCallbackRefused(refused);
            }
            RaiseBrokerError(QStringLiteral("accept"), 0);
        }
        if (callbackAllowed(peer, server, networks)) {
            return accepted;
        }
        refused = numericHost(peer);
    }
}

// Calls whose parameters are codes or tokens: never traced in the clear.
bool isSignOnCodeCall(const QString &remoteProcedure)
{
    // Matched exactly, including case. A new call that carries codes or tokens has to be added
    // here, or its parameters appear in the trace.
    static const QStringList secretCalls = {QStringLiteral("QDZ AV CODE"), QStringLiteral("QDZ CVC"),
                                            QStringLiteral("JARW SIGNON SETUP"), QStringLiteral("JARW TOKEN"),
                                            QStringLiteral("JARW ISSUE TOKEN")};
    return secretCalls.contains(remoteProcedure);
}

std::vector<wire::Param> toWire(TParams &params)
{
    std::vector<wire::Param> out;
    out.reserve(static_cast<std::size_t>(params.Count()));
    for (int i = 0; i < params.Count(); ++i) {
        TParamRecord &record = params[i];
        wire::Param p;
        // A plain cast, so the values of TParamType and wire::ParamKind must stay in step.
        p.kind = static_cast<wire::ParamKind>(record.Kind);
        p.value = record.Value.toStdString();
        if (record.Kind == TParamType::List) {
            p.list.reserve(static_cast<std::size_t>(record.Mult.Count()));
            for (int e = 0; e < record.Mult.Count(); ++e) {
                p.list.push_back(
                    {record.Mult.subscriptAt(e).toStdString(), record.Mult.valueAt(e).toStdString()});
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

// What encoding changed (".x" values, byte 1 for empty list values) goes back into the records.
void fromWire(const std::vector<wire::Param> &encoded, TParams &params)
{
    for (int i = 0; i < params.Count(); ++i) {
        // Relies on toWire having made one entry per parameter, in the same order, and on the list
        // sizes being unchanged.
        const wire::Param &p = encoded[static_cast<std::size_t>(i)];
        if (p.kind != wire::ParamKind::List) {
            continue;
        }
        TParamRecord &record = params[i];
        record.Value = QString::fromStdString(p.value);
        for (int e = 0; e < record.Mult.Count(); ++e) {
            record.Mult.setValueAt(e, QString::fromStdString(p.list[static_cast<std::size_t>(e)].value));
        }
    }
}

// Takes the parameters by value, so masking leaves the real request alone. List subscripts stay
// readable; only values are replaced.
std::string hiddenRequest(const QString &remoteProcedure, const QString &rpcVersion,
                          std::vector<wire::Param> params)
{
    for (wire::Param &p : params) {
        p.value = "<hidden>";
        for (wire::ListEntry &entry : p.list) {
            entry.value = "<hidden>";
        }
    }
    return wire::BuildRequest(remoteProcedure.toStdString(), rpcVersion.toStdString(), params);
}

} // namespace

int OpenLink(bool debugMode, const QString &server, int port, int timeLimit)
{
    LinkState &state = link();
    state.interrupted = false;
    state.timeLimit = timeLimit;
    const bool timed = !debugMode;
    WaitCursor cursor(true);

    Socket first = connectToServer(server, port, timed);
    platform::setNoDelay(first.get());
    const SocketAddress local = endpointOf(first.get(), false, QStringLiteral("getsockname"));
    const SocketAddress serverEnd = endpointOf(first.get(), true, QStringLiteral("getpeername"));
    SocketAddress bound;
    Socket listener = listenBeside(local, bound);

    // The address announced is the one the listener is bound to, so the
    // server can always reach it.
    const QString address = numericHost(bound);
    const int listeningPort = bound.port();
    std::string request;
    try {
        request =
            wire::BuildConnectRequest(address.toStdString(), listeningPort, localHostName().toStdString());
    } catch (const wire::FrameError &) {
        throw EBrokerError::fromCode(QStringLiteral("TCPconnect"), wire::kServerError);
    }

    if (debugMode) {
        cursor.release();
        ShowDebugInfo(QStringLiteral("Start M job D EN^YLQTCP\r\nAddr = ") + address +
                      QStringLiteral("\r\nPort = ") + QString::number(listeningPort));
    }
    const int firstHandle = static_cast<int>(first.get());
    const QByteArray answer = exchange(firstHandle, timed, request, request, nullptr, nullptr);
    if (answer == "(connection lost)") {
        setLingerOff(first.get());
        raiseConnectionLost();
    }
    if (answer != "accept") {
        RaiseBrokerError(QStringLiteral("NetCall"), wire::kServerError);
    }
    setLingerOff(first.get());
    first.reset();
    Socket linkSocket = acceptCallback(listener, serverEnd, timed);
    setLingerOff(listener.get());
    listener.reset();
    platform::setNoDelay(linkSocket.get());

    const platform::SocketHandle handle = platform::avoidZero(linkSocket.release());
    if (handle == platform::kNoSocket) {
        RaiseBrokerError(QStringLiteral("accept"), 10024); // WSAEMFILE
    }
    const int fd = static_cast<int>(handle);
    state.openLinks[fd] = timed;
    return fd;
}

// Encodes the parameters, sends them and returns the reply data. The time limit given here stays
// in force for a later SendAndReceive or CloseLink.
QByteArray RunCall(int socket, const QString &remoteProcedure, const QString &rpcVersion, TParams &params,
                   int timeLimit, QByteArray &segment1, QByteArray &segment2)
{
    link().timeLimit = timeLimit;
    std::vector<wire::Param> encoded = toWire(params);
    std::string request;
    std::string traced;
    try {
        // The masked copy is built only when someone is tracing; an empty `traced` means that the
        // request itself may be shown.
        if (link().trace && isSignOnCodeCall(remoteProcedure)) {
            traced = hiddenRequest(remoteProcedure, rpcVersion, encoded);
        }
        request = wire::BuildRequest(remoteProcedure.toStdString(), rpcVersion.toStdString(), encoded);
    } catch (const wire::FrameError &e) {
        // Refused whole: a cut value would reach the server as a different value.
        throw EBrokerError::withReason(QStringLiteral("BuildRequest"), 0, QString::fromUtf8(e.what()));
    }
    // Runs before the sending, so the records hold the encoded values even if the exchange then
    // fails.
    fromWire(encoded, params);
    // The keep-alive call runs without a wait cursor, so it does not flicker while the user works.
    WaitCursor cursor(remoteProcedure != QLatin1String("YLQ IM HERE"));
    return exchange(socket, timedLink(socket), request, traced.empty() ? std::string_view(request) : traced,
                    &segment1, &segment2);
}

// For bytes that are already framed. They are traced as they stand, so masking does not apply, and
// the time limit last set is used.
QByteArray SendAndReceive(int socket, std::string_view request, QByteArray *segment1, QByteArray *segment2)
{
    return exchange(socket, timedLink(socket), request, request, segment1, segment2);
}

void CloseLink(int socket)
{
    LinkState &state = link();
    const auto found = state.openLinks.find(socket);
    // An unknown or already closed socket is ignored, so closing twice does no harm.
    if (found == state.openLinks.end()) {
        return;
    }
    const bool timed = found->second;
    // Forgotten before the goodbye: if that throws, the link still counts as closed, and breakLink
    // leaves the descriptor to `closing`. The flag is copied first because erasing invalidates the
    // iterator.
    state.openLinks.erase(found);
    const bool broken = state.brokenLinks.erase(socket) != 0;
    WaitCursor cursor(true);
    if (socket > 0) {
        Socket closing(socket); // closed on every path
        // The descriptor now stands for the placeholder or a shut-down socket, so there is nobody
        // to say goodbye to.
        if (broken) {
            return;
        }
        const std::string bye = wire::DisconnectRequest();
        exchange(socket, timed, bye, bye, nullptr, nullptr);
        setLingerOff(socket);
    }
}

void CloseLinkQuietly(int socket)
{
    // Otherwise the goodbye would first wait for the late reply of a timed-out request.
    link().interrupted = false;
    try {
        CloseLink(socket);
    } catch (const EBrokerError &) {
        // The link is gone either way.
    }
}

// Code 0 means "use lastError"; only on that path does a timeout set the interrupted flag. A code
// passed explicitly is raised as it is.
void RaiseBrokerError(const QString &action, int code)
{
    if (code == 0) {
        code = link().lastError;
        if (code == wire::kWsaEintr) {
            link().interrupted = true;
        }
    }
    throw EBrokerError::fromCode(action, code);
}

bool LinkInterrupted()
{
    return link().interrupted;
}

bool LinkOpen(int socket)
{
    return link().openLinks.count(socket) != 0;
}

// True from breakLink until CloseLink; during that time LinkOpen is true as well, since the entry
// in openLinks remains.
bool LinkBroken(int socket)
{
    return link().brokenLinks.count(socket) != 0;
}

void SetLinkReplyLimit(std::size_t bytes)
{
    link().replyLimit = bytes;
}

// Applies to deadlines made from now on; a request already running keeps its own.
void SetLinkTimeLimit(int seconds)
{
    link().timeLimit = seconds;
}

// An empty function turns tracing off.
void SetLinkTrace(TLinkTrace trace)
{
    link().trace = std::move(trace);
}
