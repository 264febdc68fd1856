// tolvane-load: signs on N links to a server on 127.0.0.1 and runs one call
// on each, one call in flight per link, for a bounded time and count; prints
// calls per second and p50/p99 latency.
//
//   tolvane-load [--links N] [--seconds S] [--calls M] [--call here|exam|lister]
//                [--exam DFN,IEN] [--port P[,P...] --codes-fd FD] [--bare postgresql://...]
//
// Without --port it starts the server in-process with a user of its own;
// with --port it signs on to those servers (links dealt out in turn) with
// the codes read from FD (two lines: access, verify). --bare runs the
// statements the server runs for the same call straight over libpq instead:
// the engine's own limit.
//
//   tolvane-load --hold N --port P --codes-fd FD [--sources K] [--openers M]
//                [--keep-alive S] [--seconds S]
//
// --hold signs on N links from K loopback addresses (127.1.x.y), M at a
// time, prints the sign-on rate, then sends each link "YLQ IM HERE" every
// few seconds (spread evenly) until the time is up or SIGTERM, and prints
// how the keep-alives were answered. Other runs of the program (or any
// client) measure the server meanwhile.
#include "server/core/admin.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"

#include <libpq-fe.h>

#include <csignal>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using server::testing::WireClient;

constexpr int kMaxLinks = 512;
constexpr int kMaxSeconds = 60;
constexpr int kMaxHeld = 60000;
constexpr int kMaxHoldSeconds = 3600;
const std::string kHost = "127.0.0.1"; // loopback only

struct Settings
{
    int links = 16;
    double seconds = 5;
    long long calls = 0; // per link; 0: until the time is up
    std::vector<int> ports;
    int codesFd = -1;
    std::string call = "here";
    std::string dfn;
    std::string ien;
    std::string bare;
    int hold = 0; // links to hold with keep-alives; 0: the call mode
    int sources = 64;
    int openers = 16;
    double keepAlive = 5;
};

// One call on one link; false when the reply is not the expected one.
using Caller = std::function<bool()>;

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
            settings.seconds = std::stod(value);
        } else if (arg == "--calls") {
            settings.calls = toInt(value, 1, 100000000, "--calls");
        } else if (arg == "--port") {
            std::istringstream list(value);
            for (std::string port; std::getline(list, port, ',');) {
                settings.ports.push_back(toInt(port, 1, 65535, "--port"));
            }
        } else if (arg == "--call") {
            if (value != "here" && value != "exam" && value != "lister") {
                throw std::invalid_argument("--call is here, exam or lister");
            }
            settings.call = value;
        } else if (arg == "--exam") {
            const auto comma = value.find(',');
            if (comma == std::string::npos) {
                throw std::invalid_argument("--exam is DFN,IEN");
            }
            settings.dfn = value.substr(0, comma);
            settings.ien = value.substr(comma + 1);
        } else if (arg == "--bare") {
            settings.bare = value;
        } else if (arg == "--hold") {
            settings.hold = toInt(value, 1, kMaxHeld, "--hold");
        } else if (arg == "--sources") {
            settings.sources = toInt(value, 1, 250 * 250, "--sources");
        } else if (arg == "--openers") {
            settings.openers = toInt(value, 1, 256, "--openers");
        } else if (arg == "--keep-alive") {
            settings.keepAlive = std::clamp(std::stod(value), 0.05, 600.0);
        } else if (arg == "--codes-fd") {
            settings.codesFd = toInt(value, 0, 1 << 20, "--codes-fd");
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    if (settings.call == "exam" && settings.ien.empty()) {
        throw std::invalid_argument("--call exam needs --exam DFN,IEN");
    }
    settings.seconds =
        std::clamp(settings.seconds, 0.1, double(settings.hold > 0 ? kMaxHoldSeconds : kMaxSeconds));
    if (settings.hold > 0 && settings.ports.size() != 1) {
        throw std::invalid_argument("--hold needs --port with one server");
    }
    if (!settings.ports.empty() && settings.codesFd < 0) {
        throw std::invalid_argument("--port needs --codes-fd with the access and verify codes");
    }
    return settings;
}

