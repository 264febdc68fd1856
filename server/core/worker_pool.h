// A fixed number of threads running posted tasks in order of posting.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class WorkerPool
{
public:
    // Throws std::system_error when a thread cannot be started.
    explicit WorkerPool(int threads);
    ~WorkerPool(); // runs what was posted, then joins
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(std::function<void()> task);
    // Runs what was posted, then ends the threads; safe to call twice.
    void finish();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
    bool m_finishing = false;
    std::vector<std::thread> m_threads;
};

} // namespace server
