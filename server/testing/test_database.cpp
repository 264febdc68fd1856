/*
 * Gives each test its own database. With a PostgreSQL socket folder in the environment, the
 * constructor creates a database through the cluster's postgres database and the destructor drops
 * it; otherwise the SQLite file name is passed on and nothing is created or dropped here.
 */
#include "server/testing/test_database.h"

#include "server/core/database.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace server::testing {

namespace {

std::string clusterAddress(const std::string &database)
{
    return "postgresql:///" + database + "?host=" + postgresSocketFolder() + "&user=tolvane";
}

} // namespace

std::string postgresSocketFolder()
{
    const char *folder = std::getenv("TOLVANE_TEST_POSTGRES");
    return folder ? folder : "";
}

TestDatabase::TestDatabase(const std::string &sqliteFile)
{
    if (!testsOnPostgres()) {
        m_name = sqliteFile;
        return;
    }
    // The process number separates test programs sharing a cluster, and the counter separates
    // databases within one program.
    static std::atomic<int> next{0};
    m_postgresName = "test_" + std::to_string(::getpid()) + "_" + std::to_string(++next);
    // Byte order, as SQLite compares text.
    Database::open(clusterAddress("postgres"))
        .exec("CREATE DATABASE " + m_postgresName +
              " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    m_name = clusterAddress(m_postgresName);
}

TestDatabase::~TestDatabase()
{
    if (m_postgresName.empty()) {
        return;
    }
    try {
        // FORCE ends connections still open, which would otherwise make the drop fail.
        Database::open(clusterAddress("postgres"))
            .exec("DROP DATABASE IF EXISTS " + m_postgresName + " WITH (FORCE)");
    } catch (const DatabaseError &) {
        // The cluster is removed with its folder at the end of the run.
    }
}

} // namespace server::testing