// The lister's first page of exams by date, as a review screen asks for it.
const std::vector<std::pair<std::string, std::string>> kListerPage = {
    {"\"FILE\"", "509850.9"}, {"\"FIELDS\"", ".01;.02;.03;.04;.05;.07;.08;.09;.1;.11;.12;.14;"},
    {"\"FLAGS\"", "P"},       {"\"MAX\"", "64"},
    {"\"XREF\"", "B"},        {"\"OPTIONS\"", ""}};

// A reply of more than one line; an error reply is shown, not just counted.
bool answered(const server::testing::WireReply &reply)
{
    if (reply.lines.size() <= 1) {
        throw std::runtime_error("reply \"" + reply.data.substr(0, 200) + "\"");
    }
    return true;
}

Caller wireCaller(WireClient &link, const Settings &settings)
{
    if (settings.call == "exam") {
        return [&link, params = std::vector<wire::Param>{server::testing::literal(settings.dfn),
                                                         server::testing::literal(settings.ien)}] {
            return answered(link.call("ZEHLAUD1", params));
        };
    }
    if (settings.call == "lister") {
        return [&link, params = std::vector<wire::Param>{server::testing::listOf(kListerPage)}] {
            return answered(link.call("LMK LISTER", params));
        };
    }
    return [&link] { return link.call("YLQ IM HERE", {}, "1.106").data == "1"; };
}

struct PgDeleter
{
    void operator()(PGconn *conn) const { PQfinish(conn); }
};
using PgLink = std::unique_ptr<PGconn, PgDeleter>;
using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The statements the server runs for the call, each prepared once and run
// in one round trip, in the same order and with the same values: the
// option's check, then the exam's values, its patient's values and its
// comment lines, or the page of the index, its entries' values and the
// values of the patients they point at. What the server adds is left out:
// the link, the job and building the reply.
class BareCall
{
public:
    BareCall(PGconn *conn, const Settings &settings)
        : m_conn(conn), m_exam(settings.call == "exam"), m_ien(settings.ien)
    {
        PgResult user(PQexec(conn, "SELECT ien FROM users WHERE name = 'LOAD,TEST'"), &PQclear);
        if (PQresultStatus(user.get()) != PGRES_TUPLES_OK || PQntuples(user.get()) != 1) {
            throw std::runtime_error("no user LOAD,TEST in the database");
        }
        m_user = PQgetvalue(user.get(), 0, 0);
        m_routine = m_exam ? "ZEHLAUD1" : "LMK LISTER";
        prepare("allowed",
                "SELECT o.allows_writes FROM option_routines r JOIN options o ON o.name = r.option "
                "JOIN user_options u ON u.option = r.option AND u.\"user\" = $1 "
                "WHERE r.option = $2 AND r.routine = $3");
        prepare("exam", "SELECT v.field, v.value FROM data_entries e LEFT JOIN data_values v "
                        "ON v.file = e.file AND v.ien = e.ien WHERE e.file = $1 AND e.ien = $2");
        prepare("values", "SELECT field, value FROM data_values WHERE file = $1 AND ien = $2");
        prepare("comment",
                "SELECT text FROM data_wp WHERE file = $1 AND ien = $2 AND field = $3 ORDER BY line");
        prepare("page", "SELECT key, ien FROM data_index WHERE file = $1 AND idx = $2 "
                        "ORDER BY data_key_order(key), key, ien LIMIT $3");
        std::string several = "SELECT ien, field, value FROM data_values WHERE file = $1 AND ien IN ($2";
        for (int i = 3; i <= kPage + 1; ++i) {
            several += ", $" + std::to_string(i);
        }
        prepare("several", several + ")");
    }

    bool operator()()
    {
        return run("allowed", {m_user, "ZEHLPILU3", m_routine}) > 0 && (m_exam ? exam() : page());
    }

private:
    static constexpr int kPage = 64;

