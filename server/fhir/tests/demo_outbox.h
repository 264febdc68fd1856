// A demo database made by the real binary, and the transmissions that fill
// its outbox, made with the data module's own routines.
#pragma once

#include "server/core/database.h"
#include "server/testing/test_database.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace server::fhir::testing {

class DemoOutbox
{
public:
    // Seeds the demo set (its exam 1 is signed and sent: message 1).
    // path() is what --db is given: a file, or a database of the test cluster.
    DemoOutbox();
    ~DemoOutbox();
    DemoOutbox(const DemoOutbox &) = delete;
    DemoOutbox &operator=(const DemoOutbox &) = delete;

    const std::string &folder() const { return m_folder; }
    const std::string &path() const { return m_path; }
    Connection *db() const { return m_db.handle(); }

    // The transmissions as the editor asks for them; each returns the message number.
    std::int64_t transmit(std::int64_t exam);          // signs the exam first when it is not
    std::int64_t deleteAndTransmit(std::int64_t exam); // deletes it, then sends the deletion
    // Sets (or with "@" deletes) one internal value of an exam.
    void setExamValue(std::int64_t exam, const std::string &field, const std::string &value);

    // Runs "admin --db path() COMMAND..." (with the site config PostgreSQL needs).
    int admin(const std::vector<std::string> &command, const std::string &log) const;
    // Runs the binary with these arguments; output and errors go to `log`.
    // Returns the exit code, or 128 + the signal that ended it.
    static int runServer(const std::vector<std::string> &args, const std::string &log,
                         const std::function<void(pid_t)> &started = {});

private:
    Database seeded() const; // run by the constructor once path() and the config are set
    std::string m_folder;
    std::unique_ptr<server::testing::TestDatabase> m_database; // SQLite, or PostgreSQL in that variant
    std::string m_path;
    std::string m_config; // names the secret file, which a PostgreSQL database needs
    Database m_db;
};

// The whole of a file.
std::string readFile(const std::string &path);

} // namespace server::fhir::testing
