// The server's inside, shared by the files that make it: server.cpp (start,
// the threads, stop), server_handshake.cpp (connections before they are
// links), server_calls.cpp (a link's calls) and server_endings.cpp (time
// limits and the ends of connections).
#pragma once

#include "server/core/audit.h"
#include "server/core/job.h"
#include "server/core/poller.h"
#include "server/core/server.h"
#include "server/core/socket.h"
#include "server/core/worker_pool.h"
#include "wire/framing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace server {

inline constexpr std::size_t kMaxConnectRequest = 4096;
// Connections in the handshake at once; beyond, the oldest of the address
// holding the most is dropped, so that no address can crowd out the others.
inline constexpr std::size_t kMaxHandshakes = 2048;
// Connections taken from the listener per round, so that links under way
// are served between them.
inline constexpr int kAcceptsPerRound = 64;
// An address holding fewer links than this may take a reserved job slot.
inline constexpr int kFewLinks = 4;
// Rounds a thread keeps a link that calls again, before the links waiting
// meanwhile have their turn.
inline constexpr int kKeptRounds = 4096;
// How long a thread that answered a link waits for its next call before it
// lets the link go back to its poller: a client's calls come in bursts.
inline constexpr std::chrono::microseconds kLinger(2000);
// A timer that rings while a thread works on its link rings again after this.
inline constexpr std::chrono::milliseconds kRecheck(50);
// What one receive of a link takes at most.
inline constexpr std::size_t kReceiveSize = 16 * 1024;
// Threads of their own for code checks: as many as may hash at once.
inline constexpr int kCodeCheckThreads = 8;
// Descriptors beyond the links: the listener, the poller, its wake-up and
// alarm, the log, a spare.
inline constexpr std::uint64_t kOtherDescriptors = 64;
// Each database connection: SQLite's file, its -wal and -shm.
inline constexpr std::uint64_t kDescriptorsPerConnection = 3;
inline const std::string kConnectionLost = wire::BuildReply("(connection lost)");

inline bool isConnect(const std::optional<wire::Request> &request)
{
    return request && request->kind == wire::Request::Kind::Connect;
}

// A caller on this machine calls from a loopback address, or from the very
// address it called.
inline bool onThisMachine(const Socket &socket, const std::string &peer)
{
    try {
        return isLoopback(peer) || localAddress(socket) == peer;
    } catch (const NetError &) {
        return true;
    }
}

// The server's threads wait on a few pollers, each link on one of them (a
// poller shared by every thread spent its time on the kernel's lock of the
// poller, more than on the calls). Every connection is watched once at a
// time (ready::kOnce). The thread told of a waiting link takes it (Reading
// to Working), reads the request, runs the call and writes the reply
// without the mutex. Then, while another thread of its lane waits on the
// poller, it waits on that link alone a little while for the next call, as
// a thread of its own would; a client calling one request after the other
// is so answered with a receive and a send a call, and no other thread
// woken. Otherwise, or when nothing came, the link is watched again. A
// thread told of a link that the timers hold for a moment leaves it a note
// (again). Handshakes, callbacks, slow writes and code checks are handled
// under the mutex, which guards what the links share (the limits, the
// timers, the handshakes) and is held for bookkeeping only, never for a
// call or a code check.
struct Server::Impl
{
    using Id = std::uint64_t;
    static constexpr Id kListenerId = 0;
    static constexpr Id kWakeId = 1;
    static constexpr Id kAlarmId = 2;

    // What one address holds: connections (handshakes and links), links not
    // signed on, code checks running, and the links waiting to run one.
    struct PeerLoad
    {
        int open = 0;
        int notSignedOn = 0;
        int codeChecks = 0;
        std::deque<Id> waitingChecks;
    };

    // A poller and the threads that wait on it. A thread that answered a
    // link may wait on that link alone for its next call, while another
    // thread of the lane is left to wait on the poller.
    struct alignas(64) Lane
    {
        Poller poller;
        std::atomic<int> free{0}; // its threads not waiting on a link alone
    };

