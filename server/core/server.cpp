#include "server/core/server.h"

#include "server/core/audit.h"
#include "server/core/job.h"
#include "server/core/socket.h"
#include "wire/framing.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace server {

namespace {

// Threads beyond the job cap that may still answer "(connection lost)".
constexpr int kRefusalThreads = 16;
constexpr std::size_t kMaxConnectRequest = 4096;

bool isConnect(const std::optional<wire::Request> &request)
{
    return request && request->kind == wire::Request::Kind::Connect;
}

} // namespace

struct Server::Impl
{
    ServerOptions options;
    Services services;
    Socket listener;
    int wakeFd = -1;
    std::thread acceptThread;

    std::mutex mutex;
    std::condition_variable allDone;
    int threads = 0;
    bool stopping = false;
    bool stopped = false;
    std::set<int> openFds;
    std::atomic<int> jobs{0};

    explicit Impl(ServerOptions given);
    ~Impl();

    void acceptLoop();
    void handleConnection(Socket first);
    void serveLink(Socket link, const std::string &peer);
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
    bool takeJobSlot();
    void stop();
};

namespace {

void migrateAll(const ServerOptions &options)
{
    try {
        Database db = Database::open(options.databasePath);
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
    const std::string path =
        options.config.secretFile.empty() ? options.databasePath + ".secret" : options.config.secretFile;
    try {
        return loadOrCreateSecret(path);
    } catch (const std::exception &error) {
        throw StartError(StartError::Kind::Config, error.what());
    }
}

} // namespace

Server::Impl::Impl(ServerOptions given) : options(std::move(given))
{
    if (options.databasePath.empty()) {
        throw StartError(StartError::Kind::Config, "no database file given");
    }
    migrateAll(options);
    services.config = options.config;
    services.cipher = loadCipher(options.config);
    services.hasher = std::make_unique<CodeHasher>(options.config.hashCost, loadSecret(options));
    if (options.clock) {
        services.clock = options.clock;
    }
    services.port = options.config.port;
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

bool Server::Impl::takeJobSlot()
{
    int current = jobs.load();
    while (current < services.config.maxJobs) {
        if (jobs.compare_exchange_weak(current, current + 1)) {
            return true;
        }
    }
    return false;
}

void Server::Impl::acceptLoop()
{
    while (true) {
        pollfd entries[2] = {{listener.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0 && errno != EINTR) {
            logLine(std::string("listener poll failed: ") + std::strerror(errno));
            return;
        }
        if (entries[1].revents != 0) {
            return;
        }
        if ((entries[0].revents & POLLIN) == 0) {
            continue;
        }
        Socket accepted(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted.valid()) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
                logLine(std::string("accept: ") + std::strerror(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                return;
            }
            // Even refusing costs a thread: beyond that the caller sees a closed link.
            if (threads >= services.config.maxJobs + kRefusalThreads) {
                continue;
            }
            ++threads;
        }
        std::thread([this, socket = std::move(accepted)]() mutable {
            handleConnection(std::move(socket));
            std::lock_guard lock(mutex);
            --threads;
            allDone.notify_all();
        }).detach();
    }
}

void Server::Impl::handleConnection(Socket first)
{
    const int firstFd = first.fd();
    Tracked tracked(*this, firstFd);
    if (!tracked.active()) {
        return;
    }
    std::string peer = "unknown";
    try {
        peer = peerAddress(first);
        const Deadline deadline = std::chrono::steady_clock::now() + services.config.handshakeTimeout;
        wire::RequestParser parser(kMaxConnectRequest);
        std::optional<wire::Request> request;
        char buffer[1024];
        while (!request && waitReadable(firstFd, deadline)) {
            const std::size_t got = receiveSome(firstFd, buffer, sizeof buffer);
            if (got == 0) {
                break;
            }
            parser.feed(std::string_view(buffer, got));
            request = parser.next();
        }
        if (!isConnect(request)) {
            if (request) {
                sendAll(firstFd, wire::BuildReply({}, "A connect request was expected."), deadline);
            }
            return;
        }
        const int port = request->connect.port;
        const bool goodPort = port >= 1 && port <= 65535;
        if (!goodPort || !takeJobSlot()) {
            sendAll(firstFd, wire::BuildReply("(connection lost)"), deadline);
            logLine("refused " + peer +
                    (goodPort ? ": all " + std::to_string(services.config.maxJobs) + " jobs busy"
                              : ": bad callback port"));
            return;
        }
        struct SlotRelease
        {
            std::atomic<int> &jobs;
            ~SlotRelease() { --jobs; }
        } release{jobs};
        sendAll(firstFd, wire::BuildReply("accept"), deadline);
        tracked.release();
        first.close();
        // Only ever back to the address that called, never to one named in the request.
        serveLink(connectTo(peer, port, deadline), peer);
    } catch (const wire::ParseError &error) {
        logLine("connect request from " + peer + " refused: " + error.what());
    } catch (const std::exception &error) {
        logLine("link with " + peer + " ended: " + error.what());
    }
}

void Server::Impl::serveLink(Socket link, const std::string &peer)
{
    const int fd = link.fd();
    Tracked tracked(*this, fd);
    if (!tracked.active()) {
        return;
    }
    Database db = Database::open(options.databasePath, Database::Mode::ReadWrite);
    Job job(services, db.handle(), peer);
    std::string buffer(64 * 1024, '\0');
    while (!job.finished()) {
        const auto idleEnd = std::chrono::steady_clock::now() + services.config.idleTimeout;
        if (!waitReadable(fd, idleEnd)) {
            job.audit("idle timeout");
            return;
        }
        const std::size_t got = receiveSome(fd, buffer.data(), buffer.size());
        if (got == 0) {
            return;
        }
        const std::string replies = job.receive(std::string_view(buffer.data(), got));
        if (!replies.empty()) {
            sendAll(fd, replies, std::chrono::steady_clock::now() + services.config.idleTimeout);
        }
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