    void prepare(const char *name, const std::string &sql)
    {
        PgResult prepared(PQprepare(m_conn, name, sql.c_str(), 0, nullptr), &PQclear);
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
            throw std::runtime_error(PQerrorMessage(m_conn));
        }
    }

    // Runs a prepared statement; its rows, or -1 when it failed. The result stays in m_result.
    int run(const char *name, const std::vector<std::string> &values)
    {
        std::vector<const char *> pointers;
        for (const auto &value : values) {
            pointers.push_back(value.c_str());
        }
        m_result.reset(PQexecPrepared(m_conn, name, static_cast<int>(pointers.size()), pointers.data(),
                                      nullptr, nullptr, 0));
        return PQresultStatus(m_result.get()) == PGRES_TUPLES_OK ? PQntuples(m_result.get()) : -1;
    }

    std::string valueOf(int row, int column) const { return PQgetvalue(m_result.get(), row, column); }

    bool exam()
    {
        const int rows = run("exam", {"509850.9", m_ien});
        std::string patient;
        for (int row = 0; row < rows; ++row) {
            if (valueOf(row, 0) == ".02") {
                patient = valueOf(row, 1);
            }
        }
        return rows > 0 && run("values", {"2", patient}) > 0 &&
               run("comment", {"509850.9", m_ien, "122"}) >= 0;
    }

    // The same statement for each file: entry numbers in its fixed number of slots.
    int several(const std::string &file, std::vector<std::string> iens)
    {
        iens.resize(kPage, iens.empty() ? "0" : iens.back());
        iens.insert(iens.begin(), file);
        return run("several", iens);
    }

    bool page()
    {
        const int found = run("page", {"509850.9", "B", std::to_string(kPage + 1)});
        std::vector<std::string> iens;
        for (int row = 0; row < std::min(found, kPage); ++row) {
            iens.push_back(valueOf(row, 1));
        }
        const int rows = several("509850.9", iens);
        std::vector<std::string> patients;
        for (int row = 0; row < rows; ++row) {
            if (valueOf(row, 1) == ".02") {
                patients.push_back(valueOf(row, 2));
            }
        }
        return found > 0 && rows > 0 && several("2", patients) > 0;
    }

    PGconn *m_conn;
    bool m_exam;
    std::string m_ien;
    std::string m_user;
    std::string m_routine;
    PgResult m_result{nullptr, &PQclear};
};

// Runs `call` until the time or the count is up, after every link is ready.
void timeCalls(const Caller &call, const Settings &settings, std::barrier<> &start, LinkResult &result)
{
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
            if (!call()) {
                result.failure = "unexpected reply to " + settings.call;
                return;
            }
            result.latenciesNs.push_back(static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count()));
        }
    } catch (const std::exception &error) {
        result.failure = error.what();
    }
}

void runLink(int port, const std::string &access, const std::string &verify, const Settings &settings,
             std::barrier<> &start, LinkResult &result)
{
    std::optional<WireClient> link;
    Caller call;
    try {
        link = WireClient::connect(kHost, port, std::chrono::milliseconds(20000));
        if (settings.call != "here") {
            // The exam routines answer only in the viewing context; throws when refused.
            link->signOnWithContext(access, verify, "ZEHLPILU3");
        } else if (link->signOn(access, verify).line(0) == "0") {
            result.failure = "sign-on refused";
        }
        call = wireCaller(*link, settings);
    } catch (const std::exception &error) {
        result.failure = error.what();
    }
    timeCalls(call, settings, start, result);
    try {
        if (result.failure.empty()) {
            link->bye();
        }
    } catch (const std::exception &error) {
        result.failure = error.what();
    }
}

void runBareLink(const Settings &settings, std::barrier<> &start, LinkResult &result)
{
    PgLink conn(PQconnectdb(settings.bare.c_str()));
    Caller call;
    try {
        if (PQstatus(conn.get()) != CONNECTION_OK) {
            throw std::runtime_error(PQerrorMessage(conn.get()));
        }
        call = [bare = std::make_shared<BareCall>(conn.get(), settings)] { return (*bare)(); };
    } catch (const std::exception &error) {
        result.failure = error.what();
    }
    timeCalls(call, settings, start, result);
}

std::atomic<bool> g_stopHolding{false};

// The K-th calling address: 127.1.x.y, apart from 127.0.0.1 where a
// measuring client calls from.
std::string sourceAddress(int index)
{
    return "127.1." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
}

void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::pair<std::string, std::string> readCodes(int fd)
{
    auto access = server::readLineFromFd(fd);
    auto verify = server::readLineFromFd(fd);
    if (!access || !verify) {
        throw std::invalid_argument("--codes-fd gave fewer than two lines");
    }
    return {*access, *verify};
}

