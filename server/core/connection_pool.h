// The database connections of a server process: a bounded pool, opened as
// they are first needed and shared by every link. A call takes one for its
// length and gives it back, so that a link costs no connection while idle.
#pragma once

#include "server/core/database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace server {

class ConnectionPool
{
    struct Slot;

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
        Connection *get() const;

    private:
        friend class ConnectionPool;
        Lease(ConnectionPool &pool, Slot &slot) : m_pool(&pool), m_slot(&slot) {}
        ConnectionPool *m_pool;
        Slot *m_slot;
    };

    // Waits for a free connection, opening one while fewer than the size are
    // open. Throws DatabaseError when a new one cannot be opened.
    Lease take();

    int size() const { return m_size; }
    // Connections open now.
    int opened() const;

private:
    // A cache line each: a thread takes the one it gave back last, without
    // the pool's lock, so that calls on different threads share nothing.
    struct alignas(64) Slot
    {
        std::atomic<bool> busy{false};
        Connection *connection = nullptr; // set once, under the lock, before first taken
    };

    Slot *claimOpened(); // under the lock
    void giveBack(Slot &slot);

    const std::string m_database;
    const int m_size;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<Database> m_owned;
    std::unique_ptr<Slot[]> m_slots;
    const std::uint64_t m_number; // unique in the process
    int m_opened = 0;             // slots with a connection, under the lock
    int m_opening = 0;            // under the lock
    std::atomic<int> m_waiting{0};
};

} // namespace server