    // One connection from accept to its end. Its fields are touched under
    // the mutex, but while it is Working: then the thread that took it owns
    // the job and the link's fields, and others only set `gone`. The socket
    // is closed with the last reference, so that its number is not reused
    // while a thread still watches it.
    struct Conn
    {
        enum class Phase
        {
            Handshake, // reading the connect request
            Calling,   // answered "accept", connecting back
            Link
        };
        enum class State
        {
            Opening,  // the handshake and the callback
            Reading,  // waiting for a request: any thread may take it
            Working,  // a thread runs its request
            Checking, // a code-check thread runs it
            Parked,   // a code check waiting for its address's turn
            Writing
        };
        Id id = 0;
        Socket socket;
        std::string peer;
        Phase phase = Phase::Handshake;
        std::atomic<State> state{State::Opening};
        std::list<Id>::iterator handshakeEntry;
        std::unique_ptr<wire::RequestParser> connectParser;
        std::unique_ptr<Job> job;
        bool slot = false; // holds a job slot
        bool unsignedCounted = false;
        std::int64_t user = 0;          // counted against this user's links
        std::atomic<bool> gone{false};  // the peer hung up, or the server stops, while it worked
        std::atomic<bool> again{false}; // told of bytes while held for its timer: watched again
        bool closeAfterWrite = false;
        bool codeCheck = false; // the request under way is a code check
        bool requestBegun = false;
        Lane *lane = nullptr; // the poller it is watched by
        bool polled = false;  // its socket is in it
        std::string out;
        std::size_t sent = 0;
        Deadline phaseEnd{}; // handshake, callback
        Deadline signOnEnd{};
        Deadline idleEnd{};
        Deadline requestEnd{};
        Deadline writeEnd{};
        // Its key in timers. It may be earlier than the link's deadline,
        // which calls move on without the mutex: when it passes, the
        // deadline is looked at again.
        Deadline timer = Deadline::max();
    };
    using ConnPtr = std::shared_ptr<Conn>;

    // Every connection by id, looked up by each event without the mutex.
    class ConnIndex
    {
    public:
        ConnPtr find(Id id)
        {
            Shard &shard = of(id);
            std::lock_guard lock(shard.mutex);
            const auto it = shard.conns.find(id);
            return it == shard.conns.end() ? nullptr : it->second;
        }
        void add(ConnPtr conn)
        {
            Shard &shard = of(conn->id);
            std::lock_guard lock(shard.mutex);
            shard.conns.emplace(conn->id, std::move(conn));
        }
        void erase(Id id)
        {
            Shard &shard = of(id);
            std::lock_guard lock(shard.mutex);
            shard.conns.erase(id);
        }
        std::vector<ConnPtr> all()
        {
            std::vector<ConnPtr> every;
            for (Shard &shard : m_shards) {
                std::lock_guard lock(shard.mutex);
                for (const auto &entry : shard.conns) {
                    every.push_back(entry.second);
                }
            }
            return every;
        }

    private:
        // A cache line each: every call looks its link up.
        struct alignas(64) Shard
        {
            std::mutex mutex;
            std::unordered_map<Id, ConnPtr> conns;
        };
        Shard &of(Id id) { return m_shards[id % m_shards.size()]; }
        std::array<Shard, 64> m_shards;
    };

    // What a thread found running a link's requests without the mutex.
    struct Served
    {
        enum class Outcome
        {
            Wait,    // no complete request left, a code check, or the job finished
            Closed,  // the peer closed or the socket failed
            Deliver, // a reply the bookkeeping must see first (a user signed on or off)
            Unsent   // a reply the socket did not take at once
        };
        Outcome outcome = Outcome::Wait;
        std::string reply;
        std::size_t sent = 0;
        bool more = false; // the receive filled its buffer: more may wait
    };

    // A link's end, done without the mutex: its audit entry, then the socket.
    struct Ending
    {
        std::unique_ptr<Job> job;
        ConnPtr conn;
        std::string event;
    };

    ServerOptions options;
    std::optional<Database> servedAlone; // an SQLite file's claim, held while the server lives
    Services services;
    std::unique_ptr<ConnectionPool> pool;
    std::unique_ptr<WorkerPool> codeChecks;
    Socket listener;
    // The first also watches the listener and the alarm; the wake-up is in every one.
    std::vector<std::unique_ptr<Lane>> lanes;
    inline static thread_local Lane *threadLane = nullptr; // the lane of an event thread
    std::optional<WakeUp> wake;
    std::optional<Alarm> alarm;
    Socket spare; // given up to answer a caller when descriptors run out
    std::vector<std::thread> threads;

