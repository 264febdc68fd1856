/*
 * Runs the server from start-up to shutdown. The constructor prepares the database, services,
 * connection pool and registry; start() binds the port, builds the lanes, each with its own
 * poller, and starts threads that loop in run(). take() sorts each event into wake, listener,
 * alarm or connection, and passes a link that has work to serve(). Shared tables change under the
 * mutex, while a link's atomic state lets one thread claim it without that lock. Endings are
 * gathered under the mutex and carried out after it is released. stop() wakes the threads, joins
 * them and closes what is left.
 */
#include "server/core/server.h"

#include "server/core/server_impl.h"

namespace server {

namespace {

// SQLite keeps no order between processes that write one file: a second
// server would starve the first's writers, so a file has one server.
std::optional<Database> claimSqliteFile(const std::string &name)
{
    // PostgreSQL takes several servers, so nothing is claimed and the caller gets an empty
    // optional.
    if (isPostgresName(name)) {
        return std::nullopt;
    }
    try {
        Database db = Database::open(name);
        if (!db.handle()->holdAlone("server")) {
            // StartError is no DatabaseError, so the handler below lets this message through
            // unchanged.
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
        // This connection serves the migration alone; the pool is built later, once the schema is
        // up to date.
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
    // Claimed before migrating, so that a second server on the same SQLite file is turned away
    // before it touches the schema. The claiming connection stays in servedAlone.
    servedAlone = claimSqliteFile(options.databasePath);
    migrateAll(options);
    services.config = options.config;
    services.signonGate = std::make_unique<PeerGate>(options.config.signonChecksPerPeer);
    services.cipher = loadCipher(options.config);
    services.hasher = std::make_unique<CodeHasher>(options.config.hashCost, loadSecret(options));
    if (options.clock) {
        services.clock = options.clock;
    }
    // Holds the configured port, possibly 0, until start() replaces it with the one actually
    // bound.
    services.port = options.config.port;
    pool = std::make_unique<ConnectionPool>(options.databasePath, dbConnections(options.config));
    try {
        registerCoreRoutines(services);
        for (auto &routine : options.routines) {
            // A name that is already in the registry throws here and becomes a Config error, so a
            // clash stops the start instead of replacing a routine.
            services.registry.add(std::move(routine));
        }
    } catch (const std::invalid_argument &error) {
        throw StartError(StartError::Kind::Config, error.what());
    }
    options.routines.clear();
}

Server::Impl::~Impl()
{
    // The threads use this object's members, so they must be joined before those are destroyed.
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
    // Room for handshakes is asked for here, but the check below insists only on the fixed part
    // and the links. Without a known limit the check is skipped.
    const std::optional<DescriptorLimit> limit = raiseDescriptorLimit(fixed + links + kMaxHandshakes);
    if (!limit) {
        return;
    }
    const std::uint64_t needed = fixed + links;
    if (limit->current < needed) {
        // Both numbers are unsigned, so the comparison keeps the subtraction from wrapping. With
        // 200 fixed, 1000 links and a limit of 1024, 1200 are needed and 824 links fit.
        const long long fits = limit->current > fixed ? static_cast<long long>(limit->current - fixed) : 0;
        throw StartError(StartError::Kind::Config,
                         "max_jobs " + std::to_string(config.maxJobs) + " and reserved_links " +
                             std::to_string(config.reservedLinks) + " need " + std::to_string(needed) +
                             " open files, and this process may open " + std::to_string(limit->current) +
                             " (ulimit -n; hard limit " + std::to_string(limit->hard) + "): at most " +
                             std::to_string(fits) + " links fit; lower max_jobs or raise the limit");
    }
}

// Adds the socket to its lane's poller the first time and changes the entry afterwards. A kOnce
// watch reports a single event, so the link stays silent until this is called again.
void Server::Impl::watch(Conn &conn, std::uint32_t events)
{
    if (!conn.socket.valid()) {
        return;
    }
    if (conn.polled) {
        conn.lane->poller.modify(conn.socket.fd(), conn.id, events);
    } else {
        conn.lane->poller.add(conn.socket.fd(), conn.id, events);
        conn.polled = true;
    }
}

void Server::Impl::unwatch(Conn &conn)
{
    if (conn.polled && conn.socket.valid()) {
        conn.lane->poller.remove(conn.socket.fd());
    }
    conn.polled = false;
}

// Deadline::max() stands for no timer and is never stored. The id in each entry keeps links with
// equal deadlines apart. The alarm is only ever moved forward here: with it set for second 10, a
// timer for 30 leaves it alone and one for 5 resets it. Cancelling a timer does not touch it
// either, so it may ring before anything is due.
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

// Brings a timer forward or sets a first one, but never postpones it: a link due at second 20
// keeps that when asked for 50. This spares the timer set a change on every request.
void Server::Impl::armBy(Conn &conn, Deadline when)
{
    if (conn.timer == Deadline::max() || when < conn.timer) {
        arm(conn, when);
    }
}

void Server::Impl::run(Lane &lane)
{
    // LaneHold::take() compares this with the link's lane, so a thread lingers only on links of
    // the lane it polls for.
    threadLane = &lane;
    while (true) {
        std::optional<PollEvent> event;
        try {
            event = lane.poller.next(std::chrono::milliseconds(-1));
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
    // Ids up to kAlarmId are reserved for the wake signal, the listener and the alarm; higher ones
    // are looked up as connections.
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
                    // The listener is watched with kOnce, so one thread accepts at a time and must
                    // arm it again when done. It may have been closed by stopAll(), hence the
                    // check above.
                    lanes.front()->poller.modify(listener.fd(), kListenerId, ready::kReadable | ready::kOnce);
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
    // The usual path: a link in Reading is claimed and served without touching the mutex. If its
    // own thread has been told to look again, nothing is left to do here.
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
        // The link may have been closed or changed state while this thread waited for the mutex,
        // so both the lookup and the claim are repeated.
        if (conns.find(event.id)) {
            if (const Taking taking = takeOrLeave(*conn); taking != Taking::Other) {
                // A claimed link has bytes waiting in its socket. After handle() a reply has just
                // gone out, and serve() starts with requests the job already holds.
                served = receiveFirst = taking == Taking::Taken;
            } else {
                served = handle(*conn, event.events);
            }
        }
        ended = takeEndings();
    }
    end(std::move(ended));
    // Called after the lock is dropped, because serve() takes the mutex itself.
    if (served) {
        serve(conn, receiveFirst);
    }
    return true;
}

// The exchange succeeds for exactly one of several competing threads, and the winner owns the
// link's job until it leaves Working.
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
        lanes.front()->poller.remove(listener.fd());
        listener.close();
    }
    for (const ConnPtr &conn : conns.all()) {
        const Conn::State state = conn->state;
        // A job in use by a thread or a code check must not be closed under it, so the link is
        // only marked. A link in Reading is claimed first; if that fails, another thread has just
        // taken it.
        if (state == Conn::State::Working || state == Conn::State::Checking ||
            (state == Conn::State::Reading && !claim(*conn))) {
            conn->gone = true; // its thread ends it
        } else {
            close(*conn);
        }
    }
}

// Needs the mutex held. True tells the caller to go on with serve(), since the link is Working and
// has a request ready.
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
            // A parked link has no check running that would come back to end it, so it is closed
            // at once.
            if (conn.state == Conn::State::Parked) {
                close(conn);
            }
        }
        return false;
    }
    return false;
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
    // Joined without the mutex, since each thread still needs it in take() to run stopAll() before
    // it leaves its loop.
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
        // letGo() may put a link back to Reading just after a thread's stopAll() marked it. With
        // the threads joined, this last pass finds such links and closes them.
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

// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
Server::~Server() = default;

void Server::start()
{
    Impl &impl = *m_impl;
    // Joined threads stay in the vector, so this also makes start() do nothing on a server that
    // was stopped.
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
        // Rounds up: 10 threads at 4 per poller give (10 + 3) / 4 = 3 lanes, which then get 4, 3
        // and 3 threads.
        for (int i = 0; i < (threads + perPoller - 1) / perPoller; ++i) {
            impl.lanes.push_back(std::make_unique<Impl::Lane>());
            // Every lane watches the same wake descriptor, without kOnce, so one signal reaches
            // all threads.
            impl.lanes.back()->poller.add(impl.wake->fd(), Impl::kWakeId, ready::kReadable);
        }
    } catch (const NetError &error) {
        throw StartError(StartError::Kind::Network, std::string("event loop: ") + error.what());
    }
    impl.spare = reserveDescriptor();
    impl.lanes.front()->poller.add(impl.listener.fd(), Impl::kListenerId, ready::kReadable | ready::kOnce);
    impl.lanes.front()->poller.add(impl.alarm->fd(), Impl::kAlarmId, ready::kReadable | ready::kOnce);
    // Counted before any thread runs, because LaneHold::take() lets a thread linger only while
    // more than one is free. In a lane of 4, at most 3 linger and one keeps polling.
    for (int i = 0; i < threads; ++i) {
        ++impl.lanes[i % impl.lanes.size()]->free;
    }
    try {
        // Capped by the pool's size, so there are no more check threads than database connections.
        impl.codeChecks = std::make_unique<WorkerPool>(std::min(kCodeCheckThreads, impl.pool->size()));
        for (int i = 0; i < threads; ++i) {
            impl.threads.emplace_back([&impl, &lane = *impl.lanes[i % impl.lanes.size()]] {
                pthread_setname_np(pthread_self(), "tolvane-worker");
                impl.run(lane);
            });
        }
    } catch (const std::system_error &error) {
        // Threads that did start keep running until the Impl destructor calls stop() and joins
        // them.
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
    // The condition is tested before sleeping, so a call made after stop() has finished returns at
    // once.
    m_impl->allDone.wait(lock, [this] { return m_impl->stopped; });
}

int Server::activeJobs() const
{
    // Read without the mutex, so the count may have changed by the time the caller uses it.
    return m_impl->jobs.load();
}

} // namespace server
