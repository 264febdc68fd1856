#include "server/core/server.h"

#include "server/core/audit.h"
#include "server/core/job.h"
#include "server/core/socket.h"
#include "server/core/worker_pool.h"
#include "wire/framing.h"

#include <algorithm>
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
// A worker stays with a link that calls again within this time, for at
// most this many calls, and only while no other task waits.
constexpr std::chrono::nanoseconds kStay = std::chrono::milliseconds(2);
constexpr int kCallsPerStay = 64;
// Threads of their own for code checks: as many as may hash at once.
constexpr int kCodeCheckThreads = 8;
// Descriptors beyond the links: the listener, the event loop, the log, a spare.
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

struct Server::Impl
{
    using Id = std::uint64_t;
    static constexpr Id kListenerId = 0;
    static constexpr Id kWakeId = 1;

    // What one address holds: connections (handshakes and links), links not
    // signed on, code checks running, and the links waiting to run one.
    struct PeerLoad
    {
        int open = 0;
        int notSignedOn = 0;
        int codeChecks = 0;
        std::deque<Id> waitingChecks;
    };

    // One connection from accept to its end. Only the loop thread touches
    // it, but for the job while a worker answers its request (Working).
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
            Reading,
            Working, // a worker has the job
            Parked,  // a code check waiting for its address's turn
            Writing
        };
        Id id = 0;
        Socket socket;
        std::string peer;
        Phase phase = Phase::Handshake;
        State state = State::Reading;
        std::list<Id>::iterator handshakeEntry;
        std::unique_ptr<wire::RequestParser> connectParser;
        std::unique_ptr<Job> job;
        bool slot = false; // holds a job slot
        bool unsignedCounted = false;
        std::int64_t user = 0; // counted against this user's links
        bool gone = false;     // the peer hung up while the job worked
        bool closeAfterWrite = false;
        bool codeCheck = false; // the request under way is a code check
        bool requestBegun = false;
        std::string out;
        std::size_t sent = 0;
        Deadline phaseEnd{}; // handshake, callback
        Deadline signOnEnd{};
        Deadline idleEnd{};
        Deadline requestEnd{};
        Deadline writeEnd{};
        Deadline timer = Deadline::max(); // its key in timers
        std::uint32_t events = 0;         // what the loop waits for
    };

    struct Done
    {
        Id id;
        std::string reply;
        std::size_t sent = 0; // what the worker wrote of it already
        bool failed = false;  // the worker's write failed: the link ends
    };

    ServerOptions options;
    std::optional<Database> servedAlone; // an SQLite file's claim, held while the server lives
    Services services;
    std::unique_ptr<ConnectionPool> pool;
    std::unique_ptr<WorkerPool> calls;
    std::unique_ptr<WorkerPool> codeChecks;
    Socket listener;
    std::optional<Poller> poller;
    std::optional<WakeUp> wake;
    Socket spare; // given up to answer a caller when descriptors run out
    std::thread loopThread;

    std::mutex mutex; // guards what follows, shared with the workers and stop()
    std::condition_variable allDone;
    bool stopping = false;
    bool stopped = false;
    std::deque<Done> done;
    std::atomic<int> jobs{0};

    // The loop thread's own.
    std::unordered_map<Id, std::unique_ptr<Conn>> conns;
    std::set<std::pair<Deadline, Id>> timers;
    std::list<Id> handshakes; // in the order they came
    std::map<std::string, PeerLoad> peers;
    std::unordered_map<std::int64_t, int> userLinks;
    Id nextId = 2;
    int working = 0; // jobs out with a worker
    char buffer[64 * 1024];

    explicit Impl(ServerOptions given);
    ~Impl();

    void checkDescriptors();
    void run();
    void handle(Conn &conn, std::uint32_t events);
    void acceptWaiting();
    void refuseWithSpare(const std::string &why);
    // Drops the oldest handshake of the address holding the most; false when there is none.
    bool makeRoom();
    // What came on a link; nothing when there is nothing yet or it ended (then it is closed).
    std::optional<std::string_view> receive(Conn &conn);
    void readConnect(Conn &conn);
    void answerConnect(Conn &conn, const wire::Request &request);
    std::optional<std::string> admitLink(Conn &conn);
    void callbackMade(Conn &conn);
    void readLink(Conn &conn);
    void next(Conn &conn);
    void dispatch(Conn &conn);
    void finished(Done result);
    static void sendSome(int fd, Done &result);
    bool nextRequestSoon(Job &job, int fd);
    // Counts a user who signed on against the limit; false when over it.
    bool countUser(Conn &conn);
    void write(Conn &conn);
    void wrote(Conn &conn);
    void expire(Deadline now);
    void close(Conn &conn, std::string_view event = {});
    void watch(Conn &conn, std::uint32_t events);
    void arm(Conn &conn, Deadline when);
    void takeDone();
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
    if (conn.events == events || !conn.socket.valid()) {
        return;
    }
    poller->modify(conn.socket.fd(), conn.id, events);
    conn.events = events;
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
    }
}

