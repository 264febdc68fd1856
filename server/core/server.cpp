#include "server/core/server.h"

#include "server/core/audit.h"
#include "server/core/job.h"
#include "server/core/poller.h"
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

namespace {

constexpr std::size_t kMaxConnectRequest = 4096;
// Connections in the handshake at once; beyond, the oldest of the address
// holding the most is dropped, so that no address can crowd out the others.
constexpr std::size_t kMaxHandshakes = 2048;
// Connections taken from the listener per round, so that links under way
// are served between them.
constexpr int kAcceptsPerRound = 64;
// An address holding fewer links than this may take a reserved job slot.
constexpr int kFewLinks = 4;
// Rounds a thread keeps a link that sends again while it is answered, before
// the links waiting meanwhile have their turn.
constexpr int kKeptRounds = 16;
// A timer that rings while a thread works on its link rings again after this.
constexpr std::chrono::milliseconds kRecheck(50);
// What one receive of a link takes at most.
constexpr std::size_t kReceiveSize = 64 * 1024;
// Threads of their own for code checks: as many as may hash at once.
constexpr int kCodeCheckThreads = 8;
// Descriptors beyond the links: the listener, the poller, its wake-up and
// alarm, the log, a spare.
constexpr std::uint64_t kOtherDescriptors = 64;
// Each database connection: SQLite's file, its -wal and -shm.
constexpr std::uint64_t kDescriptorsPerConnection = 3;
const std::string kConnectionLost = wire::BuildReply("(connection lost)");

bool isConnect(const std::optional<wire::Request> &request)
{
    return request && request->kind == wire::Request::Kind::Connect;
}

// A caller on this machine calls from a loopback address, or from the very
// address it called.
bool onThisMachine(const Socket &socket, const std::string &peer)
{
    try {
        return isLoopback(peer) || localAddress(socket) == peer;
    } catch (const NetError &) {
        return true;
    }
}

} // namespace

// The server's threads wait on a few pollers, each link on one of them (a
// poller shared by every thread spent its time on the kernel's lock of the
// poller, more than on the calls). A waiting link is watched for each
// arrival of bytes (ready::kEdge): the thread told takes it (Reading to
// Working), reads the request, runs the call, writes the reply and lets it
// go, without the mutex and without a call to the poller, so that a call
// wakes one thread. A thread told of a link that another has leaves it a
// note (again). Handshakes, callbacks, slow writes and code checks are
// watched once at a time (ready::kOnce) and handled under the mutex, which
// guards what the links share (the limits, the timers, the handshakes) and
// is held for bookkeeping only, never for a call or a code check.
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
        std::atomic<bool> again{false}; // told of more bytes while Working: its thread reads again
        bool closeAfterWrite = false;
        bool codeCheck = false; // the request under way is a code check
        bool requestBegun = false;
        Poller *poller = nullptr; // the one it is watched by
        bool polled = false;      // its socket is in it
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
    std::vector<std::unique_ptr<Poller>> pollers;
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
    // One event thread: waits on its poller until the server stops.
    void run(Poller &poller);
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
    // or taken again for bytes that came meanwhile (Again).
    enum class Release
    {
        Done,
        Again,
        Bookkeeping
    };
    Release letGo(Conn &conn, const Served &served, bool mayKeep);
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

namespace {

// SQLite keeps no order between processes that write one file: a second
// server would starve the first's writers, so a file has one server.
std::optional<Database> claimSqliteFile(const std::string &name)
{
    if (isPostgresName(name)) {
        return std::nullopt;
    }
    try {
        Database db = Database::open(name);
        if (!db.handle()->holdAlone("server")) {
            throw StartError(StartError::Kind::Database,
                             "another tolvane-server is serving \"" + name +
                                 "\"; an SQLite database has one server, several servers need PostgreSQL");
        }
        return db;
    } catch (const DatabaseError &error) {
        throw StartError(StartError::Kind::Database, error.what());
    }
}

void migrateAll(const ServerOptions &options)
{
    try {
        Database db = Database::open(options.databasePath);
        checkStorage(db.handle());
        migrate(db.handle(), coreSchema());
        for (const auto &module : options.schema) {
            migrate(db.handle(), module);
        }
    } catch (const DatabaseError &error) {
        throw StartError(StartError::Kind::Database, error.what());
    }
}

wire::CipherTable loadCipher(const ServerConfig &config)
{
    try {
        return config.cipherTable.empty() ? wire::SharedCipherTable()
                                          : wire::LoadCipherTable(config.cipherTable);
    } catch (const std::exception &error) {
        throw StartError(StartError::Kind::Config, std::string("cipher table: ") + error.what());
    }
}

Secret loadSecret(const ServerOptions &options)
{
    try {
        return loadOrCreateSecret(secretFileFor(options.config, options.databasePath));
    } catch (const std::exception &error) {
        throw StartError(StartError::Kind::Config, error.what());
    }
}

} // namespace

