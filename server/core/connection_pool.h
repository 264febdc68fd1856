// The database connections of a server process: a bounded pool, opened as
// they are first needed and shared by every link. A call takes one for its
// length and gives it back, so that a link costs no connection while idle.
#pragma once

#include "server/core/database.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace server {

class ConnectionPool
{
public:
    // Up to `size` connections to the database named.
    ConnectionPool(std::string database, int size);
    // A pool of the one connection given, which the caller keeps (fuzzing, benches).
    explicit ConnectionPool(Connection *borrowed);
    ConnectionPool(const ConnectionPool &) = delete;
    ConnectionPool &operator=(const ConnectionPool &) = delete;

    // A connection held for one call; given back when it goes out of scope.
    class Lease
    {
    public:
        Lease(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Lease &operator=(Lease &&) = delete;
        ~Lease();
        Connection *get() const { return m_connection; }

    private:
        friend class ConnectionPool;
        Lease(ConnectionPool &pool, Connection *connection) : m_pool(&pool), m_connection(connection) {}
        ConnectionPool *m_pool;
        Connection *m_connection;
    };

    // Waits for a free connection, opening one while fewer than the size are
    // open. Throws DatabaseError when a new one cannot be opened.
    Lease take();

    int size() const { return m_size; }
    // Connections open now.
    int opened() const;

private:
    void giveBack(Connection *connection);

    const std::string m_database;
    const int m_size;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<Database> m_owned;
    std::vector<Connection *> m_free;
    int m_opening = 0;
};

} // namespace server
