#include "server/core/server.h"

#include "server/core/audit.h"
#include "server/core/job.h"
#include "server/core/socket.h"
#include "wire/framing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace server {

namespace {

constexpr std::size_t kMaxConnectRequest = 4096;
// Connections in the handshake at once; beyond, the oldest of the address
// holding the most is dropped, so that no address can crowd out the others.
constexpr std::size_t kMaxHandshakes = 2048;
// Connections taken from the listener per round, so that handshakes under
// way are served between them.
constexpr int kAcceptsPerRound = 64;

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
    // What one address holds: connections (handshakes and links), and the
    // links among them that have not signed on.
    struct PeerLoad
    {
        int open = 0;
        int notSignedOn = 0;
    };

    // One connection's claims on the caps, given back when it ends.
    class Ticket
    {
    public:
        Ticket(Impl &impl, std::string peer) : m_impl(&impl), m_peer(std::move(peer)) {}
        Ticket(Ticket &&other) noexcept
            : m_impl(std::exchange(other.m_impl, nullptr)), m_peer(std::move(other.m_peer)),
              m_job(other.m_job), m_unsigned(other.m_unsigned)
        {}
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        Ticket &operator=(Ticket &&) = delete;
        ~Ticket();

        const std::string &peer() const { return m_peer; }
        // Takes a job slot and counts a link not signed on; the reason when a cap refuses.
        std::optional<std::string> admitLink();
        void signedOn();
        bool awaitingSignOn() const { return m_unsigned; }

    private:
        Impl *m_impl;
        std::string m_peer;
        bool m_job = false;
        bool m_unsigned = false;
    };

    struct Handshake
    {
        Socket socket;
        Ticket ticket;
        Deadline deadline;
        wire::RequestParser parser{kMaxConnectRequest};
    };
    using Handshakes = std::vector<std::unique_ptr<Handshake>>;

    ServerOptions options;
    std::optional<Database> servedAlone; // an SQLite file's claim, held while the server lives
    Services services;
    std::unique_ptr<ConnectionPool> pool;
    Socket listener;
    int wakeFd = -1;
    std::thread acceptThread;

    std::mutex mutex;
    std::condition_variable allDone;
    int threads = 0;
    bool stopping = false;
    bool stopped = false;
    std::set<int> openFds;
    std::map<std::string, PeerLoad> peers;
    std::atomic<int> jobs{0};

    explicit Impl(ServerOptions given);
    ~Impl();

    void acceptLoop();
    void acceptWaiting(Handshakes &pending);
    // Drops the oldest handshake of the address holding the most; false when there is none.
    bool makeRoom(Handshakes &pending);
    // Reads what arrived; true when the handshake is over.
    bool advance(Handshake &handshake);
    void answerConnect(Handshake &handshake, const wire::Request &request);
    void startLink(Ticket ticket, int port);
    void startLinkThread(Ticket ticket, int port);
    void serveLink(Socket link, Ticket &ticket);
    bool track(int fd);
    void untrack(int fd);

    // Keeps an open socket known to stop(); released before it is closed.
    class Tracked
    {
    public:
        Tracked(Impl &impl, int fd) : m_impl(impl), m_fd(fd), m_active(impl.track(fd)) {}
        ~Tracked() { release(); }
        bool active() const { return m_active; }
        void release()
        {
            if (m_active) {
                m_impl.untrack(m_fd);
                m_active = false;
            }
        }

    private:
        Impl &m_impl;
        int m_fd;
        bool m_active;
    };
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
    if (wakeFd >= 0) {
        ::close(wakeFd);
    }
}

bool Server::Impl::track(int fd)
{
    std::lock_guard lock(mutex);
    if (stopping) {
        return false;
    }
    openFds.insert(fd);
    return true;
}

void Server::Impl::untrack(int fd)
{
    std::lock_guard lock(mutex);
    openFds.erase(fd);
}

Server::Impl::Ticket::~Ticket()
{
    if (!m_impl) {
        return;
    }
    std::lock_guard lock(m_impl->mutex);
    auto &load = m_impl->peers[m_peer];
    --load.open;
    load.notSignedOn -= m_unsigned ? 1 : 0;
    if (load.open == 0) {
        m_impl->peers.erase(m_peer);
    }
    if (m_job) {
        --m_impl->jobs;
    }
}