Server::Impl::Impl(ServerOptions given) : options(std::move(given))
{
    if (options.databasePath.empty()) {
        throw StartError(StartError::Kind::Config, "no database given");
    }
    servedAlone = claimSqliteFile(options.databasePath);
    migrateAll(options);
    services.config = options.config;
    services.signonGate = std::make_unique<PeerGate>(options.config.signonChecksPerPeer);
    services.cipher = loadCipher(options.config);
    services.hasher = std::make_unique<CodeHasher>(options.config.hashCost, loadSecret(options));
    if (options.clock) {
        services.clock = options.clock;
    }
    services.port = options.config.port;
    pool = std::make_unique<ConnectionPool>(options.databasePath, dbConnections(options.config));
    try {
        registerCoreRoutines(services);
        for (auto &routine : options.routines) {
            services.registry.add(std::move(routine));
        }
    } catch (const std::invalid_argument &error) {
        throw StartError(StartError::Kind::Config, error.what());
    }
    options.routines.clear();
}

Server::Impl::~Impl()
{
    stop();
}

// Every link holds one descriptor, and so does every handshake; the pool
// holds a few per connection. The soft limit is raised as far as the hard
// one allows; what still does not fit stops the start with what would.
void Server::Impl::checkDescriptors()
{
    const ServerConfig &config = services.config;
    const std::uint64_t fixed =
        kOtherDescriptors + kDescriptorsPerConnection * static_cast<std::uint64_t>(pool->size());
    const std::uint64_t links =
        static_cast<std::uint64_t>(config.maxJobs) + static_cast<std::uint64_t>(config.reservedLinks);
    const std::optional<DescriptorLimit> limit = raiseDescriptorLimit(fixed + links + kMaxHandshakes);
    if (!limit) {
        return;
    }
    const std::uint64_t needed = fixed + links;
    if (limit->current < needed) {
        const long long fits = limit->current > fixed ? static_cast<long long>(limit->current - fixed) : 0;
        throw StartError(StartError::Kind::Config,
                         "max_jobs " + std::to_string(config.maxJobs) + " and reserved_links " +
                             std::to_string(config.reservedLinks) + " need " + std::to_string(needed) +
                             " open files, and this process may open " + std::to_string(limit->current) +
                             " (ulimit -n; hard limit " + std::to_string(limit->hard) + "): at most " +
                             std::to_string(fits) + " links fit; lower max_jobs or raise the limit");
    }
}

void Server::Impl::watch(Conn &conn, std::uint32_t events)
{
    if (!conn.socket.valid()) {
        return;
    }
    if (conn.polled) {
        conn.poller->modify(conn.socket.fd(), conn.id, events);
    } else {
        conn.poller->add(conn.socket.fd(), conn.id, events);
        conn.polled = true;
    }
}

void Server::Impl::unwatch(Conn &conn)
{
    if (conn.polled && conn.socket.valid()) {
        conn.poller->remove(conn.socket.fd());
    }
    conn.polled = false;
}

void Server::Impl::arm(Conn &conn, Deadline when)
{
    if (conn.timer == when) {
        return;
    }
    if (conn.timer != Deadline::max()) {
        timers.erase({conn.timer, conn.id});
    }
    conn.timer = when;
    if (when != Deadline::max()) {
        timers.insert({when, conn.id});
        if (when < alarmAt) {
            alarmAt = when;
            alarm->set(when);
        }
    }
}

void Server::Impl::armBy(Conn &conn, Deadline when)
{
    if (conn.timer == Deadline::max() || when < conn.timer) {
        arm(conn, when);
    }
}

void Server::Impl::run(Poller &poller)
{
    while (true) {
        std::optional<PollEvent> event;
        try {
            event = poller.next(std::chrono::milliseconds(-1));
        } catch (const NetError &error) {
            logLine(std::string("event thread: ") + error.what());
            return;
        }
        if (event && !take(*event)) {
            return;
        }
    }
}

