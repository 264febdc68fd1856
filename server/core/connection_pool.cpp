#include "server/core/connection_pool.h"

#include <utility>

namespace server {

ConnectionPool::ConnectionPool(std::string database, int size) : m_database(std::move(database)), m_size(size)
{}

ConnectionPool::ConnectionPool(Connection *borrowed) : m_size(1), m_free{borrowed} {}

ConnectionPool::Lease::Lease(Lease &&other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr)), m_connection(std::exchange(other.m_connection, nullptr))
{}

ConnectionPool::Lease::~Lease()
{
    if (m_pool) {
        m_pool->giveBack(m_connection);
    }
}

ConnectionPool::Lease ConnectionPool::take()
{
    std::unique_lock lock(m_mutex);
    const auto mayOpen = [this] {
        return !m_database.empty() && static_cast<int>(m_owned.size()) + m_opening < m_size;
    };
    m_freed.wait(lock, [&] { return !m_free.empty() || mayOpen(); });
    if (!m_free.empty()) {
        Connection *connection = m_free.back();
        m_free.pop_back();
        return Lease(*this, connection);
    }
    // Opening takes a while (a PostgreSQL log-in): others may take and give back meanwhile.
    ++m_opening;
    lock.unlock();
    try {
        Database opened = Database::open(m_database, Database::Mode::ReadWrite);
        lock.lock();
        --m_opening;
        m_owned.push_back(std::move(opened));
        return Lease(*this, m_owned.back().handle());
    } catch (...) {
        if (!lock.owns_lock()) {
            lock.lock();
        }
        --m_opening;
        m_freed.notify_one();
        throw;
    }
}

void ConnectionPool::giveBack(Connection *connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(connection);
    }
    m_freed.notify_one();
}

int ConnectionPool::opened() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_owned.size());
}

} // namespace server