    std::mutex mutex; // guards what follows
    std::condition_variable allDone;
    bool stopping = false;
    bool stopped = false;
    std::atomic<int> jobs{0};
    ConnIndex conns; // guarded by its own locks
    std::set<std::pair<Deadline, Id>> timers;
    Deadline alarmAt = Deadline::max();
    std::list<Id> handshakes; // in the order they came
    std::map<std::string, PeerLoad> peers;
    std::unordered_map<std::int64_t, int> userLinks;
    std::vector<Ending> endings; // closed under the mutex, to be ended without it
    Id nextId = 3;

    explicit Impl(ServerOptions given);
    ~Impl();

    void checkDescriptors();
    // One event thread: waits on its lane's poller until the server stops.
    void run(Lane &lane);
    // False once the server stops.
    bool take(const PollEvent &event);
    // What is not a readable link, under the mutex; true when the link now
    // has a request for this thread to run.
    bool handle(Conn &conn, std::uint32_t events);
    void acceptWaiting();
    void refuseWithSpare(const std::string &why);
    // Drops the oldest handshake of the address holding the most; false when there is none.
    bool makeRoom();
    // What came on a connection; nothing when there is nothing yet or it ended (then it is closed).
    std::optional<std::string_view> receive(Conn &conn, std::span<char> buffer);
    void readConnect(Conn &conn);
    void answerConnect(Conn &conn, const wire::Request &request);
    std::optional<std::string> admitLink(Conn &conn);
    bool callbackMade(Conn &conn);
    // Runs a Working link's requests, then settles it under the mutex.
    void serve(const ConnPtr &conn, bool receiveFirst);
    Served answer(Conn &conn, bool receiveFirst);
    // Without the mutex: a link that needs no bookkeeping is let go (Done),
    // or kept for the bytes that came while this thread waited on it: fed
    // to its job (Answer), or to be received (Again).
    enum class Release
    {
        Done,
        Again,
        Answer,
        Bookkeeping
    };
    // A thread of a lane kept off its poller, to wait on its link, from the
    // first wait until the link is let go: counted off the lane's free
    // threads once, not at every call.
    class LaneHold
    {
    public:
        LaneHold() = default;
        LaneHold(const LaneHold &) = delete;
        LaneHold &operator=(const LaneHold &) = delete;
        ~LaneHold() { release(); }
        // False when this thread is not of the lane, or is its last free one.
        bool take(Lane &lane);
        void release();

    private:
        Lane *m_lane = nullptr;
    };
    // No lane: the link may not be kept (it was kept long enough).
    Release letGo(Conn &conn, const Served &served, LaneHold *lane);
    // Waits on the link alone for its next call, if this thread is of the
    // link's lane and leaves another thread there.
    enum class Lingered
    {
        NotNow,   // no wait, or nothing came in time
        Came,     // received and fed to the job
        CameMore, // as Came, and more may be waiting
        Ended     // the peer closed or the socket failed
    };
    static Lingered linger(Conn &conn, LaneHold &lane);
    // Takes a link for this thread, or leaves it to the thread that has it.
    enum class Taking
    {
        Taken,
        LeftToItsThread,
        Other // not a waiting link: its bookkeeping is under the mutex
    };
    static Taking takeOrLeave(Conn &conn);
    bool settle(Conn &conn, Served served);
    // The link waits for its next request, or has one: true when it is
    // this thread's to run (not a code check).
    bool next(Conn &conn);
    bool checksCodes(const Job &job) const;
    void startCheck(Conn &conn);
    void runCheck(Conn &conn);
    bool checked(Conn &conn, std::string reply);
    bool deliver(Conn &conn, std::string reply, std::size_t sent);
    // Counts a user who signed on against the limit; false when over it.
    bool countUser(Conn &conn);
    bool write(Conn &conn);
    bool wrote(Conn &conn);
    // When the link ends if nothing happens, in the given state.
    Deadline deadline(const Conn &conn, Conn::State state) const;
    // Takes a waiting link from whoever else might (Reading to Working).
    static bool claim(Conn &conn);
    void ring();
    void expire(Deadline now);
    void close(Conn &conn, std::string_view event = {});
    std::vector<Ending> takeEndings();
    void end(std::vector<Ending> ended);
    void watch(Conn &conn, std::uint32_t events);
    void unwatch(Conn &conn);
    void arm(Conn &conn, Deadline when);
    // Arms no later than `when`, leaving an earlier timer be.
    void armBy(Conn &conn, Deadline when);
    void stopAll();
    void stop();
};

} // namespace server