bool Server::Impl::take(const PollEvent &event)
{
    if (event.id <= kAlarmId) {
        std::vector<Ending> ended;
        {
            std::lock_guard lock(mutex);
            if (event.id == kWakeId) {
                // Only stop() signals, and it stays signalled: every thread sees it.
                stopAll();
            } else if (event.id == kListenerId) {
                if (listener.valid()) {
                    acceptWaiting();
                    pollers.front()->modify(listener.fd(), kListenerId, ready::kReadable | ready::kOnce);
                }
            } else {
                ring();
            }
            ended = takeEndings();
        }
        end(std::move(ended));
        return event.id != kWakeId;
    }
    const ConnPtr conn = conns.find(event.id); // lives on through close()
    if (!conn) {
        return true;
    }
    if (const Taking taking = takeOrLeave(*conn); taking != Taking::Other) {
        if (taking == Taking::Taken) {
            serve(conn, true);
        }
        return true;
    }
    bool served = false;
    bool receiveFirst = false;
    std::vector<Ending> ended;
    {
        std::lock_guard lock(mutex);
        if (conns.find(event.id)) {
            if (const Taking taking = takeOrLeave(*conn); taking != Taking::Other) {
                served = receiveFirst = taking == Taking::Taken;
            } else {
                served = handle(*conn, event.events);
            }
        }
        ended = takeEndings();
    }
    end(std::move(ended));
    if (served) {
        serve(conn, receiveFirst);
    }
    return true;
}

bool Server::Impl::claim(Conn &conn)
{
    Conn::State expected = Conn::State::Reading;
    return conn.state.compare_exchange_strong(expected, Conn::State::Working);
}

Server::Impl::Taking Server::Impl::takeOrLeave(Conn &conn)
{
    if (claim(conn)) {
        return Taking::Taken;
    }
    if (conn.state != Conn::State::Working) {
        return Taking::Other;
    }
    // Its thread reads again before it lets the link go; if it has let it
    // go meanwhile, it is this thread's.
    conn.again = true;
    return claim(conn) ? Taking::Taken : Taking::LeftToItsThread;
}

void Server::Impl::stopAll()
{
    if (listener.valid()) {
        pollers.front()->remove(listener.fd());
        listener.close();
    }
    for (const ConnPtr &conn : conns.all()) {
        const Conn::State state = conn->state;
        if (state == Conn::State::Working || state == Conn::State::Checking ||
            (state == Conn::State::Reading && !claim(*conn))) {
            conn->gone = true; // its thread ends it
        } else {
            close(*conn);
        }
    }
}

bool Server::Impl::handle(Conn &conn, std::uint32_t events)
{
    switch (conn.phase) {
    case Conn::Phase::Handshake:
        readConnect(conn);
        return false;
    case Conn::Phase::Calling:
        return callbackMade(conn);
    case Conn::Phase::Link:
        break;
    }
    switch (conn.state) {
    case Conn::State::Opening:
    case Conn::State::Reading: // taken by take()
        return false;
    case Conn::State::Writing:
        if ((events & ready::kHangUp) != 0) {
            close(conn);
            return false;
        }
        return write(conn);
    case Conn::State::Working: // left to its thread by take()
        return false;
    case Conn::State::Checking:
    case Conn::State::Parked:
        // Hung up during a code check: no reply is written, the job ends
        // when it is back.
        if ((events & ready::kHangUp) != 0) {
            conn.gone = true;
            unwatch(conn);
            if (conn.state == Conn::State::Parked) {
                close(conn);
            }
        }
        return false;
    }
    return false;
}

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
            if (load.open == 0) {
                peers.erase(peer);
            }
            continue; // closed unanswered: it has sent nothing yet
        }
        ++load.open;
        if (handshakes.size() >= kMaxHandshakes) {
            makeRoom();
        }
        auto conn = std::make_shared<Conn>();
        conn->id = nextId++;
        conn->poller = pollers[conn->id % pollers.size()].get();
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
    if (jobs >= config.maxJobs + (few ? config.reservedLinks : 0)) {
        return "all " + std::to_string(config.maxJobs) + " jobs busy" + (few ? " and the reserve taken" : "");
    }
    ++jobs;
    ++load.notSignedOn;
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
    conn.phase = Conn::Phase::Calling;
    conn.phaseEnd = std::chrono::steady_clock::now() + services.config.handshakeTimeout;
    conn.polled = false;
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
    conn.phase = Conn::Phase::Link;
    conn.job = std::make_unique<Job>(services, *pool, conn.peer);
    const auto now = std::chrono::steady_clock::now();
    conn.signOnEnd = now + services.config.signonTimeout;
    conn.idleEnd = now + services.config.idleTimeout;
    return next(conn);
}

