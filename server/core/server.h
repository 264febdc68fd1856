// The reference server: listener, jobs and the routine registry, in-process.
// main.cpp wires the core with the data routines; tests run the core alone or
// with extra routines through ServerOptions.
#pragma once

#include "server/core/config.h"
#include "server/core/database.h"
#include "server/core/services.h"
#include "server/routine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

struct ServerOptions
{
    ServerConfig config;
    std::string databasePath;
    // Routines beyond the core's (the data routines); names must be unique.
    std::vector<Routine> routines;
    // Schema modules migrated after the core's, in order.
    std::vector<SchemaModule> schema;
    // The server's clock; empty means the system clock.
    Clock clock;
};

// Why the server could not start; exitCode() is what the program returns.
class StartError : public std::runtime_error
{
public:
    enum class Kind
    {
        Config = 1,
        Database = 2,
        Network = 3
    };
    StartError(Kind kind, const std::string &what) : std::runtime_error(what), m_kind(kind) {}
    int exitCode() const { return static_cast<int>(m_kind); }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class Server
{
public:
    // Opens and migrates the database, loads the secret and the cipher table,
    // builds the registry. Throws StartError.
    explicit Server(ServerOptions options);
    ~Server(); // stops and waits for every job
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds, listens and accepts on a thread of its own. Port 0 picks a free
    // port. Throws StartError (Network) when the address cannot be bound.
    void start();
    // The port actually listened on (after start()).
    int port() const;
    // Ends the listener and every job; safe to call twice and from any thread.
    void stop();
    // Blocks until stop() has finished.
    void wait();

    // Jobs now running.
    int activeJobs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace server
