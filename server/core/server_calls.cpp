// A link's calls: read, run, answered; code checks on their own threads.
#include "server/core/server_impl.h"

namespace server {

void Server::Impl::serve(const ConnPtr &held, bool receiveFirst)
{
    Conn &conn = *held;
    LaneHold lane;
    for (int kept = 1;; ++kept) {
        Served served = answer(conn, receiveFirst);
        if (served.outcome == Served::Outcome::Wait) {
            const Release release = letGo(conn, served, kept < kKeptRounds ? &lane : nullptr);
            if (release == Release::Done) {
                return;
            }
            if (release == Release::Again || release == Release::Answer) {
                receiveFirst = release == Release::Again;
                continue;
            }
        }
        bool again = false;
        std::vector<Ending> ended;
        {
            std::lock_guard lock(mutex);
            again = settle(conn, std::move(served));
            ended = takeEndings();
        }
        end(std::move(ended));
        if (!again) {
            return;
        }
        receiveFirst = false;
    }
}

// Without the mutex: the link is Working and this thread's. A client
// calling one request after the other is answered here, request after
// request, with no other thread woken.
Server::Impl::Served Server::Impl::answer(Conn &conn, bool receiveFirst)
{
    Job &job = *conn.job;
    const int fd = conn.socket.fd();
    bool more = false;
    if (receiveFirst) {
        std::array<char, kReceiveSize> buffer;
        const Transfer got = receiveArrived(fd, buffer.data(), buffer.size());
        if (got.status == Transfer::Status::Closed || got.status == Transfer::Status::Failed) {
            return {Served::Outcome::Closed, {}, 0};
        }
        if (got.status == Transfer::Status::Moved) {
            job.feed(std::string_view(buffer.data(), got.bytes));
            more = got.bytes == buffer.size();
        }
    }
    while (!job.finished() && job.ready()) {
        conn.requestBegun = false;
        if (checksCodes(job)) {
            return {Served::Outcome::Wait, {}, 0};
        }
        std::string reply = job.answerReady();
        // A user signed on or off: the limit of links per user is counted
        // before the reply goes.
        const std::int64_t user = job.signedOn() ? job.context().duz : 0;
        if (user != conn.user || job.finished()) {
            return {Served::Outcome::Deliver, std::move(reply), 0};
        }
        const Transfer sent = sendWhatFits(fd, reply);
        if (sent.status == Transfer::Status::Closed || sent.status == Transfer::Status::Failed) {
            return {Served::Outcome::Closed, {}, 0};
        }
        if (sent.status == Transfer::Status::WouldBlock) {
            return {Served::Outcome::Unsent, std::move(reply), sent.bytes};
        }
        conn.idleEnd = std::chrono::steady_clock::now() + services.config.idleTimeout;
    }
    return {Served::Outcome::Wait, {}, 0, more};
}

Server::Impl::Release Server::Impl::letGo(Conn &conn, const Served &served, LaneHold *lane)
{
    Job &job = *conn.job;
    // A request begun needs its timer, a code check its lane, bytes left in
    // the socket a new watch; the server stopping, its end.
    if (served.more || conn.gone || job.finished() || job.ready() || job.partialRequest()) {
        return Release::Bookkeeping;
    }
    if (lane) {
        switch (linger(conn, *lane)) {
        case Lingered::Came:
            return Release::Answer;
        case Lingered::CameMore:
        case Lingered::Ended: // which the next receive finds
            return Release::Again;
        case Lingered::NotNow:
            break;
        }
    }
    if (lane) {
        lane->release();
    }
    if (conn.gone) {
        return Release::Bookkeeping;
    }
    // Its timer stays as it is: that rings no later than the new idle end,
    // and is then moved on. Once Reading it may be taken by another thread
    // as soon as it is watched again; the reference held keeps its socket's
    // number.
    const int fd = conn.socket.fd();
    const Id id = conn.id;
    Poller &poller = conn.lane->poller;
    conn.state = Conn::State::Reading;
    poller.modify(fd, id, ready::kReadable | ready::kOnce);
    return Release::Done;
}

bool Server::Impl::LaneHold::take(Lane &lane)
{
    if (m_lane) {
        return m_lane == &lane;
    }
    if (threadLane != &lane) {
        return false;
    }
    for (int free = lane.free; free > 1;) {
        if (lane.free.compare_exchange_weak(free, free - 1)) {
            m_lane = &lane;
            return true;
        }
    }
    return false;
}

void Server::Impl::LaneHold::release()
{
    if (m_lane) {
        ++m_lane->free;
        m_lane = nullptr;
    }
}

Server::Impl::Lingered Server::Impl::linger(Conn &conn, LaneHold &lane)
{
    if (!lane.take(*conn.lane)) {
        return Lingered::NotNow;
    }
    std::array<char, kReceiveSize> buffer;
    const Transfer got = receiveWaiting(conn.socket.fd(), buffer.data(), buffer.size());
    if (got.status == Transfer::Status::WouldBlock) {
        return Lingered::NotNow;
    }
    if (got.status != Transfer::Status::Moved) {
        return Lingered::Ended;
    }
    conn.job->feed(std::string_view(buffer.data(), got.bytes));
    return got.bytes == buffer.size() ? Lingered::CameMore : Lingered::Came;
}

bool Server::Impl::settle(Conn &conn, Served served)
{
    if (conn.gone) {
        close(conn);
        return false;
    }
    switch (served.outcome) {
    case Served::Outcome::Closed:
        close(conn);
        return false;
    case Served::Outcome::Deliver:
    case Served::Outcome::Unsent:
        return deliver(conn, std::move(served.reply), served.sent);
    case Served::Outcome::Wait:
        break;
    }
    return next(conn);
}

bool Server::Impl::next(Conn &conn)
{
    Job &job = *conn.job;
    if (job.finished()) {
        close(conn);
        return false;
    }
    if (job.ready()) {
        conn.requestBegun = false;
        if (checksCodes(job)) {
            startCheck(conn);
            return false;
        }
        conn.state = Conn::State::Working;
        return true;
    }
    // Bytes do not keep a link alive: a request begun must end in time.
    if (job.partialRequest() && !conn.requestBegun) {
        conn.requestBegun = true;
        conn.requestEnd = std::chrono::steady_clock::now() + services.config.requestTimeout;
    }
    // Watched again once it may be taken: bytes that came before are
    // reported anew, to whichever thread, after the links waiting already.
    armBy(conn, deadline(conn, Conn::State::Reading));
    conn.state = Conn::State::Reading;
    watch(conn, ready::kReadable | ready::kOnce);
    return false;
}

bool Server::Impl::checksCodes(const Job &job) const
{
    const wire::Request *request = job.readyRequest();
    const Routine *routine = request && request->kind == wire::Request::Kind::Call
                                 ? services.registry.find(request->call.remoteProcedure)
                                 : nullptr;
    return routine && routine->checksCodes;
}

// A code check hashes for a long while: it runs on a thread of its own, and
// an address runs only so many at once.
void Server::Impl::startCheck(Conn &conn)
{
    // A peer that has gone gets no more work done for it.
    if (peerClosed(conn.socket.fd())) {
        close(conn);
        return;
    }
    if (peers[conn.peer].codeChecks >= services.config.signonChecksPerPeer) {
        // Its address's other checks run first; no thread waits for them.
        conn.state = Conn::State::Parked;
        peers[conn.peer].waitingChecks.push_back(conn.id);
        watch(conn, ready::kOnce); // hang-ups only
        arm(conn, conn.unsignedCounted ? conn.signOnEnd : Deadline::max());
        return;
    }
    runCheck(conn);
}

void Server::Impl::runCheck(Conn &conn)
{
    conn.state = Conn::State::Checking;
    conn.codeCheck = true;
    ++peers[conn.peer].codeChecks;
    watch(conn, ready::kOnce); // hang-ups only
    arm(conn, Deadline::max());
    codeChecks->post([this, held = conns.find(conn.id)] {
        std::string reply = held->job->answerReady();
        bool again = false;
        std::vector<Ending> ended;
        {
            std::lock_guard lock(mutex);
            again = checked(*held, std::move(reply));
            ended = takeEndings();
        }
        end(std::move(ended));
        if (again) {
            serve(held, false);
        }
    });
}

bool Server::Impl::checked(Conn &conn, std::string reply)
{
    conn.codeCheck = false;
    auto &load = peers[conn.peer];
    --load.codeChecks;
    while (!load.waitingChecks.empty()) {
        Conn &waiting = *conns.find(load.waitingChecks.front());
        load.waitingChecks.pop_front();
        if (peerClosed(waiting.socket.fd())) {
            close(waiting);
            continue;
        }
        runCheck(waiting);
        break;
    }
    if (conn.gone) {
        close(conn);
        return false;
    }
    return deliver(conn, std::move(reply), 0);
}

bool Server::Impl::deliver(Conn &conn, std::string reply, std::size_t sent)
{
    conn.out = std::move(reply);
    conn.sent = sent;
    if (conn.sent == 0 && !countUser(conn)) {
        conn.out = wire::BuildReply({}, "This user already holds " +
                                            std::to_string(services.config.maxLinksPerUser) +
                                            " links, the most allowed; the link is closed.");
        conn.closeAfterWrite = true;
    }
    return write(conn);
}

bool Server::Impl::countUser(Conn &conn)
{
    const Job &job = *conn.job;
    const std::int64_t user = job.signedOn() ? job.context().duz : 0;
    if (user == conn.user) {
        return true;
    }
    if (conn.user != 0 && --userLinks[conn.user] == 0) {
        userLinks.erase(conn.user);
    }
    conn.user = 0;
    if (user == 0) {
        return true;
    }
    if (conn.unsignedCounted) {
        --peers[conn.peer].notSignedOn;
        conn.unsignedCounted = false;
    }
    int &held = userLinks[user];
    if (held >= services.config.maxLinksPerUser) {
        logLine("refused " + conn.peer + ": user " + std::to_string(user) + " holds " + std::to_string(held) +
                " links");
        return false;
    }
    ++held;
    conn.user = user;
    return true;
}

bool Server::Impl::write(Conn &conn)
{
    const Transfer sent = sendWhatFits(conn.socket.fd(), std::string_view(conn.out).substr(conn.sent));
    conn.sent += sent.bytes;
    switch (sent.status) {
    case Transfer::Status::Moved:
        return wrote(conn);
    case Transfer::Status::WouldBlock:
        // The peer reads slowly: the reply must still be written in time.
        if (conn.state != Conn::State::Writing) {
            conn.state = Conn::State::Writing;
            conn.writeEnd = std::chrono::steady_clock::now() + services.config.replyTimeout;
        }
        arm(conn, deadline(conn, Conn::State::Writing));
        watch(conn, ready::kWritable | ready::kOnce);
        return false;
    case Transfer::Status::Closed:
    case Transfer::Status::Failed:
        close(conn);
        return false;
    }
    return false;
}

bool Server::Impl::wrote(Conn &conn)
{
    std::string().swap(conn.out);
    conn.sent = 0;
    if (conn.closeAfterWrite) {
        close(conn, "refused");
        return false;
    }
    conn.idleEnd = std::chrono::steady_clock::now() + services.config.idleTimeout;
    return next(conn); // which lets the link be taken, once it is done with it
}

} // namespace server
