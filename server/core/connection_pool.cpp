#include "server/core/connection_pool.h"

#include <cstdint>
#include <utility>

namespace server {

namespace {

// The slot this thread gave back last, and whose pool it is: pools are
// numbered, as a new one may take the address of one gone.
struct LastSlot
{
    std::uint64_t pool = 0;
    void *slot = nullptr;
};
thread_local LastSlot t_last;
std::atomic<std::uint64_t> g_pools{0};

} // namespace

ConnectionPool::ConnectionPool(std::string database, int size)
    : m_database(std::move(database)), m_size(size),
      m_slots(std::make_unique<Slot[]>(static_cast<std::size_t>(size))), m_number(++g_pools)
{}

ConnectionPool::ConnectionPool(Connection *borrowed)
    : m_size(1), m_slots(std::make_unique<Slot[]>(1)), m_number(++g_pools), m_opened(1)
{
    m_slots[0].connection = borrowed;
}

ConnectionPool::Lease::Lease(Lease &&other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr)), m_slot(std::exchange(other.m_slot, nullptr))
{}

ConnectionPool::Lease::~Lease()
{
    if (m_pool) {
        m_pool->giveBack(*m_slot);
    }
}

Connection *ConnectionPool::Lease::get() const
{
    return m_slot->connection;
}

ConnectionPool::Slot *ConnectionPool::claimOpened()
{
    // From this thread's last one on: starting at the first for every
    // thread would take the one another thread comes back for, which then
    // takes a third's, and so on.
    const int start =
        t_last.pool == m_number ? static_cast<int>(static_cast<Slot *>(t_last.slot) - m_slots.get()) : 0;
    for (int i = 0; i < m_opened; ++i) {
        Slot &slot = m_slots[(start + i) % m_opened];
        if (!slot.busy.exchange(true)) {
            return &slot;
        }
    }
    return nullptr;
}

ConnectionPool::Lease ConnectionPool::take()
{
    // Not while others wait: a thread calling again at once would keep its
    // connection from them for as long as it keeps calling.
    if (t_last.pool == m_number && m_waiting == 0) {
        Slot &last = *static_cast<Slot *>(t_last.slot);
        if (!last.busy.exchange(true)) {
            return Lease(*this, last);
        }
    }
    std::unique_lock lock(m_mutex);
    const auto mayOpen = [this] { return !m_database.empty() && m_opened + m_opening < m_size; };
    Slot *claimed = claimOpened();
    while (!claimed && !mayOpen()) {
        // Counted, then looked at again before waiting, so that a
        // connection given back meanwhile either is seen or wakes this
        // thread. Only a thread that waits is counted: one merely looking
        // would keep every other thread off its own connection.
        ++m_waiting;
        claimed = claimOpened();
        if (!claimed && !mayOpen()) {
            m_freed.wait(lock);
            claimed = claimOpened();
        }
        --m_waiting;
    }
    if (claimed) {
        return Lease(*this, *claimed);
    }
    // Opening takes a while (a PostgreSQL log-in): others may take and give back meanwhile.
    ++m_opening;
    lock.unlock();
    try {
        Database opened = Database::open(m_database, Database::Mode::ReadWrite);
        lock.lock();
        --m_opening;
        m_owned.push_back(std::move(opened));
        Slot &slot = m_slots[m_opened];
        slot.connection = m_owned.back().handle();
        slot.busy = true;
        ++m_opened;
        return Lease(*this, slot);
    } catch (...) {
        if (!lock.owns_lock()) {
            lock.lock();
        }
        --m_opening;
        m_freed.notify_one();
        throw;
    }
}

void ConnectionPool::giveBack(Slot &slot)
{
    t_last = {m_number, &slot};
    slot.busy = false;
    if (m_waiting > 0) {
        // Taken and let go, so that the waiter, which looks under the lock,
        // cannot miss this wake-up.
        {
            std::lock_guard lock(m_mutex);
        }
        m_freed.notify_one();
    }
}

int ConnectionPool::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

} // namespace server
