// Readiness of many sockets at once, for the server's event threads. One
// implementation per platform (poller_linux.cpp).
#pragma once

#include "server/core/socket.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace server {

// Readiness as the event threads see it.
namespace ready {
constexpr std::uint32_t kReadable = 1;
constexpr std::uint32_t kWritable = 2;
constexpr std::uint32_t kHangUp = 4; // reported whether asked for or not
// Asked for with the others: the socket is reported to one waiting thread,
// then reports nothing more until modify() asks again.
constexpr std::uint32_t kOnce = 8;
} // namespace ready

struct PollEvent
{
    std::uint64_t id;
    std::uint32_t events; // ready::k*
};

// Waits on many sockets at once; each is known by the id it was added with.
// add, modify, remove and next may be called from any thread.
class Poller
{
public:
    Poller(); // throws NetError
    void add(int fd, std::uint64_t id, std::uint32_t events);
    // Does nothing for a socket no longer added.
    void modify(int fd, std::uint64_t id, std::uint32_t events);
    void remove(int fd);
    // The sockets ready within the timeout (negative: none); empty when
    // interrupted. One thread at a time. Throws NetError when the wait
    // itself fails.
    std::span<const PollEvent> wait(std::chrono::milliseconds timeout);
    // One ready socket, for threads that wait together; nothing when the
    // timeout passed or the wait was interrupted. Throws NetError.
    std::optional<PollEvent> next(std::chrono::milliseconds timeout);

private:
    Socket m_poller;
    std::vector<PollEvent> m_ready;
};

// Wakes a Poller from another thread: readable from signal() until clear().
class WakeUp
{
public:
    WakeUp(); // throws NetError
    int fd() const { return m_fd.fd(); }
    void signal();
    void clear();

private:
    Socket m_fd;
};

// Wakes a Poller at a time of the steady clock: readable from then until
// clear() or the next set().
class Alarm
{
public:
    Alarm(); // throws NetError
    int fd() const { return m_fd.fd(); }
    // Deadline::max() sets no time; a time gone rings at once.
    void set(Deadline when);
    void clear();

private:
    Socket m_fd;
};

} // namespace server
