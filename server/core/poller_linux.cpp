// The poller over epoll, the wake-up over eventfd, the alarm over timerfd.
#include "server/core/poller.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace server {

namespace {

// Keeps one kernel descriptor behind each of Poller, WakeUp and Alarm, and translates between the
// ready:: flags and epoll's. A descriptor is registered under an id, and a wait hands back that id
// with what is ready. WakeUp and Alarm expose their descriptors, so they can be registered like a
// socket; each stays readable until its counter is read.
constexpr int kEventsPerWait = 1024;

[[noreturn]] void fail(const std::string &what)
{
    // Copied first, since building the message may overwrite errno.
    const int code = errno;
    throw NetError(what + ": " + std::strerror(code), code);
}

std::uint32_t toKernel(std::uint32_t events)
{
    // kHangUp has no branch because epoll reports errors and hang-ups unasked. For example,
    // kReadable | kOnce (9) becomes EPOLLIN | EPOLLONESHOT.
    return ((events & ready::kReadable) != 0 ? EPOLLIN : 0u) |
           ((events & ready::kWritable) != 0 ? EPOLLOUT : 0u) |
           ((events & ready::kOnce) != 0 ? EPOLLONESHOT : 0u);
}

std::uint32_t fromKernel(std::uint32_t events)
{
    return ((events & EPOLLIN) != 0 ? ready::kReadable : 0u) |
           ((events & EPOLLOUT) != 0 ? ready::kWritable : 0u) |
           ((events & (EPOLLERR | EPOLLHUP)) != 0 ? ready::kHangUp : 0u);
}

void control(int poller, int op, int fd, std::uint64_t id, std::uint32_t events)
{
    epoll_event event{};
    event.events = toKernel(events);
    event.data.u64 = id;
    epoll_ctl(poller, op, fd, &event);
}

int toMs(std::chrono::milliseconds timeout)
{
    // Any negative timeout becomes -1, epoll's endless wait, and 0 returns at once. The cap of
    // 2^30 ms, about 12 days, keeps the value within int.
    return timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), 1 << 30));
}

} // namespace

Poller::Poller() : m_poller(::epoll_create1(EPOLL_CLOEXEC))
{
    if (!m_poller.valid()) {
        fail("epoll_create1");
    }
    m_ready.reserve(kEventsPerWait);
}

void Poller::add(int fd, std::uint64_t id, std::uint32_t events)
{
    control(m_poller.fd(), EPOLL_CTL_ADD, fd, id, events);
}

void Poller::modify(int fd, std::uint64_t id, std::uint32_t events)
{
    control(m_poller.fd(), EPOLL_CTL_MOD, fd, id, events);
}

void Poller::remove(int fd)
{
    epoll_ctl(m_poller.fd(), EPOLL_CTL_DEL, fd, nullptr);
}

std::span<const PollEvent> Poller::wait(std::chrono::milliseconds timeout)
{
    epoll_event events[kEventsPerWait];
    const int count = epoll_wait(m_poller.fd(), events, kEventsPerWait, toMs(timeout));
    // An interrupted wait leaves count at -1, so the loop below adds nothing and the span is
    // empty.
    if (count < 0 && errno != EINTR) {
        fail("epoll_wait");
    }
    m_ready.clear();
    for (int i = 0; i < count; ++i) {
        m_ready.push_back({events[i].data.u64, fromKernel(events[i].events)});
    }
    // The span views m_ready, so the next wait() overwrites what it shows.
    return m_ready;
}

std::optional<PollEvent> Poller::next(std::chrono::milliseconds timeout)
{
    // One at a time: a thread that took two would keep the second waiting
    // while it serves the first.
    epoll_event event{};
    // The event is local and m_ready untouched, which lets several threads call this together.
    const int count = epoll_wait(m_poller.fd(), &event, 1, toMs(timeout));
    if (count < 0 && errno != EINTR) {
        fail("epoll_wait");
    }
    if (count <= 0) {
        return std::nullopt;
    }
    return PollEvent{event.data.u64, fromKernel(event.events)};
}

WakeUp::WakeUp() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_fd.valid()) {
        fail("eventfd");
    }
}

void WakeUp::signal()
{
    // The kernel adds this to a counter: three signals make 3, and one clear() returns it to 0.
    const std::uint64_t one = 1;
    (void)!::write(m_fd.fd(), &one, sizeof one);
}

void WakeUp::clear()
{
    std::uint64_t count = 0;
    (void)!::read(m_fd.fd(), &count, sizeof count);
}

Alarm::Alarm() : m_fd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
    if (!m_fd.valid()) {
        fail("timerfd_create");
    }
}

void Alarm::set(Deadline when)
{
    // The steady clock is CLOCK_MONOTONIC; an all-zero time would disarm.
    itimerspec spec{};
    if (when != Deadline::max()) {
        // At least one tick, so that a time at or before the clock's epoch still rings.
        const auto since = std::max(when.time_since_epoch(), std::chrono::steady_clock::duration(1));
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        // 2.5 s splits into tv_sec 2 and tv_nsec 500000000.
        spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
        spec.it_value.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since - seconds).count());
    }
    timerfd_settime(m_fd.fd(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

void Alarm::clear()
{
    // Non-blocking, so clearing an alarm that has not rung returns at once and leaves it set.
    std::uint64_t count = 0;
    (void)!::read(m_fd.fd(), &count, sizeof count);
}

} // namespace server
