// The database a test runs on. In the PostgreSQL variant of the suites
// (TOLVANE_TEST_POSTGRES names the socket folder of the throwaway cluster the
// test fixture started) each one is a fresh PostgreSQL database, dropped at
// the end; otherwise it is the SQLite file given.
#pragma once

#include <string>

namespace server::testing {

// The cluster's socket folder; empty when the suites run on SQLite.
std::string postgresSocketFolder();
inline bool testsOnPostgres()
{
    return !postgresSocketFolder().empty();
}

class TestDatabase
{
public:
    explicit TestDatabase(const std::string &sqliteFile);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // What --db or ServerOptions::databasePath is given.
    const std::string &name() const { return m_name; }

private:
    std::string m_name;
    std::string m_postgresName; // the database to drop; empty on SQLite
};

} // namespace server::testing
