// A caller of this computer asking the proxy through its local endpoint, as
// the broker does.
#pragma once

#include "platform/platform.h"

#include <chrono>
#include <string>

namespace authproxy::testing {

// The answer line of one request, or a bracketed note of what failed.
inline std::string ask(const std::string &endpoint, const std::string &request)
{
    using namespace std::chrono_literals;
    platform::LocalStream stream;
    if (!stream.connect(endpoint, platform::Clock::now() + 10s)) {
        return "(no proxy)";
    }
    if (!stream.sendAll(request + "\n", platform::Clock::now() + 10s)) {
        return "(send failed)";
    }
    std::string answer;
    char buffer[512];
    while (answer.find('\n') == std::string::npos) {
        const long long got = stream.receiveSome(buffer, sizeof buffer, platform::Clock::now() + 20s);
        if (got <= 0) {
            return answer.empty() ? "(no answer)" : answer;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer.substr(0, answer.find('\n'));
}

} // namespace authproxy::testing