std::optional<std::string> Server::Impl::Ticket::admitLink()
{
    const ServerConfig &config = m_impl->services.config;
    std::lock_guard lock(m_impl->mutex);
    auto &load = m_impl->peers[m_peer];
    if (load.notSignedOn >= config.maxUnsignedPerPeer) {
        return std::to_string(config.maxUnsignedPerPeer) + " links of this address are not signed on";
    }
    if (m_impl->jobs >= config.maxJobs) {
        return "all " + std::to_string(config.maxJobs) + " jobs busy";
    }
    ++m_impl->jobs;
    ++load.notSignedOn;
    m_job = m_unsigned = true;
    return std::nullopt;
}

void Server::Impl::Ticket::signedOn()
{
    if (m_unsigned) {
        std::lock_guard lock(m_impl->mutex);
        --m_impl->peers[m_peer].notSignedOn;
        m_unsigned = false;
    }
}

void Server::Impl::acceptLoop()
{
    Handshakes pending;
    while (true) {
        std::vector<pollfd> entries{{listener.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        Deadline next = Deadline::max();
        for (const auto &handshake : pending) {
            entries.push_back({handshake->socket.fd(), POLLIN, 0});
            next = std::min(next, handshake->deadline);
        }
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        const int timeout = pending.empty() ? -1 : static_cast<int>(std::max<long long>(wait.count(), 0));
        if (::poll(entries.data(), entries.size(), timeout) < 0 && errno != EINTR) {
            logLine(std::string("listener poll failed: ") + std::strerror(errno));
            return;
        }
        if (entries[1].revents != 0) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const bool over =
                entries[i + 2].revents != 0 ? advance(*pending[i]) : now >= pending[i]->deadline;
            if (over) {
                pending[i].reset();
            }
        }
        std::erase(pending, nullptr);
        if ((entries[0].revents & POLLIN) != 0) {
            acceptWaiting(pending);
        }
    }
}

void Server::Impl::acceptWaiting(Handshakes &pending)
{
    for (int round = 0; round < kAcceptsPerRound; ++round) {
        Socket accepted(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!accepted.valid()) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
                logLine(std::string("accept: ") + std::strerror(errno));
                if (!makeRoom(pending)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            return;
        }
        std::string peer;
        try {
            peer = peerAddress(accepted);
        } catch (const NetError &) {
            continue;
        }
        {
            std::lock_guard lock(mutex);
            auto &load = peers[peer];
            if (stopping || load.open >= services.config.maxLinksPerPeer) {
                if (load.open == 0) {
                    peers.erase(peer);
                }
                continue; // closed unanswered: it has sent nothing yet
            }
            ++load.open;
        }
        if (pending.size() >= kMaxHandshakes) {
            makeRoom(pending);
        }
        pending.push_back(std::make_unique<Handshake>(
            Handshake{std::move(accepted), Ticket(*this, peer),
                      std::chrono::steady_clock::now() + services.config.handshakeTimeout}));
    }
}

bool Server::Impl::makeRoom(Handshakes &pending)
{
    std::map<std::string, int> held;
    for (const auto &handshake : pending) {
        ++held[handshake->ticket.peer()];
    }
    const auto busiest = std::max_element(held.begin(), held.end(),
                                          [](const auto &a, const auto &b) { return a.second < b.second; });
    if (busiest == held.end()) {
        return false;
    }
    // The oldest first: handshakes are kept in the order they came.
    const auto oldest = std::find_if(pending.begin(), pending.end(), [&](const auto &handshake) {
        return handshake->ticket.peer() == busiest->first;
    });
    pending.erase(oldest);
    return true;
}

bool Server::Impl::advance(Handshake &handshake)
{
    const int fd = handshake.socket.fd();
    char buffer[1024];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return false;
    }
    if (got <= 0) {
        return true;
    }
    handshake.parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    std::optional<wire::Request> request;
    try {
        request = handshake.parser.next();
    } catch (const wire::ParseError &error) {
        logLine("connect request from " + handshake.ticket.peer() + " refused: " + error.what());
        return true;
    }
    if (!request) {
        return false;
    }
    if (!isConnect(request)) {
        sendNow(fd, wire::BuildReply({}, "A connect request was expected."));
        return true;
    }
    answerConnect(handshake, *request);
    return true;
}

void Server::Impl::answerConnect(Handshake &handshake, const wire::Request &request)
{
    const int fd = handshake.socket.fd();
    const std::string &peer = handshake.ticket.peer();
    const int port = request.connect.port;
    std::optional<std::string> refusal;
    if (port < 1 || port > 65535) {
        refusal = "bad callback port";
    } else if (port == services.port && onThisMachine(handshake.socket, peer)) {
        // The callback would reach this very listener.
        refusal = "callback to the server's own port";
    } else {
        refusal = handshake.ticket.admitLink();
    }
    if (refusal) {
        sendNow(fd, wire::BuildReply("(connection lost)"));
        logLine("refused " + peer + ": " + *refusal);
        return;
    }
    sendNow(fd, wire::BuildReply("accept"));
    handshake.socket.close();
    startLink(std::move(handshake.ticket), port);
}