void Server::Impl::serve(const ConnPtr &held, bool receiveFirst)
{
    Conn &conn = *held;
    for (int kept = 1;; ++kept) {
        Served served = answer(conn, receiveFirst);
        if (served.outcome == Served::Outcome::Wait) {
            const Release release = letGo(conn, served, kept < kKeptRounds);
            if (release == Release::Done) {
                return;
            }
            if (release == Release::Again) {
                receiveFirst = true;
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
        conn.again = false; // what this receive takes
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

Server::Impl::Release Server::Impl::letGo(Conn &conn, const Served &served, bool mayKeep)
{
    Job &job = *conn.job;
    // A request begun needs its timer, a code check its lane, bytes left in
    // the socket a new watch; the server stopping, its end.
    if (served.more || conn.gone || job.finished() || job.ready() || job.partialRequest()) {
        return Release::Bookkeeping;
    }
    // The link stays watched, and its timer as it is: that rings no later
    // than the new idle end, and is then moved on. Once Reading it may be
    // taken by another thread; the reference held keeps its socket's number.
    const int fd = conn.socket.fd();
    const Id id = conn.id;
    Poller &poller = *conn.poller;
    conn.state = Conn::State::Reading;
    if (!conn.again.exchange(false)) {
        return Release::Done;
    }
    if (mayKeep) {
        return claim(conn) ? Release::Again : Release::Done;
    }
    // Other links' turn: its bytes are reported anew, after theirs.
    poller.modify(fd, id, ready::kReadable | ready::kEdge);
    return Release::Done;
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
    watch(conn, ready::kReadable | ready::kEdge);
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
    pollers.front()->modify(alarm->fd(), kAlarmId, ready::kReadable | ready::kOnce);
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
                watch(conn, ready::kReadable | ready::kEdge); // told again of what came meanwhile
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

void Server::Impl::stop()
{
    {
        std::unique_lock lock(mutex);
        if (stopping) {
            // Stopped, or stopping on another thread.
            allDone.wait(lock, [this] { return stopped; });
            return;
        }
        stopping = true;
        if (wake) {
            wake->signal();
        }
    }
    for (std::thread &thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    // Every job's last audit is written before the server counts as stopped.
    if (codeChecks) {
        codeChecks->finish();
    }
    std::vector<Ending> ended;
    {
        std::lock_guard lock(mutex);
        stopAll();
        ended = takeEndings();
    }
    end(std::move(ended));
    std::lock_guard lock(mutex);
    listener.close();
    stopped = true;
    allDone.notify_all();
}

Server::Server(ServerOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() = default;

void Server::start()
{
    Impl &impl = *m_impl;
    if (!impl.threads.empty()) {
        return;
    }
    impl.checkDescriptors();
    try {
        impl.listener = listenOn(impl.services.config.bindAddress, impl.services.config.port, 4096);
        impl.services.port = localPort(impl.listener);
    } catch (const NetError &error) {
        const std::string hint = error.addressInUse() ? " (the port is in use)" : "";
        throw StartError(StartError::Kind::Network, error.what() + hint);
    }
    // The threads serve every connection and must never block in accept.
    setNonBlocking(impl.listener);
    const int threads = workerThreads(impl.services.config);
    try {
        impl.wake.emplace();
        impl.alarm.emplace();
        const int perPoller = impl.services.config.threadsPerPoller;
        for (int i = 0; i < (threads + perPoller - 1) / perPoller; ++i) {
            impl.pollers.push_back(std::make_unique<Poller>());
            impl.pollers.back()->add(impl.wake->fd(), Impl::kWakeId, ready::kReadable);
        }
    } catch (const NetError &error) {
        throw StartError(StartError::Kind::Network, std::string("event loop: ") + error.what());
    }
    impl.spare = reserveDescriptor();
    impl.pollers.front()->add(impl.listener.fd(), Impl::kListenerId, ready::kReadable | ready::kOnce);
    impl.pollers.front()->add(impl.alarm->fd(), Impl::kAlarmId, ready::kReadable | ready::kOnce);
    try {
        impl.codeChecks = std::make_unique<WorkerPool>(std::min(kCodeCheckThreads, impl.pool->size()));
        for (int i = 0; i < threads; ++i) {
            impl.threads.emplace_back([&impl, &poller = *impl.pollers[i % impl.pollers.size()]] {
                pthread_setname_np(pthread_self(), "tolvane-worker");
                impl.run(poller);
            });
        }
    } catch (const std::system_error &error) {
        throw StartError(StartError::Kind::Network,
                         std::string("no threads for the server: ") + error.what());
    }
}

int Server::port() const
{
    return m_impl->services.port;
}

void Server::stop()
{
    m_impl->stop();
}

void Server::wait()
{
    std::unique_lock lock(m_impl->mutex);
    m_impl->allDone.wait(lock, [this] { return m_impl->stopped; });
}

int Server::activeJobs() const
{
    return m_impl->jobs.load();
}

} // namespace server
