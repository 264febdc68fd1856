// tolvane-load: signs on N links to a server on 127.0.0.1 and runs
// "YLQ IM HERE" round trips on each, one call in flight per link, for a
// bounded time and count; prints calls per second and p50/p99 latency.
//
//   tolvane-load [--links N] [--seconds S] [--calls M] [--port P --codes-fd FD]
//
// Without --port it starts the server in-process with a user of its own;
// with --port it signs on to that server with the codes read from FD
// (two lines: access, verify).
#include "server/core/admin.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using server::testing::WireClient;

constexpr int kMaxLinks = 512;
constexpr int kMaxSeconds = 60;
const std::string kHost = "127.0.0.1"; // loopback only

struct Settings
{
    int links = 16;
    double seconds = 5;
    long long calls = 0; // per link; 0: until the time is up
    int port = 0;
    int codesFd = -1;
};

struct LinkResult
{
    std::vector<std::uint32_t> latenciesNs;
    std::string failure;
};

int toInt(const std::string &text, int min, int max, const char *what)
{
    const int value = std::stoi(text);
    if (value < min || value > max) {
        throw std::invalid_argument(std::string(what) + " must lie from " + std::to_string(min) + " to " +
                                    std::to_string(max));
    }
    return value;
}

Settings parse(int argc, char **argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            throw std::invalid_argument(arg + " needs a value");
        }
        const std::string value = argv[++i];
        if (arg == "--links") {
            settings.links = toInt(value, 1, kMaxLinks, "--links");
        } else if (arg == "--seconds") {
            settings.seconds = std::clamp(std::stod(value), 0.1, double(kMaxSeconds));
        } else if (arg == "--calls") {
            settings.calls = toInt(value, 1, 100000000, "--calls");
        } else if (arg == "--port") {
            settings.port = toInt(value, 1, 65535, "--port");
        } else if (arg == "--codes-fd") {
            settings.codesFd = toInt(value, 0, 1 << 20, "--codes-fd");
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    if (settings.port != 0 && settings.codesFd < 0) {
        throw std::invalid_argument("--port needs --codes-fd with the access and verify codes");
    }
    return settings;
}

void runLink(int port, const std::string &access, const std::string &verify, const Settings &settings,
             std::barrier<> &start, LinkResult &result)
{
    std::optional<WireClient> link;
    try {
        link = WireClient::connect(kHost, port, std::chrono::milliseconds(20000));
        if (link->signOn(access, verify).line(0) == "0") {
            result.failure = "sign-on refused";
        }
    } catch (const std::exception &error) {
        result.failure = error.what();
    }
    start.arrive_and_wait(); // every link signed on before the clock starts
    if (!result.failure.empty()) {
        return;
    }
    result.latenciesNs.reserve(1 << 16);
    const auto end = Clock::now() + std::chrono::duration<double>(settings.seconds);
    try {
        for (long long n = 0; settings.calls == 0 || n < settings.calls; ++n) {
            const auto before = Clock::now();
            if (before >= end) {
                break;
            }
            if (link->call("YLQ IM HERE", {}, "1.106").data != "1") {
                result.failure = "unexpected keep-alive reply";
                return;
            }
            result.latenciesNs.push_back(static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count()));
        }
        link->bye();
    } catch (const std::exception &error) {
        result.failure = error.what();
    }
}

double percentileUs(std::vector<std::uint32_t> &all, double fraction)
{
    if (all.empty()) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(fraction * double(all.size() - 1));
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at), all.end());
    return all[at] / 1000.0;
}

int measure(const Settings &settings)
{
    std::unique_ptr<server::testing::TestServer> local;
    int port = settings.port;
    std::string access = "LOADTEST1";
    std::string verify = "LOADPASS1!";
    if (port == 0) {
        server::testing::TestServer::Setup setup;
        // Every link calls from 127.0.0.1 and signs on at the same moment.
        setup.configure = [&](server::ServerConfig &config) {
            config.maxJobs = settings.links + 8;
            config.maxUnsignedPerPeer = settings.links + 8;
        };
        local = std::make_unique<server::testing::TestServer>(std::move(setup));
        local->addUser("LOAD,TEST", access, verify);
        port = local->port();
    } else {
        auto readAccess = server::readLineFromFd(settings.codesFd);
        auto readVerify = server::readLineFromFd(settings.codesFd);
        if (!readAccess || !readVerify) {
            throw std::invalid_argument("--codes-fd gave fewer than two lines");
        }
        access = *readAccess;
        verify = *readVerify;
    }

    std::vector<LinkResult> results(static_cast<std::size_t>(settings.links));
    std::barrier<> start(settings.links + 1);
    std::vector<std::thread> threads;
    for (auto &result : results) {
        threads.emplace_back(runLink, port, access, verify, std::cref(settings), std::ref(start),
                             std::ref(result));
    }
    start.arrive_and_wait();
    const auto began = Clock::now();
    for (auto &thread : threads) {
        thread.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();

    std::vector<std::uint32_t> all;
    for (const auto &result : results) {
        if (!result.failure.empty()) {
            std::cerr << "tolvane-load: a link failed: " << result.failure << "\n";
            return 1;
        }
        all.insert(all.end(), result.latenciesNs.begin(), result.latenciesNs.end());
    }
    const double callsPerSecond = double(all.size()) / elapsed;
    const double p50 = percentileUs(all, 0.50);
    const double p99 = percentileUs(all, 0.99);
    std::printf("links=%d calls=%zu seconds=%.2f calls_per_second=%.0f p50_us=%.1f p99_us=%.1f\n",
                settings.links, all.size(), elapsed, callsPerSecond, p50, p99);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return measure(parse(argc, argv));
    } catch (const std::exception &error) {
        std::cerr << "tolvane-load: " << error.what() << "\n"
                  << "usage: tolvane-load [--links N] [--seconds S] [--calls M] [--port P --codes-fd FD]\n";
        return 1;
    }
}
