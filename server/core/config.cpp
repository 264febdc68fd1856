/*
 * Turns settings given as text into a ServerConfig, and works out the values a config may leave
 * open. One table maps each key to a setter that parses the value before it assigns, so that a
 * refused value leaves its field as it was. The file reader and the command line both go through
 * applyConfigValue, and so share its checks and messages. Loading starts from the defaults and
 * applies the keys as they are read: a repeated key replaces the earlier value, except "intro" and
 * "proxy_server", which add to a list. Faults in keys and values are thrown as ConfigError.
 */
#include "server/core/config.h"

#include "config_file/config_file.h"
#include "server/core/database.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace server {

namespace {

// The setters narrow the result to int and rely on these limits for it: each maximum they pass
// fits in an int, so that the cast loses nothing.
long long toInteger(const std::string &key, const std::string &value, long long min, long long max)
{
    return config_file::wholeNumberSetting<ConfigError>(key, value, min, max);
}

// Seconds, fractions allowed ("0.5").
std::chrono::milliseconds toDuration(const std::string &key, const std::string &value)
{
    double seconds = 0;
    const auto *end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, seconds);
    // Comparing ptr with end refuses trailing text, such as "10s". The lower limit is one
    // millisecond, so that a tiny number cannot be cut to a timeout of zero; the upper one is 365
    // days.
    if (ec != std::errc() || ptr != end || seconds < 0.001 || seconds > 86400.0 * 365) {
        throw ConfigError(key + ": expected a number of seconds, got \"" + value + "\"");
    }
    // Cut to whole milliseconds, not rounded: "0.5" gives 500 and "0.0015" gives 1.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// Empty lines are kept, and an empty file gives an empty list; only a file that cannot be opened
// is an error.
std::vector<std::string> readLines(const std::string &key, const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw ConfigError(key + ": cannot read \"" + path + "\"");
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // getline removes the line feed alone, so a file with CRLF line ends would otherwise leave
        // a carriage return on each line.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

using Setter = std::function<void(ServerConfig &, const std::string &key, const std::string &value)>;

// Built on the first call and then shared; the language makes that first building safe between
// threads. "intro" has no entry here, as applyConfigValue deals with it before the look-up.
const std::map<std::string, Setter> &setters()
{
    static const std::map<std::string, Setter> table = {
        {"server_name", [](auto &c, auto &, auto &v) { c.serverName = v; }},
        {"volume", [](auto &c, auto &, auto &v) { c.volume = v; }},
        {"uci", [](auto &c, auto &, auto &v) { c.uci = v; }},
        {"intro_file", [](auto &c, auto &k, auto &v) { c.introLines = readLines(k, v); }},
        {"signon_mode",
         [](auto &c, auto &k, auto &v) {
             // Matched exactly, so "Codes" is refused.
             if (v == "codes") {
                 c.signOnMode = SignOnMode::Codes;
             } else if (v == "proxy") {
                 c.signOnMode = SignOnMode::Proxy;
             } else {
                 throw ConfigError(k + ": expected codes or proxy, got \"" + v + "\"");
             }
         }},
        {"proxy_server", [](auto &c, auto &, auto &v) { c.proxyServers.push_back(v); }},
        {"bind", [](auto &c, auto &, auto &v) { c.bindAddress = v; }},
        {"port", [](auto &c, auto &k, auto &v) { c.port = static_cast<int>(toInteger(k, v, 0, 65535)); }},
        {"keep_alive_base",
         [](auto &c, auto &k, auto &v) { c.keepAliveBase = static_cast<int>(toInteger(k, v, 0, 86400)); }},
        {"idle_timeout", [](auto &c, auto &k, auto &v) { c.idleTimeout = toDuration(k, v); }},
        {"handshake_timeout", [](auto &c, auto &k, auto &v) { c.handshakeTimeout = toDuration(k, v); }},
        {"signon_timeout", [](auto &c, auto &k, auto &v) { c.signonTimeout = toDuration(k, v); }},
        {"max_links_per_peer",
         [](auto &c, auto &k, auto &v) { c.maxLinksPerPeer = static_cast<int>(toInteger(k, v, 1, 100000)); }},
        {"max_unsigned_per_peer",
         [](auto &c, auto &k, auto &v) {
             c.maxUnsignedPerPeer = static_cast<int>(toInteger(k, v, 1, 100000));
         }},
        {"signon_checks_per_peer",
         [](auto &c, auto &k, auto &v) { c.signonChecksPerPeer = static_cast<int>(toInteger(k, v, 1, 64)); }},
        {"max_jobs",
         [](auto &c, auto &k, auto &v) { c.maxJobs = static_cast<int>(toInteger(k, v, 1, 100000)); }},
        {"max_links_per_user",
         [](auto &c, auto &k, auto &v) { c.maxLinksPerUser = static_cast<int>(toInteger(k, v, 1, 100000)); }},
        {"reserved_links",
         [](auto &c, auto &k, auto &v) { c.reservedLinks = static_cast<int>(toInteger(k, v, 0, 100000)); }},
        {"request_timeout", [](auto &c, auto &k, auto &v) { c.requestTimeout = toDuration(k, v); }},
        {"reply_timeout", [](auto &c, auto &k, auto &v) { c.replyTimeout = toDuration(k, v); }},
        {"db_connections",
         [](auto &c, auto &k, auto &v) { c.dbConnections = static_cast<int>(toInteger(k, v, 0, 1000)); }},
        {"workers",
         [](auto &c, auto &k, auto &v) { c.workers = static_cast<int>(toInteger(k, v, 0, 1000)); }},
        {"threads_per_poller",
         [](auto &c, auto &k, auto &v) { c.threadsPerPoller = static_cast<int>(toInteger(k, v, 1, 64)); }},
        {"max_request_bytes",
         [](auto &c, auto &k, auto &v) { c.maxRequestBytes = toInteger(k, v, 1024, 64 << 20); }},
        {"lockout_attempts",
         [](auto &c, auto &k, auto &v) { c.lockoutAttempts = static_cast<int>(toInteger(k, v, 1, 1000)); }},
        {"lockout_time",
         [](auto &c, auto &k, auto &v) {
             // Whole seconds, unlike the timeouts above, which take fractions; the limit is 30
             // days, or 2592000.
             c.lockoutTime = std::chrono::seconds(toInteger(k, v, 1, 86400 * 30));
         }},
        {"verify_history",
         [](auto &c, auto &k, auto &v) { c.verifyHistory = static_cast<int>(toInteger(k, v, 0, 50)); }},
        {"verify_max_age_days",
         [](auto &c, auto &k, auto &v) { c.verifyMaxAgeDays = static_cast<int>(toInteger(k, v, 0, 3650)); }},
        {"hash_cost", [](auto &c, auto &, auto &v) { c.hashCost = parseHashCost(v); }},
        {"secret_file", [](auto &c, auto &, auto &v) { c.secretFile = v; }},
        {"database", [](auto &c, auto &, auto &v) { c.database = v; }},
        {"cipher_table", [](auto &c, auto &, auto &v) { c.cipherTable = v; }},
    };
    return table;
}

} // namespace

HashCost parseHashCost(const std::string &text)
{
    // The names are matched in lower case only. The message below spells out the key, since this
    // function is given just the value.
    static const std::map<std::string, HashCost> names = {{"interactive", HashCost::Interactive},
                                                          {"moderate", HashCost::Moderate},
                                                          {"sensitive", HashCost::Sensitive},
                                                          {"test", HashCost::Test}};
    const auto it = names.find(text);
    if (it == names.end()) {
        throw ConfigError("hash_cost: expected interactive, moderate, sensitive or test, got \"" + text +
                          "\"");
    }
    return it->second;
}

void applyConfigValue(ServerConfig &config, const std::string &key, const std::string &value)
{
    // The introduction text is the one key that may repeat, one line each.
    if (key == "intro") {
        config.introLines.push_back(value);
        return;
    }
    const auto it = setters().find(key);
    // An unknown key is an error and not skipped, so that a misspelt one cannot quietly leave a
    // default in force.
    if (it == setters().end()) {
        throw ConfigError("unknown key \"" + key + "\"");
    }
    // The key goes along for the setters that name it in their messages.
    it->second(config, key, value);
}

ServerConfig loadConfig(const std::string &path)
{
    // Local until the whole file has been read: when a line throws, the caller gets no half-filled
    // config.
    ServerConfig config;
    bool introGiven = false;
    config_file::read<ConfigError>(path, [&](const std::string &key, const std::string &value) {
        // The first intro line of a file replaces the default text.
        if (key == "intro" && !introGiven) {
            // This also drops the lines of an intro_file read earlier, while an intro_file read
            // later replaces the intro lines before it. The flag lets the second and later intro
            // lines add to the first.
            config.introLines.clear();
            introGiven = true;
        }
        applyConfigValue(config, key, value);
    });
    return config;
}

int dbConnections(const ServerConfig &config)
{
    // A configured number is taken as it stands; the limits of 4 and 32 below bind only the
    // derived one.
    if (config.dbConnections > 0) {
        return config.dbConnections;
    }
    // Calls mostly wait on the database: two per core keep the cores busy.
    const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    // hardware_concurrency may return 0 when the count is unknown, which is taken as one core
    // above. One core gives 2, raised to 4; 8 cores give 16; 32 cores give 64, cut to 32.
    return std::clamp(2 * cores, 4, 32);
}

int workerThreads(const ServerConfig &config)
{
    // As with the connections, a number from the config skips the limits below.
    if (config.workers > 0) {
        return config.workers;
    }
    // A thread waits on each busy link for its next call; idle links cost none.
    const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    // One core gives 8, raised to 16; 8 cores give 64; 64 cores give 512, cut to 256. At each core
    // count this is at least four times the derived number of connections, so workers may have to
    // wait for one.
    return std::clamp(8 * cores, 16, 256);
}

std::string secretFileFor(const ServerConfig &config, const std::string &database)
{
    // A configured file wins for either kind of database, so this test must come first.
    if (!config.secretFile.empty()) {
        return config.secretFile;
    }
    // A PostgreSQL name is an address and not a path to put a file beside. The lookup keys of the
    // codes depend on the secret, so servers with different secrets on one database would not find
    // each other's codes.
    if (isPostgresName(database)) {
        throw ConfigError("with a PostgreSQL database the config must name secret_file, the same file on "
                          "every server of the site");
    }
    // The suffix is added to the full name: "site.db" gives "site.db.secret" in the same
    // directory.
    return database + ".secret";
}

} // namespace server