// Signs on every link, `openers` at a time; the first failure is thrown.
std::vector<WireClient> openHeld(const Settings &settings, const std::string &access,
                                 const std::string &verify)
{
    std::vector<WireClient> links(static_cast<std::size_t>(settings.hold));
    std::atomic<int> next{0};
    std::mutex failed;
    std::string failure;
    std::vector<std::thread> openers;
    for (int t = 0; t < settings.openers; ++t) {
        openers.emplace_back([&] {
            for (int i = next++; i < settings.hold; i = next++) {
                try {
                    WireClient link =
                        WireClient::connect(kHost, settings.ports.front(), std::chrono::milliseconds(60000),
                                            sourceAddress(i % settings.sources));
                    const auto reply = link.signOn(access, verify);
                    if (reply.line(0) == "0" || reply.line(0).empty()) {
                        throw std::runtime_error("sign-on refused: " + reply.line(3) + reply.segment1);
                    }
                    links[static_cast<std::size_t>(i)] = std::move(link);
                } catch (const std::exception &error) {
                    std::lock_guard lock(failed);
                    failure = "link " + std::to_string(i) + ": " + error.what();
                    next = settings.hold;
                }
            }
        });
    }
    for (auto &opener : openers) {
        opener.join();
    }
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    return links;
}

struct KeepAliveCounts
{
    long long sent = 0;
    long long answered = 0;
    long long late = 0; // the one before was not answered yet when the next was due
    long long wrong = 0;
    int lost = 0;
    std::vector<std::uint32_t> latenciesNs;
};

// One thread keeps every link alive: each sends "YLQ IM HERE" once a
// period, the links spread evenly over it, and every reply is checked.
KeepAliveCounts keepAlive(std::vector<WireClient> &links, const Settings &settings)
{
    const int count = static_cast<int>(links.size());
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < count; ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = static_cast<std::uint32_t>(i);
        epoll_ctl(poller, EPOLL_CTL_ADD, links[static_cast<std::size_t>(i)].fd(), &event);
    }
    std::vector<wire::Param> none;
    const std::string request = wire::BuildRequest("YLQ IM HERE", "1.106", none);
    const std::string expected = wire::BuildReply("1");
    std::vector<Clock::time_point> sentAt(static_cast<std::size_t>(count));
    std::vector<std::string> got(static_cast<std::size_t>(count));
    std::vector<bool> open(static_cast<std::size_t>(count), true);
    KeepAliveCounts counts;
    const auto period = std::chrono::duration<double>(settings.keepAlive);
    const auto began = Clock::now();
    const auto end = began + std::chrono::duration<double>(settings.seconds);
    long long turn = 0; // keep-alives due so far, over all links
    std::vector<epoll_event> events(1024);
    char buffer[4096];
    while (!g_stopHolding && Clock::now() < end) {
        auto now = Clock::now();
        for (;; ++turn) {
            const auto due =
                began + std::chrono::duration_cast<Clock::duration>(period * (double(turn) / count));
            if (due > now) {
                break;
            }
            const auto i = static_cast<std::size_t>(turn % count);
            if (!open[i]) {
                continue;
            }
            if (sentAt[i] != Clock::time_point()) {
                ++counts.late;
                continue;
            }
            if (::send(links[i].fd(), request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
                static_cast<ssize_t>(request.size())) {
                ++counts.lost;
                open[i] = false;
                continue;
            }
            sentAt[i] = now;
            ++counts.sent;
        }
        const auto nextDue =
            began + std::chrono::duration_cast<Clock::duration>(period * (double(turn) / count));
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDue - now).count();
        const int ready = epoll_wait(poller, events.data(), static_cast<int>(events.size()),
                                     static_cast<int>(std::clamp<long long>(wait, 0, 100)));
        now = Clock::now();
        for (int e = 0; e < ready; ++e) {
            const auto i = static_cast<std::size_t>(events[static_cast<std::size_t>(e)].data.u32);
            const ssize_t n = ::recv(links[i].fd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                ++counts.lost;
                open[i] = false;
                epoll_ctl(poller, EPOLL_CTL_DEL, links[i].fd(), nullptr);
                continue;
            }
            got[i].append(buffer, static_cast<std::size_t>(n));
            if (got[i].back() != '\x04') {
                continue;
            }
            if (got[i] == expected && sentAt[i] != Clock::time_point()) {
                ++counts.answered;
                counts.latenciesNs.push_back(static_cast<std::uint32_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now - sentAt[i]).count()));
            } else {
                ++counts.wrong;
            }
            got[i].clear();
            sentAt[i] = Clock::time_point();
        }
    }
    ::close(poller);
    return counts;
}