void Server::Impl::run()
{
    bool closing = false;
    while (true) {
        if (!closing) {
            std::lock_guard lock(mutex);
            closing = stopping;
        }
        if (closing) {
            stopAll();
            if (conns.empty() && working == 0) {
                return;
            }
        }
        std::chrono::milliseconds timeout(-1);
        if (!timers.empty()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(timers.begin()->first -
                                                                           std::chrono::steady_clock::now());
            timeout = std::chrono::milliseconds(std::clamp<long long>(wait.count(), 0, 60000));
        }
        std::span<const PollEvent> ready;
        try {
            ready = poller->wait(timeout);
        } catch (const NetError &error) {
            logLine(std::string("event loop: ") + error.what());
            return;
        }
        for (const PollEvent &event : ready) {
            if (event.id == kListenerId) {
                if (!closing) {
                    acceptWaiting();
                }
            } else if (event.id == kWakeId) {
                wake->clear();
                takeDone();
            } else if (const auto it = conns.find(event.id); it != conns.end()) {
                handle(*it->second, event.events);
            }
        }
        expire(std::chrono::steady_clock::now());
    }
}

void Server::Impl::takeDone()
{
    std::deque<Done> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(done);
    }
    for (auto &result : taken) {
        finished(std::move(result));
    }
}

void Server::Impl::stopAll()
{
    if (listener.valid()) {
        poller->remove(listener.fd());
        listener.close();
    }
    std::vector<Id> ending;
    for (const auto &[id, conn] : conns) {
        if (conn->state != Conn::State::Working) {
            ending.push_back(id);
        } else {
            conn->gone = true;
        }
    }
    for (Id id : ending) {
        close(*conns.at(id));
    }
}

void Server::Impl::handle(Conn &conn, std::uint32_t events)
{
    switch (conn.phase) {
    case Conn::Phase::Handshake:
        readConnect(conn);
        return;
    case Conn::Phase::Calling:
        callbackMade(conn);
        return;
    case Conn::Phase::Link:
        break;
    }
    switch (conn.state) {
    case Conn::State::Reading:
        readLink(conn);
        return;
    case Conn::State::Writing:
        if ((events & ready::kHangUp) != 0) {
            close(conn);
        } else {
            write(conn);
        }
        return;
    case Conn::State::Working:
    case Conn::State::Parked:
        // Hung up meanwhile: no reply is written, the job ends when it is back.
        conn.gone = true;
        poller->remove(conn.socket.fd());
        conn.events = 0;
        if (conn.state == Conn::State::Parked) {
            close(conn);
        }
        return;
    }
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
        auto conn = std::make_unique<Conn>();
        conn->id = nextId++;
        conn->socket = std::move(accepted);
        conn->peer = std::move(peer);
        conn->connectParser = std::make_unique<wire::RequestParser>(kMaxConnectRequest);
        conn->phaseEnd = std::chrono::steady_clock::now() + services.config.handshakeTimeout;
        conn->handshakeEntry = handshakes.insert(handshakes.end(), conn->id);
        conn->events = ready::kReadable;
        poller->add(conn->socket.fd(), conn->id, conn->events);
        arm(*conn, conn->phaseEnd);
        conns.emplace(conn->id, std::move(conn));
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
        ++held[conns.at(id)->peer];
    }
    const auto busiest = std::max_element(held.begin(), held.end(),
                                          [](const auto &a, const auto &b) { return a.second < b.second; });
    if (busiest == held.end()) {
        return false;
    }
    // The oldest first: handshakes are kept in the order they came.
    for (Id id : handshakes) {
        Conn &conn = *conns.at(id);
        if (conn.peer == busiest->first) {
            close(conn);
            return true;
        }
    }
    return false;
}

