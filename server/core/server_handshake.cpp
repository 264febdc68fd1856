// Connections before they are links: accepting, refusing, the connect request
// and the callback.
#include "server/core/server_impl.h"

namespace server {

// Each caller taken becomes a Conn in phase Handshake, counted against its address, listed in
// handshakes and given phaseEnd as its deadline.
void Server::Impl::acceptWaiting()
{
    for (int round = 0; round < kAcceptsPerRound; ++round) {
        Accepted taken = acceptNow(listener);
        if (!taken.socket.valid()) {
            if (taken.outOfDescriptors) {
                refuseWithSpare(taken.error);
            }
            return;
        }
        Socket accepted = std::move(taken.socket);
        std::string peer;
        try {
            peer = peerAddress(accepted);
        } catch (const NetError &) {
            continue;
        }
        auto &load = peers[peer];
        if (load.open >= services.config.maxLinksPerPeer) {
            // Only so when maxLinksPerPeer is 0 or less: the lookup above has just made an empty
            // entry, and no close would come to erase it.
            if (load.open == 0) {
                peers.erase(peer);
            }
            continue; // closed unanswered: it has sent nothing yet
        }
        // Counted before makeRoom, which may close another connection of this address: with this
        // one counted, open cannot fall to 0 there, and close cannot erase the entry that load
        // refers to.
        ++load.open;
        if (handshakes.size() >= kMaxHandshakes) {
            makeRoom();
        }
        auto conn = std::make_shared<Conn>();
        conn->id = nextId++;
        // Ids run on from 3, as 0 to 2 stand for the listener, the wake-up and the alarm, so links
        // are dealt to the lanes in turn: with 4 lanes, id 3 goes to lane 3 and id 4 to lane 0.
        conn->lane = lanes[conn->id % lanes.size()].get();
        conn->socket = std::move(accepted);
        conn->peer = std::move(peer);
        conn->connectParser = std::make_unique<wire::RequestParser>(kMaxConnectRequest);
        conn->phaseEnd = std::chrono::steady_clock::now() + services.config.handshakeTimeout;
        conn->handshakeEntry = handshakes.insert(handshakes.end(), conn->id);
        // Known before it is watched: its first event may come at once.
        Conn &added = *conn;
        conns.add(std::move(conn));
        watch(added, ready::kReadable | ready::kOnce);
        arm(added, added.phaseEnd);
    }
}

// Out of descriptors: the spare one lets the caller at the head of the
// queue hear "(connection lost)" instead of waiting for its own time-out.
void Server::Impl::refuseWithSpare(const std::string &why)
{
    logLine("accept: " + why + "; the caller is refused");
    // Frees the one descriptor the accept needs. The caller is closed before the spare is reserved
    // again, so that its descriptor can serve for that.
    spare.close();
    Socket caller = acceptNow(listener).socket;
    if (caller.valid()) {
        sendNow(caller.fd(), kConnectionLost);
        caller.close();
    }
    spare = reserveDescriptor();
    if (!spare.valid() && !caller.valid()) {
        makeRoom();
    }
}

// Counts the handshakes by address and closes the first listed of the highest count: with 5 from
// one address and 2 from another, the oldest of the 5 goes. On a tie the address first in the
// map's order loses one.
bool Server::Impl::makeRoom()
{
    std::map<std::string, int> held;
    for (Id id : handshakes) {
        ++held[conns.find(id)->peer];
    }
    const auto busiest = std::max_element(held.begin(), held.end(),
                                          [](const auto &a, const auto &b) { return a.second < b.second; });
    if (busiest == held.end()) {
        return false;
    }
    // The oldest first: handshakes are kept in the order they came.
    for (Id id : handshakes) {
        Conn &conn = *conns.find(id);
        if (conn.peer == busiest->first) {
            // close erases this id from the list being walked, so the loop must be left at once.
            close(conn);
            return true;
        }
    }
    return false;
}

std::optional<std::string_view> Server::Impl::receive(Conn &conn, std::span<char> buffer)
{
    const Transfer got = receiveArrived(conn.socket.fd(), buffer.data(), buffer.size());
    if (got.status == Transfer::Status::Moved) {
        return std::string_view(buffer.data(), got.bytes);
    }
    if (got.status != Transfer::Status::WouldBlock) {
        close(conn);
    }
    return std::nullopt;
}

void Server::Impl::readConnect(Conn &conn)
{
    std::array<char, kMaxConnectRequest> buffer;
    const std::optional<std::string_view> bytes = receive(conn, buffer);
    if (!bytes) {
        if (conn.socket.valid()) {
            watch(conn, ready::kReadable | ready::kOnce);
        }
        return;
    }
    conn.connectParser->feed(*bytes);
    std::optional<wire::Request> request;
    try {
        request = conn.connectParser->next();
    } catch (const wire::ParseError &error) {
        logLine("connect request from " + conn.peer + " refused: " + error.what());
        close(conn);
        return;
    }
    // A request may come in pieces, which the parser keeps. ready::kOnce reports one event, so the
    // rest needs a new watch; phaseEnd is not moved, so a slow sender gains no time.
    if (!request) {
        watch(conn, ready::kReadable | ready::kOnce);
        return;
    }
    if (!isConnect(request)) {
        sendNow(conn.socket.fd(), wire::BuildReply({}, "A connect request was expected."));
        close(conn);
        return;
    }
    answerConnect(conn, *request);
}

std::optional<std::string> Server::Impl::admitLink(Conn &conn)
{
    const ServerConfig &config = services.config;
    auto &load = peers[conn.peer];
    if (load.notSignedOn >= config.maxUnsignedPerPeer) {
        return std::to_string(config.maxUnsignedPerPeer) + " links of this address are not signed on";
    }
    // Beyond max_jobs, a reserve for addresses that hold few links.
    const bool few = load.open - 1 < kFewLinks;
    // open counts this connection too, hence the 1 taken off. With maxJobs 100 and reservedLinks
    // 10, an address with 3 others gets in while jobs is below 110, one with 4 others only below
    // 100.
    if (jobs >= config.maxJobs + (few ? config.reservedLinks : 0)) {
        return "all " + std::to_string(config.maxJobs) + " jobs busy" + (few ? " and the reserve taken" : "");
    }
    ++jobs;
    ++load.notSignedOn;
    // close reads these flags to give back what was counted, also when the callback then fails to
    // start.
    conn.slot = conn.unsignedCounted = true;
    return std::nullopt;
}

void Server::Impl::answerConnect(Conn &conn, const wire::Request &request)
{
    const int fd = conn.socket.fd();
    const int port = request.connect.port;
    std::optional<std::string> refusal;
    if (port < 1 || port > 65535) {
        refusal = "bad callback port";
    } else if (port == services.port && onThisMachine(conn.socket, conn.peer)) {
        // The callback would reach this very listener.
        refusal = "callback to the server's own port";
    } else {
        refusal = admitLink(conn);
    }
    // The callback's socket is had before "accept" is promised.
    Socket callback;
    if (!refusal) {
        try {
            // Only ever back to the address that called, never to one named in the request.
            callback = startConnect(conn.peer, port);
        } catch (const NetError &error) {
            refusal = std::string("no callback: ") + error.what();
        }
    }
    if (refusal) {
        sendNow(fd, kConnectionLost);
        logLine("refused " + conn.peer + ": " + *refusal);
        close(conn);
        return;
    }
    sendNow(fd, wire::BuildReply("accept"));
    handshakes.erase(conn.handshakeEntry);
    conn.connectParser.reset();
    conn.socket = std::move(callback); // closing the first takes it out of the loop
    // handshakeEntry no longer points to anything, and close erases it in phase Handshake, so the
    // phase has to change before conn could be closed.
    conn.phase = Conn::Phase::Calling;
    conn.phaseEnd = std::chrono::steady_clock::now() + services.config.handshakeTimeout;
    conn.polled = false;
    // The connect was only started: the socket turns writable when it has succeeded or failed, and
    // callbackMade asks which.
    watch(conn, ready::kWritable | ready::kOnce);
    arm(conn, conn.phaseEnd);
}

bool Server::Impl::callbackMade(Conn &conn)
{
    if (const int error = connectError(conn.socket.fd()); error != 0) {
        logLine("link with " + conn.peer + " ended: connect back: " + std::strerror(error));
        close(conn);
        return false;
    }
    setNoDelay(conn.socket.fd());
    setReceiveWait(conn.socket, kLinger);
    conn.phase = Conn::Phase::Link;
    // From here the job slot is given back by end, after the job is gone, and no longer by close.
    conn.job = std::make_unique<Job>(services, *pool, conn.peer);
    const auto now = std::chrono::steady_clock::now();
    conn.signOnEnd = now + services.config.signonTimeout;
    conn.idleEnd = now + services.config.idleTimeout;
    return next(conn);
}

} // namespace server