void Server::Impl::startLink(Ticket ticket, int port)
{
    {
        std::lock_guard lock(mutex);
        ++threads;
    }
    try {
        startLinkThread(std::move(ticket), port);
    } catch (const std::system_error &error) {
        logLine(std::string("no thread for a link: ") + error.what());
        std::lock_guard lock(mutex);
        --threads;
        allDone.notify_all();
    }
}

void Server::Impl::startLinkThread(Ticket ticket, int port)
{
    std::thread([this, ticket = std::move(ticket), port]() mutable {
        const std::string peer = ticket.peer();
        try {
            const Deadline deadline = std::chrono::steady_clock::now() + services.config.handshakeTimeout;
            // Only ever back to the address that called, never to one named in the request.
            serveLink(connectTo(peer, port, deadline), ticket);
        } catch (const std::exception &error) {
            logLine("link with " + peer + " ended: " + error.what());
        }
        {
            Ticket done = std::move(ticket);
        }
        std::lock_guard lock(mutex);
        --threads;
        allDone.notify_all();
    }).detach();
}

void Server::Impl::serveLink(Socket link, Ticket &ticket)
{
    const int fd = link.fd();
    Tracked tracked(*this, fd);
    if (!tracked.active()) {
        return;
    }
    Job job(services, *pool, ticket.peer());
    const Deadline signOnEnd = std::chrono::steady_clock::now() + services.config.signonTimeout;
    // How long the link may wait, for a request or for room to write a reply.
    const auto waitEnd = [&] {
        const Deadline idleEnd = std::chrono::steady_clock::now() + services.config.idleTimeout;
        return ticket.awaitingSignOn() ? std::min(signOnEnd, idleEnd) : idleEnd;
    };
    char buffer[16 * 1024];
    while (!job.finished()) {
        // A peer that has gone gets no more work done for it.
        if (peerClosed(fd)) {
            return;
        }
        // However busy, a link that has not signed on in time ends.
        if (ticket.awaitingSignOn() && std::chrono::steady_clock::now() >= signOnEnd) {
            job.audit("sign-on timeout");
            return;
        }
        // One reply at a time: the next request is answered only once this reply is written.
        if (const auto reply = job.nextReply()) {
            sendAll(fd, *reply, waitEnd());
            if (job.signedOn()) {
                ticket.signedOn();
            }
            continue;
        }
        const Deadline end = waitEnd();
        if (!waitReadable(fd, end)) {
            job.audit(end == signOnEnd ? "sign-on timeout" : "idle timeout");
            return;
        }
        const std::size_t got = receiveSome(fd, buffer, sizeof buffer);
        if (got == 0) {
            return;
        }
        job.feed(std::string_view(buffer, got));
    }
}

void Server::Impl::stop()
{
    {
        std::lock_guard lock(mutex);
        if (stopped) {
            return;
        }
        stopping = true;
        if (wakeFd >= 0) {
            const std::uint64_t one = 1;
            (void)!::write(wakeFd, &one, sizeof one);
        }
        for (int fd : openFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    if (acceptThread.joinable()) {
        acceptThread.join();
    }
    std::unique_lock lock(mutex);
    allDone.wait(lock, [this] { return threads == 0; });
    listener.close();
    stopped = true;
    allDone.notify_all();
}

Server::Server(ServerOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() = default;

void Server::start()
{
    Impl &impl = *m_impl;
    if (impl.acceptThread.joinable()) {
        return;
    }
    try {
        impl.listener = listenOn(impl.services.config.bindAddress, impl.services.config.port, 1024);
        impl.services.port = localPort(impl.listener);
    } catch (const NetError &error) {
        const std::string hint = error.code() == EADDRINUSE ? " (the port is in use)" : "";
        throw StartError(StartError::Kind::Network, error.what() + hint);
    }
    // The handshakes share the accepting thread, which must never block in accept.
    ::fcntl(impl.listener.fd(), F_SETFL, ::fcntl(impl.listener.fd(), F_GETFL) | O_NONBLOCK);
    impl.wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (impl.wakeFd < 0) {
        throw StartError(StartError::Kind::Network, std::string("eventfd: ") + std::strerror(errno));
    }
    impl.acceptThread = std::thread([&impl] { impl.acceptLoop(); });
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