std::optional<std::string_view> Server::Impl::receive(Conn &conn)
{
    const Transfer got = receiveArrived(conn.socket.fd(), buffer, sizeof buffer);
    if (got.status == Transfer::Status::Moved) {
        return std::string_view(buffer, got.bytes);
    }
    if (got.status != Transfer::Status::WouldBlock) {
        close(conn);
    }
    return std::nullopt;
}

void Server::Impl::readConnect(Conn &conn)
{
    const std::optional<std::string_view> bytes = receive(conn);
    if (!bytes) {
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
    conn.events = ready::kWritable;
    poller->add(conn.socket.fd(), conn.id, conn.events);
    arm(conn, conn.phaseEnd);
}

void Server::Impl::callbackMade(Conn &conn)
{
    if (const int error = connectError(conn.socket.fd()); error != 0) {
        logLine("link with " + conn.peer + " ended: connect back: " + std::strerror(error));
        close(conn);
        return;
    }
    setNoDelay(conn.socket.fd());
    conn.phase = Conn::Phase::Link;
    conn.job = std::make_unique<Job>(services, *pool, conn.peer);
    const auto now = std::chrono::steady_clock::now();
    conn.signOnEnd = now + services.config.signonTimeout;
    conn.idleEnd = now + services.config.idleTimeout;
    next(conn);
}

void Server::Impl::readLink(Conn &conn)
{
    const std::optional<std::string_view> bytes = receive(conn);
    if (!bytes) {
        return;
    }
    conn.job->feed(*bytes);
    next(conn);
}

// The link waits for its next request, or runs the one that came.
void Server::Impl::next(Conn &conn)
{
    Job &job = *conn.job;
    if (job.finished()) {
        close(conn);
        return;
    }
    if (job.ready()) {
        conn.requestBegun = false;
        const wire::Request *request = job.readyRequest();
        const Routine *routine = request && request->kind == wire::Request::Kind::Call
                                     ? services.registry.find(request->call.remoteProcedure)
                                     : nullptr;
        conn.codeCheck = routine && routine->checksCodes;
        auto &load = peers[conn.peer];
        if (conn.codeCheck && load.codeChecks >= services.config.signonChecksPerPeer) {
            // Its address's other checks run first; no thread waits for them.
            conn.state = Conn::State::Parked;
            load.waitingChecks.push_back(conn.id);
            watch(conn, 0);
            arm(conn, conn.unsignedCounted ? conn.signOnEnd : Deadline::max());
            return;
        }
        dispatch(conn);
        return;
    }
    conn.state = Conn::State::Reading;
    watch(conn, ready::kReadable);
    const auto now = std::chrono::steady_clock::now();
    // Bytes do not keep a link alive: a request begun must end in time.
    if (job.partialRequest() && !conn.requestBegun) {
        conn.requestBegun = true;
        conn.requestEnd = now + services.config.requestTimeout;
    }
    Deadline end = conn.requestBegun ? conn.requestEnd : conn.idleEnd;
    if (conn.unsignedCounted) {
        end = std::min(end, conn.signOnEnd);
    }
    arm(conn, end);
}

void Server::Impl::dispatch(Conn &conn)
{
    // A peer that has gone gets no more work done for it.
    if (peerClosed(conn.socket.fd())) {
        close(conn);
        return;
    }
    conn.state = Conn::State::Working;
    watch(conn, 0);
    arm(conn, Deadline::max());
    ++working;
    if (conn.codeCheck) {
        ++peers[conn.peer].codeChecks;
    }
    WorkerPool &lane = conn.codeCheck ? *codeChecks : *calls;
    // A signed-on link calling again at once is answered by the same worker.
    const bool mayStay = !conn.codeCheck && !conn.unsignedCounted;
    lane.post([this, id = conn.id, job = conn.job.get(), fd = conn.socket.fd(), user = conn.user, mayStay] {
        Done result{id, {}};
        for (int round = 1;; ++round) {
            result.reply = job->answerReady();
            result.sent = 0;
            // The reply goes out at once, unless the loop must look at it
            // first (a user signed on or off: the limit of links per user).
            const std::int64_t now = job->signedOn() ? job->context().duz : 0;
            if (now != user || job->finished()) {
                break;
            }
            sendSome(fd, result);
            if (!mayStay || result.failed || result.sent < result.reply.size() || round >= kCallsPerStay ||
                calls->backlogged() || !nextRequestSoon(*job, fd)) {
                break;
            }
        }
        std::lock_guard lock(mutex);
        done.push_back(std::move(result));
        wake->signal();
    });
}

void Server::Impl::sendSome(int fd, Done &result)
{
    const Transfer sent = sendWhatFits(fd, std::string_view(result.reply).substr(result.sent));
    result.sent += sent.bytes;
    result.failed = sent.status == Transfer::Status::Failed;
}

// A worker waits a moment on the link it answered: a client making calls
// one after the other is then served without waking another thread. Only
// a complete request that is no code check is taken; anything else is
// left to the loop.
bool Server::Impl::nextRequestSoon(Job &job, int fd)
{
    if (!readableWithin(fd, kStay)) {
        return false;
    }
    char bytes[16 * 1024];
    const Transfer got = receiveArrived(fd, bytes, sizeof bytes);
    if (got.status != Transfer::Status::Moved) {
        return false;
    }
    job.feed(std::string_view(bytes, got.bytes));
    if (!job.ready()) {
        return false;
    }
    const wire::Request *request = job.readyRequest();
    const Routine *routine = request && request->kind == wire::Request::Kind::Call
                                 ? services.registry.find(request->call.remoteProcedure)
                                 : nullptr;
    return request && request->kind == wire::Request::Kind::Call && !(routine && routine->checksCodes);
}

void Server::Impl::finished(Done result)
{
    --working;
    const auto it = conns.find(result.id);
    if (it == conns.end()) {
        return;
    }
    Conn &conn = *it->second;
    if (conn.codeCheck) {
        conn.codeCheck = false;
        auto &load = peers[conn.peer];
        --load.codeChecks;
        if (!load.waitingChecks.empty()) {
            Conn &waiting = *conns.at(load.waitingChecks.front());
            load.waitingChecks.pop_front();
            dispatch(waiting);
        }
    }
    if (conn.gone) {
        close(conn);
        return;
    }
    if (result.failed) {
        close(conn);
        return;
    }
    conn.out = std::move(result.reply);
    conn.sent = result.sent;
    if (conn.sent == 0 && !countUser(conn)) {
        conn.out = wire::BuildReply({}, "This user already holds " +
                                            std::to_string(services.config.maxLinksPerUser) +
                                            " links, the most allowed; the link is closed.");
        conn.closeAfterWrite = true;
    }
    write(conn);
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

void Server::Impl::write(Conn &conn)
{
    const Transfer sent = sendWhatFits(conn.socket.fd(), std::string_view(conn.out).substr(conn.sent));
    conn.sent += sent.bytes;
    switch (sent.status) {
    case Transfer::Status::Moved:
        wrote(conn);
        return;
    case Transfer::Status::WouldBlock:
        // The peer reads slowly: the reply must still be written in time.
        if (conn.state != Conn::State::Writing) {
            conn.state = Conn::State::Writing;
            conn.writeEnd = std::chrono::steady_clock::now() + services.config.replyTimeout;
            watch(conn, ready::kWritable);
            arm(conn, conn.unsignedCounted ? std::min(conn.writeEnd, conn.signOnEnd) : conn.writeEnd);
        }
        return;
    case Transfer::Status::Closed:
    case Transfer::Status::Failed:
        close(conn);
        return;
    }
}

void Server::Impl::wrote(Conn &conn)
{
    std::string().swap(conn.out);
    conn.sent = 0;
    if (conn.closeAfterWrite) {
        close(conn, "refused");
        return;
    }
    conn.idleEnd = std::chrono::steady_clock::now() + services.config.idleTimeout;
    conn.state = Conn::State::Reading;
    next(conn);
}

void Server::Impl::expire(Deadline now)
{
    while (!timers.empty() && timers.begin()->first <= now) {
        Conn &conn = *conns.at(timers.begin()->second);
        timers.erase(timers.begin());
        conn.timer = Deadline::max();
        if (conn.phase == Conn::Phase::Calling) {
            logLine("link with " + conn.peer + " ended: connect back: timed out");
        }
        if (conn.phase != Conn::Phase::Link) {
            close(conn);
            continue;
        }
        // However busy, a link that has not signed on in time ends.
        if (conn.unsignedCounted && now >= conn.signOnEnd) {
            close(conn, "sign-on timeout");
        } else if (conn.state == Conn::State::Writing) {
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
    Socket socket = std::move(conn.socket);
    if (socket.valid() && conn.events != 0) {
        poller->remove(socket.fd());
    }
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
        // The audit and the counted refusals are written by a worker, not
        // here, and before the peer sees the link end.
        calls->post(
            [this, job = std::shared_ptr<Job>(std::move(conn.job)),
             socket = std::make_shared<Socket>(std::move(socket)), event = std::string(event),
             detail = event == "refused" ? std::string("links of this user") : std::string()]() mutable {
                try {
                    if (!event.empty()) {
                        job->audit(event, detail);
                    }
                } catch (const std::exception &error) {
                    logLine("audit entry lost (" + event + "): " + error.what());
                }
                job.reset();
                socket->close();
                --jobs;
            });
    }
    conns.erase(id);
}

void Server::Impl::stop()
{
    {
        std::lock_guard lock(mutex);
        if (stopped) {
            return;
        }
        stopping = true;
        if (wake) {
            wake->signal();
        }
    }
    if (loopThread.joinable()) {
        loopThread.join();
    }
    // Every job's last audit is written before the server counts as stopped.
    if (calls) {
        calls->finish();
    }
    if (codeChecks) {
        codeChecks->finish();
    }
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
    if (impl.loopThread.joinable()) {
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
    // The loop serves every connection and must never block in accept.
    setNonBlocking(impl.listener);
    try {
        impl.poller.emplace();
        impl.wake.emplace();
    } catch (const NetError &error) {
        throw StartError(StartError::Kind::Network, std::string("event loop: ") + error.what());
    }
    impl.spare = reserveDescriptor();
    impl.poller->add(impl.listener.fd(), Impl::kListenerId, ready::kReadable);
    impl.poller->add(impl.wake->fd(), Impl::kWakeId, ready::kReadable);
    try {
        impl.calls = std::make_unique<WorkerPool>(workerThreads(impl.services.config));
        impl.codeChecks = std::make_unique<WorkerPool>(std::min(kCodeCheckThreads, impl.pool->size()));
        impl.loopThread = std::thread([&impl] {
            pthread_setname_np(pthread_self(), "tolvane-loop");
            impl.run();
        });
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
