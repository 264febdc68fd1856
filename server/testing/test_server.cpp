/*
 * Runs a real server inside the test process, on a temporary folder and a database that is either
 * its own, a named one, or that of another TestServer. Tests reach it over the network, while
 * users, divisions and audit entries go through a second, direct connection to the same database.
 * The server's clock is the system clock plus an offset that tests can advance.
 */
#include "server/testing/test_server.h"

#include "server/core/users.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace server::testing {

namespace {

std::string makeFolder()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tolvane-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a temporary folder for the test server");
    }
    return pattern;
}

} // namespace

TestServer::TestServer() : TestServer(Setup{}) {}

// Only a server with neither shareWith nor a database name creates a TestDatabase, so only the
// creator drops it. A sharing server takes over the secret file too, since access and verify codes
// must hash alike on both, but it has a clock offset of its own.
TestServer::TestServer(Setup setup)
    : m_folder(makeFolder()), m_database(setup.shareWith || !setup.database.empty()
                                             ? nullptr
                                             : std::make_unique<TestDatabase>(m_folder + "/tolvane.db")),
      m_databaseName(setup.shareWith ? setup.shareWith->databasePath()
                     : m_database    ? m_database->name()
                                     : setup.database),
      m_secretFile(setup.shareWith ? setup.shareWith->secretFile() : m_folder + "/secret"),
      m_clockOffset(std::make_shared<std::atomic<std::int64_t>>(0))
{
    ServerOptions options;
    options.config.bindAddress = m_host;
    // Port 0 lets the system pick a free one, so tests can run side by side; port() tells which.
    options.config.port = 0;
    options.config.hashCost = HashCost::Test;
    options.config.secretFile = m_secretFile;
    if (setup.configure) {
        setup.configure(options.config);
    }
    options.databasePath = m_databaseName;
    options.routines = std::move(setup.routines);
    options.schema = std::move(setup.schema);
    options.clock = [offset = m_clockOffset] {
        return std::chrono::system_clock::now() + std::chrono::seconds(offset->load());
    };
    // Read after configure, which may change both, and before options is moved from. The hasher
    // must match the server's, or users added directly could not sign on.
    const HashCost cost = options.config.hashCost;
    const std::string secretFile = options.config.secretFile;
    m_options = options;
    m_server = std::make_unique<Server>(std::move(options));
    m_hasher = std::make_unique<CodeHasher>(cost, loadOrCreateSecret(secretFile));
    m_db = std::make_unique<Database>(Database::open(m_databaseName, Database::Mode::ReadWrite));
    m_server->start();
}

TestServer::~TestServer()
{
    // The server and the direct connection are closed before the database is dropped and the
    // folder removed.
    m_server->stop();
    m_server.reset();
    m_db.reset();
    m_database.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void TestServer::restart()
{
    ServerOptions options = m_options;
    // Taken before the old server goes, so the new one listens on the same port. The saved options
    // share the clock offset, so advanced time survives.
    options.config.port = m_server->port();
    m_server->stop();
    m_server.reset();
    m_server = std::make_unique<Server>(std::move(options));
    m_server->start();
}

int TestServer::port() const
{
    return m_server->port();
}

std::int64_t TestServer::addUser(const std::string &name, const std::string &access,
                                 const std::string &verify, const std::vector<std::string> &options,
                                 const std::vector<std::string> &divisions)
{
    NewUser user;
    user.name = name;
    user.access = access;
    user.verify = verify;
    user.options = options;
    user.divisions = divisions;
    // Uses the shifted clock, so a user added after advanceClock is dated by the server's time.
    return server::addUser(m_db->handle(), *m_hasher, user,
                           std::chrono::system_clock::now() + std::chrono::seconds(m_clockOffset->load()));
}

std::int64_t TestServer::addDivision(const std::string &name, const std::string &stationNumber)
{
    return server::addDivision(m_db->handle(), name, stationNumber);
}

void TestServer::expireVerifyCode(std::int64_t user)
{
    server::expireVerifyCode(m_db->handle(), user);
}

Connection *TestServer::db() const
{
    return m_db->handle();
}

void TestServer::advanceClock(std::chrono::seconds by)
{
    *m_clockOffset += by.count();
}

std::vector<AuditEntry> TestServer::audit(int limit) const
{
    return recentAudit(m_db->handle(), limit);
}

} // namespace server::testing
