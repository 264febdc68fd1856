/*
 * Runs posted tasks on threads that share one queue, guarded by m_mutex. finish() sets a flag, and
 * the workers leave once the queue is empty.
 */
#include "server/core/worker_pool.h"

#include "server/core/audit.h"

#include <pthread.h>

namespace server {

WorkerPool::WorkerPool(int threads)
{
    try {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] {
                pthread_setname_np(pthread_self(), "tolvane-worker");
                run();
            });
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, and destroying a joinable
        // thread would end the process.
        finish();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    finish();
}

void WorkerPool::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_posted.notify_one();
}

void WorkerPool::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_posted.notify_all();
    for (auto &thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void WorkerPool::run()
{
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_posted.wait(lock, [this] { return m_finishing || !m_tasks.empty(); });
            // The wait ended with no task, so m_finishing is set; until then the queue is drained.
            if (m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs without the lock, so other workers can take tasks meanwhile. An exception leaving
        // the thread would end the process.
        try {
            task();
        } catch (const std::exception &error) {
            logLine(std::string("a worker's task failed: ") + error.what());
        }
    }
}

} // namespace server
