// Polling for a condition another thread or process brings about, with a
// bound generous enough for a loaded machine.
#pragma once

#include <chrono>
#include <thread>

namespace server::testing {

// True as soon as the condition holds; false when it still does not after `within`.
template <typename Condition> bool waitUntil(Condition condition, std::chrono::milliseconds within)
{
    const auto end = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace server::testing
