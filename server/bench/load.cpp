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
#include "server/core/admin.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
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
    std::vector<int> ports;
    int codesFd = -1;
    std::string call = "here";
    std::string dfn;
    std::string ien;
    std::string bare;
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
            settings.seconds = std::clamp(std::stod(value), 0.1, double(kMaxSeconds));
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
        } else if (arg == "--codes-fd") {
            settings.codesFd = toInt(value, 0, 1 << 20, "--codes-fd");
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    if (settings.call == "exam" && settings.ien.empty()) {
        throw std::invalid_argument("--call exam needs --exam DFN,IEN");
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
        };
        local = std::make_unique<server::testing::TestServer>(std::move(setup));
        local->addUser("LOAD,TEST", access, verify);
        ports = {local->port()};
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
        return measure(parse(argc, argv));
    } catch (const std::exception &error) {
        std::cerr << "tolvane-load: " << error.what() << "\n"
                  << "usage: tolvane-load [--links N] [--seconds S] [--calls M] [--call here|exam|lister]\n"
                  << "                    [--exam DFN,IEN] [--port P[,P...] --codes-fd FD] [--bare "
                     "postgresql://...]\n";
        return 1;
    }
}