double percentileUs(std::vector<std::uint32_t> &all, double fraction);

int hold(const Settings &settings)
{
    raiseOpenFileLimit();
    std::signal(SIGTERM, [](int) { g_stopHolding = true; });
    std::signal(SIGINT, [](int) { g_stopHolding = true; });
    const auto [access, verify] = readCodes(settings.codesFd);
    const auto began = Clock::now();
    std::vector<WireClient> links = openHeld(settings, access, verify);
    const double storm = std::chrono::duration<double>(Clock::now() - began).count();
    std::printf("held=%d sources=%d openers=%d signon_seconds=%.2f signons_per_second=%.1f\n", settings.hold,
                std::min(settings.sources, settings.hold), settings.openers, storm, settings.hold / storm);
    std::fflush(stdout);
    KeepAliveCounts counts = keepAlive(links, settings);
    const long long unanswered = counts.sent - counts.answered - counts.wrong;
    std::printf("keep_alives=%lld answered=%lld late=%lld wrong=%lld lost=%d p50_us=%.1f p99_us=%.1f "
                "max_us=%.1f\n",
                counts.sent, counts.answered, counts.late, counts.wrong, counts.lost,
                percentileUs(counts.latenciesNs, 0.5), percentileUs(counts.latenciesNs, 0.99),
                percentileUs(counts.latenciesNs, 1.0));
    // A keep-alive still under way at the end is not a fault; one link per period may be.
    return counts.wrong == 0 && counts.lost == 0 && unanswered <= settings.hold ? 0 : 1;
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
    std::vector<int> ports = settings.ports;
    std::string access = "LOADTEST1";
    std::string verify = "LOADPASS1!";
    if (!settings.bare.empty()) {
        // No server: the links are libpq connections.
    } else if (ports.empty()) {
        server::testing::TestServer::Setup setup;
        // Every link calls from 127.0.0.1 and signs on at the same moment.
        setup.configure = [&](server::ServerConfig &config) {
            config.maxJobs = settings.links + 8;
            config.maxUnsignedPerPeer = settings.links + 8;
            config.maxLinksPerUser = settings.links;
            config.reservedLinks = 0;
        };
        local = std::make_unique<server::testing::TestServer>(std::move(setup));
        local->addUser("LOAD,TEST", access, verify);
        ports = {local->port()};
    } else {
        std::tie(access, verify) = readCodes(settings.codesFd);
    }

    std::vector<LinkResult> results(static_cast<std::size_t>(settings.links));
    std::barrier<> start(settings.links + 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (settings.bare.empty()) {
            threads.emplace_back(runLink, ports[i % ports.size()], access, verify, std::cref(settings),
                                 std::ref(start), std::ref(results[i]));
        } else {
            threads.emplace_back(runBareLink, std::cref(settings), std::ref(start), std::ref(results[i]));
        }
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
    std::printf(
        "call=%s servers=%zu links=%d calls=%zu seconds=%.2f calls_per_second=%.0f p50_us=%.1f p99_us=%.1f\n",
        settings.call.c_str(), settings.bare.empty() ? ports.size() : 0, settings.links, all.size(), elapsed,
        callsPerSecond, p50, p99);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const Settings settings = parse(argc, argv);
        return settings.hold > 0 ? hold(settings) : measure(settings);
    } catch (const std::exception &error) {
        std::cerr << "tolvane-load: " << error.what() << "\n"
                  << "usage: tolvane-load [--links N] [--seconds S] [--calls M] [--call here|exam|lister]\n"
                  << "                    [--exam DFN,IEN] [--port P[,P...] --codes-fd FD] [--bare "
                     "postgresql://...]\n"
                  << "       tolvane-load --hold N --port P --codes-fd FD [--sources K] [--openers M]\n"
                  << "                    [--keep-alive S] [--seconds S]\n";
        return 1;
    }
}
