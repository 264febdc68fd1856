// The reference server in-process, for tests of any layer.
//
//   server::testing::TestServer srv;               // core routines only
//   auto duz = srv.addUser("DOE,JANE", "ACCESS1", "VERIFY1!", {"ZEHLPILU3"});
//   // connect to srv.host() / srv.port() with any broker client
//
// It listens on 127.0.0.1 on a free port, keeps its database and secret in a
// temporary folder of its own (removed at the end; in the PostgreSQL variant
// of the suites the database is a throwaway one of the test cluster), hashes codes cheaply and
// stops cleanly in its destructor. Extra routines and schema modules (the
// data routines) come in through Setup; Setup::configure adjusts settings.
//
// Code rules (as for real users; addUser throws server::UserError otherwise):
// access code 6 to 20 printable characters without "^" or ";"; verify code
// 8 to 20 of the same, with letters and at least one digit or punctuation
// mark. Codes are not case-sensitive.
//
// Failed sign-ons are counted per access code and per peer, and every test
// link comes from 127.0.0.1: a test that fails more than five times in a row
// raises config.lockoutAttempts through Setup::configure; one that holds more
// than 32 links at once that have not signed on raises config.maxUnsignedPerPeer.
// WireClient::open can call from another loopback address (127.0.0.x).
#pragma once

#include "server/core/audit.h"
#include "server/core/server.h"
#include "server/testing/test_database.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server::testing {

class TestServer
{
public:
    struct Setup
    {
        std::vector<Routine> routines;
        std::vector<SchemaModule> schema;
        std::function<void(ServerConfig &)> configure;
        // Another server of the same site: this one serves its database with
        // its secret (and must end first).
        const TestServer *shareWith = nullptr;
        // A database of the test's own (a PostgreSQL address); empty: a fresh one.
        std::string database;
    };

    TestServer();
    explicit TestServer(Setup setup);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    const std::string &host() const { return m_host; }
    int port() const;
    // The SQLite file or the PostgreSQL address the server runs on.
    const std::string &databasePath() const { return m_databaseName; }
    const std::string &folder() const { return m_folder; }
    const std::string &secretFile() const { return m_secretFile; }

    // Adds a user holding the options and divisions (station numbers, which
    // must exist; the first is the default). Returns the user number.
    std::int64_t addUser(const std::string &name, const std::string &access, const std::string &verify,
                         const std::vector<std::string> &options = {},
                         const std::vector<std::string> &divisions = {});
    std::int64_t addDivision(const std::string &name, const std::string &stationNumber);
    void expireVerifyCode(std::int64_t user);

    // The test's own connection to the server's database, for seeding data.
    Connection *db() const;
    // Moves the server's clock (lockouts, code ages) forward.
    void advanceClock(std::chrono::seconds by);
    std::vector<AuditEntry> audit(int limit = 100) const;
    Server &server() { return *m_server; }
    // Stops the server, when it runs, and starts a new one on the same
    // database, secret, routines and port, as a server machine restarts:
    // every open link is lost, every stored value stays.
    void restart();

private:
    std::string m_host = "127.0.0.1";
    std::string m_folder;
    std::unique_ptr<TestDatabase> m_database; // none when shared
    std::string m_databaseName;
    std::string m_secretFile;
    std::shared_ptr<std::atomic<std::int64_t>> m_clockOffset;
    ServerOptions m_options; // what restart() starts again
    std::unique_ptr<CodeHasher> m_hasher;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Server> m_server;
};

} // namespace server::testing
