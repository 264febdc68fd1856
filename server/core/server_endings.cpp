// Time limits, and the ends of connections with their audit.
#include "server/core/server_impl.h"

namespace server {

Deadline Server::Impl::deadline(const Conn &conn, Conn::State state) const
{
    if (conn.phase != Conn::Phase::Link) {
        return conn.phaseEnd;
    }
    Deadline end = Deadline::max();
    switch (state) {
    case Conn::State::Opening:
        break;
    case Conn::State::Reading:
        end = conn.requestBegun ? conn.requestEnd : conn.idleEnd;
        break;
    case Conn::State::Writing:
        end = conn.writeEnd;
        break;
    case Conn::State::Working:
    case Conn::State::Checking:
    case Conn::State::Parked:
        break;
    }
    // However busy, a link that has not signed on in time ends.
    return conn.unsignedCounted ? std::min(end, conn.signOnEnd) : end;
}

void Server::Impl::ring()
{
    alarm->clear();
    alarmAt = Deadline::max();
    expire(std::chrono::steady_clock::now());
    if (!timers.empty()) {
        alarmAt = timers.begin()->first;
        alarm->set(alarmAt);
    }
    lanes.front()->poller.modify(alarm->fd(), kAlarmId, ready::kReadable | ready::kOnce);
}

void Server::Impl::expire(Deadline now)
{
    while (!timers.empty() && timers.begin()->first <= now) {
        const ConnPtr held = conns.find(timers.begin()->second);
        Conn &conn = *held;
        timers.erase(timers.begin());
        conn.timer = Deadline::max();
        if (conn.phase == Conn::Phase::Calling) {
            logLine("link with " + conn.peer + " ended: connect back: timed out");
        }
        if (conn.phase != Conn::Phase::Link) {
            close(conn);
            continue;
        }
        const Conn::State state = conn.state;
        if (state == Conn::State::Working || state == Conn::State::Checking ||
            (state == Conn::State::Reading && !claim(conn))) {
            // A thread works on it, and moves its deadlines without the
            // mutex: looked at again once its request could be done.
            arm(conn, now + kRecheck);
            continue;
        }
        if (const Deadline due = deadline(conn, state); due > now) {
            arm(conn, due); // calls moved it on meanwhile
            conn.state = state;
            if (state == Conn::State::Reading && conn.again.exchange(false)) {
                watch(conn, ready::kReadable | ready::kOnce); // told again of what came meanwhile
            }
            continue;
        }
        if (conn.unsignedCounted && now >= conn.signOnEnd) {
            close(conn, "sign-on timeout");
        } else if (state == Conn::State::Writing) {
            close(conn, "reply timeout");
        } else if (conn.requestBegun) {
            close(conn, "request timeout");
        } else {
            close(conn, "idle timeout");
        }
    }
}

void Server::Impl::close(Conn &conn, std::string_view event)
{
    const Id id = conn.id;
    arm(conn, Deadline::max());
    unwatch(conn);
    if (conn.phase == Conn::Phase::Handshake) {
        handshakes.erase(conn.handshakeEntry);
    }
    auto load = peers.find(conn.peer);
    if (conn.state == Conn::State::Parked) {
        std::erase(load->second.waitingChecks, id);
    }
    --load->second.open;
    load->second.notSignedOn -= conn.unsignedCounted ? 1 : 0;
    if (load->second.open == 0) {
        peers.erase(load);
    }
    // A slot is free once its job has written what it counted.
    if (conn.slot && !conn.job) {
        --jobs;
    }
    if (conn.user != 0 && --userLinks[conn.user] == 0) {
        userLinks.erase(conn.user);
    }
    if (conn.job) {
        // The audit and the counted refusals are written without the
        // mutex, and before the peer sees the link end.
        endings.push_back({std::move(conn.job), conns.find(id), std::string(event)});
    }
    conns.erase(id);
}

std::vector<Server::Impl::Ending> Server::Impl::takeEndings()
{
    std::vector<Ending> taken;
    taken.swap(endings);
    return taken;
}

void Server::Impl::end(std::vector<Ending> ended)
{
    for (Ending &ending : ended) {
        try {
            if (!ending.event.empty()) {
                ending.job->audit(ending.event, ending.event == "refused" ? std::string("links of this user")
                                                                          : std::string());
            }
        } catch (const std::exception &error) {
            logLine("audit entry lost (" + ending.event + "): " + error.what());
        }
        ending.job.reset();
        ending.conn.reset(); // closes the socket, unless a thread still watches it
        --jobs;
    }
}

} // namespace server
